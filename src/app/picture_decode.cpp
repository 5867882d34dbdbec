// PNG and JPEG decoding for the printer application. Both libraries report
// errors by jumping out of the decoder; each jump target lives in a function
// that holds no C++ object, and every buffer is allocated outside it, so a
// jump leaks nothing and skips no destructor.
#include "app/picture_decode.h"

#include <csetjmp>
#include <cstring>
#include <new>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>

#include "common/checked_size.h"

namespace {

constexpr size_t kMessageSize = 200;
// Ancillary chunks (text, profiles) are not printed; a few of modest size
// are read past, more are an attack on the decoder's memory.
constexpr png_uint_32 kPngChunkCacheMax = 128;
constexpr png_alloc_size_t kPngChunkMallocMax = 4u << 20;

bool Fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

// White behind every pixel's coverage: 255 coverage keeps the gray level.
uint8_t OnWhite(uint8_t gray, uint8_t alpha) {
  return static_cast<uint8_t>((gray * alpha + 255 * (255 - alpha) + 127) / 255);
}

// ---- PNG ----

struct PngContext {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[kMessageSize] = "";
};

void PngError(png_structp png, png_const_charp text) {
  auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(ctx->message, sizeof ctx->message, "%s", text ? text : "PNG error");
  png_longjmp(png, 1);
}

// Benign errors are made errors below; what remains are notes about
// ancillary chunks that change nothing printed.
void PngWarning(png_structp, png_const_charp) {}

struct PngHeader {
  uint32_t width = 0, height = 0;
  int passes = 1;
  bool alpha = false;  // rows are gray + alpha; else gray alone
  double xdpi = 0, ydpi = 0;
};

// Reads up to the first image data and sets up rows of 8-bit gray, with
// alpha only for a picture that has transparent parts: an opaque picture
// on white is its own gray levels.
bool ReadPngHeader(PngContext* ctx, FILE* file, const PictureLimits* limits, PngHeader* h) {
  if (setjmp(png_jmpbuf(ctx->png))) return false;
  png_init_io(ctx->png, file);
  png_set_user_limits(ctx->png, limits->maxSide, limits->maxSide);
  png_set_chunk_cache_max(ctx->png, kPngChunkCacheMax);
  png_set_chunk_malloc_max(ctx->png, kPngChunkMallocMax);
  // "Not enough image data" and its kind are benign by default and leave
  // rows unset: a picture cut short would print in part.
  png_set_benign_errors(ctx->png, 0);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_IGNORE_ADLER32)
  // Each chunk's CRC, which is checked, covers every byte of the compressed
  // data; the second check, of the data inflated, took a third of the
  // decoding.
  png_set_option(ctx->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(ctx->png, ctx->info);
  png_uint_32 w = 0, hgt = 0;
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(ctx->png, ctx->info, &w, &hgt, &depth, &color, &interlace, nullptr, nullptr);
  png_set_expand(ctx->png);
  png_set_scale_16(ctx->png);
  if (color & (PNG_COLOR_MASK_COLOR | PNG_COLOR_MASK_PALETTE))
    png_set_rgb_to_gray_fixed(ctx->png, PNG_ERROR_ACTION_NONE, -1, -1);
  h->alpha = (color & PNG_COLOR_MASK_ALPHA) || png_get_valid(ctx->png, ctx->info, PNG_INFO_tRNS);
  if (h->alpha) png_set_add_alpha(ctx->png, 0xff, PNG_FILLER_AFTER);
  h->passes = png_set_interlace_handling(ctx->png);
  png_read_update_info(ctx->png, ctx->info);
  const unsigned channels = h->alpha ? 2 : 1;
  if (png_get_channels(ctx->png, ctx->info) != channels || png_get_bit_depth(ctx->png, ctx->info) != 8 ||
      png_get_rowbytes(ctx->png, ctx->info) != size_t{w} * channels) {
    std::snprintf(ctx->message, sizeof ctx->message, "unexpected PNG pixel layout");
    return false;
  }
  png_uint_32 xres = 0, yres = 0;
  int unit = 0;
  if (png_get_pHYs(ctx->png, ctx->info, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER) {
    h->xdpi = xres * 0.0254;
    h->ydpi = yres * 0.0254;
  }
  h->width = w;
  h->height = hgt;
  return true;
}

// Reads every row. Opaque pictures go straight into `gray`, over several
// passes when interlaced. Pictures with alpha fill `ga` (gray + alpha, all
// rows) when interlaced, else go through its first row only. With a sink,
// `gray` is one row, handed over as it is read.
bool ReadPngRows(PngContext* ctx, const PngHeader* h, uint8_t* ga, uint8_t* gray, PictureRowSink* sink) {
  if (setjmp(png_jmpbuf(ctx->png))) return false;
  const size_t rowBytes = size_t{h->width} * 2;
  for (int pass = 0; pass < h->passes; ++pass) {
    for (uint32_t y = 0; y < h->height; ++y) {
      uint8_t* out = sink ? gray : gray + size_t{y} * h->width;
      if (!h->alpha) {
        png_read_row(ctx->png, out, nullptr);
        if (sink) sink->Row(y, out);
        continue;
      }
      uint8_t* row = h->passes > 1 ? ga + y * rowBytes : ga;
      png_read_row(ctx->png, row, nullptr);
      if (h->passes > 1) continue;
      for (uint32_t x = 0; x < h->width; ++x) out[x] = OnWhite(row[2 * x], row[2 * x + 1]);
      if (sink) sink->Row(y, out);
    }
  }
  if (h->alpha && h->passes > 1) {
    const size_t n = size_t{h->width} * h->height;
    for (size_t i = 0; i < n; ++i) gray[i] = OnWhite(ga[2 * i], ga[2 * i + 1]);
  }
  // Through the end: a file whose data stops early, or whose checksums do
  // not match, is refused even when every row arrived.
  png_read_end(ctx->png, nullptr);
  return true;
}

bool DecodePng(FILE* file, const PictureLimits& limits, GrayPicture* out, std::string* why, PictureRowSink* sink) {
  PngContext ctx;
  ctx.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, PngError, PngWarning);
  if (!ctx.png) return Fail(why, "out of memory for the PNG decoder");
  ctx.info = png_create_info_struct(ctx.png);
  struct Destroy {
    PngContext* c;
    ~Destroy() { png_destroy_read_struct(&c->png, c->info ? &c->info : nullptr, nullptr); }
  } destroy{&ctx};
  if (!ctx.info) return Fail(why, "out of memory for the PNG decoder");

  PngHeader h;
  if (!ReadPngHeader(&ctx, file, &limits, &h)) return Fail(why, std::string("not a usable PNG: ") + ctx.message);
  const auto pixels = MulSize(h.width, h.height);
  if (!pixels || *pixels > limits.maxPixels)
    return Fail(why, "the picture has " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                         " pixels, more than " + std::to_string(limits.maxPixels) + " in all");
  if (sink && !sink->Begin(h.width, h.height, h.xdpi, h.ydpi, h.passes == 1)) sink = nullptr;
  // Interlaced pictures with alpha keep every row with its coverage until
  // the last pass.
  const std::optional<uint64_t> gaBytes =
      !h.alpha ? std::optional<uint64_t>(0) : h.passes > 1 ? MulSize(*pixels, 2) : MulSize(h.width, 2);
  if (!gaBytes || *gaBytes > limits.maxDecoderBytes) return Fail(why, "the interlaced picture needs too much memory");
  std::vector<uint8_t> ga, gray;
  try {
    ga.resize(*gaBytes);
    gray.resize(sink ? h.width : *pixels);
  } catch (const std::bad_alloc&) {
    return Fail(why, "out of memory for the picture");
  }
  if (!ReadPngRows(&ctx, &h, ga.data(), gray.data(), sink))
    return Fail(why, std::string("the PNG is damaged: ") + ctx.message);
  if (!sink) out->pixels = std::move(gray);
  out->width = h.width;
  out->height = h.height;
  out->xdpi = h.xdpi;
  out->ydpi = h.ydpi;
  return true;
}

// ---- JPEG ----

struct JpegContext {
  jpeg_error_mgr err;  // first: the library hands back a pointer to it
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  unsigned maxScans = 0;
  char message[JMSG_LENGTH_MAX] = "";
  char warning[JMSG_LENGTH_MAX] = "";
};

JpegContext* ContextOf(j_common_ptr cinfo) { return reinterpret_cast<JpegContext*>(cinfo->err); }

void JpegErrorExit(j_common_ptr cinfo) {
  JpegContext* ctx = ContextOf(cinfo);
  cinfo->err->format_message(cinfo, ctx->message);
  std::longjmp(ctx->jump, 1);
}

// Warnings are counted by the library; the first is kept for the reason.
// A JPEG that ends early or holds corrupt data decodes with warnings only,
// filled with gray: those pictures are refused.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  JpegContext* ctx = ContextOf(cinfo);
  if (cinfo->err->num_warnings++ == 0) cinfo->err->format_message(cinfo, ctx->warning);
}

void JpegOutputMessage(j_common_ptr) {}

// Each progressive scan passes over the whole picture: a few bytes per scan
// would otherwise buy minutes of work.
void JpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  JpegContext* ctx = ContextOf(cinfo);
  if (static_cast<unsigned>(reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number) > ctx->maxScans) {
    std::snprintf(ctx->message, sizeof ctx->message, "more than %u scans", ctx->maxScans);
    std::longjmp(ctx->jump, 1);
  }
}

struct JpegHeader {
  uint32_t width = 0, height = 0;
  bool cmyk = false;
  bool adobeInverted = false;
  double xdpi = 0, ydpi = 0;
};

bool ReadJpegHeader(JpegContext* ctx, jpeg_decompress_struct* cinfo, FILE* file, uint64_t maxMemory, JpegHeader* h) {
  if (setjmp(ctx->jump)) return false;
  jpeg_create_decompress(cinfo);
  // Progressive pictures keep every coefficient until the last scan; beyond
  // this the decoder stops instead of growing (there is no backing store).
  cinfo->mem->max_memory_to_use = static_cast<long>(maxMemory);
  cinfo->progress = &ctx->progress;
  jpeg_stdio_src(cinfo, file);
  jpeg_read_header(cinfo, TRUE);
  h->width = cinfo->image_width;
  h->height = cinfo->image_height;
  h->cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  h->adobeInverted = cinfo->saw_Adobe_marker;
  cinfo->out_color_space = h->cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  if (cinfo->saw_JFIF_marker && (cinfo->density_unit == 1 || cinfo->density_unit == 2)) {
    const double perInch = cinfo->density_unit == 1 ? 1.0 : 2.54;
    h->xdpi = cinfo->X_density * perInch;
    h->ydpi = cinfo->Y_density * perInch;
  }
  return true;
}

// With a sink, `gray` is one row, handed over as it is read.
bool ReadJpegRows(JpegContext* ctx, jpeg_decompress_struct* cinfo, const JpegHeader* h, uint8_t* cmykRow,
                  uint8_t* gray, PictureRowSink* sink) {
  if (setjmp(ctx->jump)) return false;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_width != h->width || cinfo->output_height != h->height ||
      cinfo->output_components != (h->cmyk ? 4 : 1)) {
    std::snprintf(ctx->message, sizeof ctx->message, "unexpected JPEG output layout");
    return false;
  }
  while (cinfo->output_scanline < cinfo->output_height) {
    const uint32_t y = cinfo->output_scanline;
    uint8_t* out = sink ? gray : gray + size_t{y} * h->width;
    JSAMPROW row = h->cmyk ? cmykRow : out;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
      std::snprintf(ctx->message, sizeof ctx->message, "the data ends early");
      return false;
    }
    // Ink coverage; Adobe's files store it inverted.
    if (h->cmyk) {
      for (uint32_t x = 0; x < h->width; ++x) {
        int ink[4];
        for (int c = 0; c < 4; ++c) ink[c] = h->adobeInverted ? 255 - cmykRow[4 * x + c] : cmykRow[4 * x + c];
        const int dark = (77 * ink[0] + 150 * ink[1] + 29 * ink[2]) / 256 + ink[3];
        out[x] = static_cast<uint8_t>(dark >= 255 ? 0 : 255 - dark);
      }
    }
    if (sink) sink->Row(y, out);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

bool DecodeJpeg(FILE* file, const PictureLimits& limits, GrayPicture* out, std::string* why, PictureRowSink* sink) {
  JpegContext ctx;
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&ctx.err);
  ctx.err.error_exit = JpegErrorExit;
  ctx.err.emit_message = JpegEmitMessage;
  ctx.err.output_message = JpegOutputMessage;
  ctx.progress.progress_monitor = JpegProgress;
  ctx.maxScans = limits.maxScans;
  struct Destroy {
    jpeg_decompress_struct* c;
    ~Destroy() { jpeg_destroy_decompress(c); }
  } destroy{&cinfo};

  JpegHeader h;
  if (!ReadJpegHeader(&ctx, &cinfo, file, limits.maxDecoderBytes, &h))
    return Fail(why, std::string("not a usable JPEG: ") + ctx.message);
  const auto pixels = MulSize(h.width, h.height);
  if (h.width > limits.maxSide || h.height > limits.maxSide || !pixels || *pixels > limits.maxPixels)
    return Fail(why, "the picture has " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                         " pixels, more than " + std::to_string(limits.maxPixels) + " in all or " +
                         std::to_string(limits.maxSide) + " a side");
  if (sink && !sink->Begin(h.width, h.height, h.xdpi, h.ydpi, true)) sink = nullptr;
  std::vector<uint8_t> cmykRow, gray;
  try {
    if (h.cmyk) cmykRow.resize(size_t{h.width} * 4);
    gray.resize(sink ? h.width : *pixels);
  } catch (const std::bad_alloc&) {
    return Fail(why, "out of memory for the picture");
  }
  if (!ReadJpegRows(&ctx, &cinfo, &h, cmykRow.data(), gray.data(), sink))
    return Fail(why, std::string("the JPEG cannot be decoded: ") + ctx.message);
  if (ctx.err.num_warnings > 0) return Fail(why, std::string("the JPEG is damaged: ") + ctx.warning);
  if (!sink) out->pixels = std::move(gray);
  out->width = h.width;
  out->height = h.height;
  out->xdpi = h.xdpi;
  out->ydpi = h.ydpi;
  return true;
}

}  // namespace

PictureKind SniffPicture(const unsigned char* head, size_t size) {
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size >= 8 && std::memcmp(head, kPng, 8) == 0) return PictureKind::kPng;
  if (size >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) return PictureKind::kJpeg;
  return PictureKind::kUnknown;
}

bool DecodePicture(PictureKind kind, FILE* file, const PictureLimits& limits, GrayPicture* out, std::string* why,
                   PictureRowSink* sink) {
  *out = GrayPicture{};
  if (!file) return Fail(why, "the picture cannot be read");
  switch (kind) {
    case PictureKind::kPng:
      return DecodePng(file, limits, out, why, sink);
    case PictureKind::kJpeg:
      return DecodeJpeg(file, limits, out, why, sink);
    case PictureKind::kUnknown:
      break;
  }
  return Fail(why, "the file is neither PNG nor JPEG");
}

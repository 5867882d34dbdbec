// mkraster: writes a CUPS raster file of synthetic test pages or of a PNG.
//
//   mkraster -o out.ras [--size 4x6in|100x150mm|812x1218px] [--dpi 203[x203]]
//            [--depth 24|8|1] [--pattern white|black|boxes|bars|label] [--png file]
//            [--pages N] [--copies N] [--media-type Thermal]
//
// Without -o the stream goes to standard output.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef KYV_HAVE_PNG
#include <png.h>
#endif

#include "label_picture.h"
#include "raster_fixture.h"

using kyv::fixture::FixturePage;
using kyv::fixture::PageShape;
using kyv::fixture::Pattern;

namespace {

// main returns this 2 directly as its exit status.
int Usage() {
  std::fputs(
      "usage: mkraster [-o file] [--size WxH(in|mm|px)] [--dpi X[xY]] [--depth 24|8|1]\n"
      "                [--pattern white|black|boxes|bars|label] [--png file] [--pages N]\n"
      "                [--copies N] [--media-type text]\n",
      stderr);
  return 2;
}

// "4x6in", "100x150mm" or "812x1218px" at the given resolution.
bool ParseSize(const char* text, unsigned xdpi, unsigned ydpi, unsigned* w, unsigned* h) {
  double a = 0, b = 0;
  char unit[8] = "";
  // All three fields must parse. %7s stops at seven characters, so the unit and its terminator fit
  // unit[8].
  if (std::sscanf(text, "%lfx%lf%7s", &a, &b, unit) != 3 || a <= 0 || b <= 0) return false;
  double fx, fy;
  if (!std::strcmp(unit, "in")) {
    fx = xdpi;
    fy = ydpi;
  } else if (!std::strcmp(unit, "mm")) {
    // For example, 100x150mm at 203 dpi gives 100 * 7.992 + 0.5 = 799 and 150 * 7.992 + 0.5 = 1199
    // pixels; 4x6in gives 812x1218.
    fx = xdpi / 25.4;
    fy = ydpi / 25.4;
  } else if (!std::strcmp(unit, "px")) {
    fx = fy = 1;
  } else {
    return false;
  }
  *w = static_cast<unsigned>(a * fx + 0.5);
  *h = static_cast<unsigned>(b * fy + 0.5);
  // Rejects sizes that round to zero or reach 100000 pixels on a side.
  return *w > 0 && *h > 0 && *w < 100000 && *h < 100000;
}

// "label" is not in the table, because main catches it before calling here.
bool ParsePattern(const char* text, Pattern* p) {
  static const struct {
    const char* name;
    Pattern pattern;
  } kPatterns[] = {{"white", Pattern::kSolidWhite},
                   {"black", Pattern::kSolidBlack},
                   {"boxes", Pattern::kBoxes},
                   {"bars", Pattern::kBars}};
  for (const auto& k : kPatterns)
    if (!std::strcmp(text, k.name)) {
      *p = k.pattern;
      return true;
    }
  return false;
}

// Stores RGB pixels (3 bytes a pixel, rows unpadded) in the page's depth:
// gray by the usual luminance weights, one bit by a threshold at mid gray.
void StoreRgb(const std::vector<uint8_t>& rgb, PageShape shape, FixturePage* page) {
  page->header = kyv::fixture::MakeHeader(shape);
  const size_t bpl = page->header.cupsBytesPerLine;
  // One-bit rows start with every bit set, and dark pixels clear bits. Deeper rows start at zero
  // and every pixel is written, so the fill only decides the row padding.
  page->pixels.assign(bpl * shape.height, shape.bitsPerPixel == 1 ? 0xFF : 0);
  for (unsigned y = 0; y < shape.height; ++y) {
    for (unsigned x = 0; x < shape.width; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * shape.width + x) * 3];
      uint8_t* row = &page->pixels[y * bpl];
      // Luminance in per mille weights; pure red (255, 0, 0) gives 255 * 299 / 1000 = 76.
      unsigned gray = (p[0] * 299u + p[1] * 587u + p[2] * 114u) / 1000u;
      if (shape.bitsPerPixel == 24) {
        std::memcpy(row + 3 * static_cast<size_t>(x), p, 3);
      } else if (shape.bitsPerPixel == 8) {
        row[x] = static_cast<uint8_t>(gray);
      } else if (gray < 128) {
        // Bits are packed most significant first; for example x = 9 clears mask 0x40 in byte 1.
        row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      }
    }
  }
}

#ifdef KYV_HAVE_PNG
bool LoadPng(const char* path, PageShape shape, FixturePage* page) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGB;
  // With PNG_FORMAT_RGB the buffer holds 3 bytes a pixel, and stride 0 means packed rows, which is
  // the layout StoreRgb reads.
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  // The image's own size replaces --size, although ParseSize must still have accepted it.
  shape.width = image.width;
  shape.height = image.height;
  StoreRgb(rgb, shape, page);
  return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  PageShape shape;
  const char* out = nullptr;
  const char* size = "4x6in";
  const char* png = nullptr;
  Pattern pattern = Pattern::kBoxes;
  bool label = false;
  int pages = 1;
  // Every option takes a value, so a last argument with nothing after it ends in the usage
  // message.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* val = argv[++i];
    if (arg == "-o") {
      out = val;
    } else if (arg == "--size") {
      size = val;
    } else if (arg == "--dpi") {
      unsigned x = 0, y = 0;
      // "203" alone matches one field and sets both resolutions to 203.
      int n = std::sscanf(val, "%ux%u", &x, &y);
      if (n < 1 || x == 0) return Usage();
      shape.xdpi = x;
      shape.ydpi = n == 2 ? y : x;
    } else if (arg == "--depth") {
      // atoi yields 0 for non-numeric text, and 0 fails the check below.
      shape.bitsPerPixel = static_cast<unsigned>(std::atoi(val));
      if (shape.bitsPerPixel != 24 && shape.bitsPerPixel != 8 && shape.bitsPerPixel != 1) return Usage();
    } else if (arg == "--pattern") {
      // Only the last --pattern counts, because a later named pattern clears the label flag.
      label = !std::strcmp(val, "label");
      if (!label && !ParsePattern(val, &pattern)) return Usage();
    } else if (arg == "--png") {
      png = val;
    } else if (arg == "--pages") {
      pages = std::atoi(val);
      if (pages < 0) return Usage();
    } else if (arg == "--copies") {
      shape.copies = static_cast<unsigned>(std::atoi(val));
    } else if (arg == "--media-type") {
      shape.mediaType = val;
    } else {
      return Usage();
    }
  }
  // Parsed after all options, so --dpi applies whatever its position.
  if (!ParseSize(size, shape.xdpi, shape.ydpi, &shape.width, &shape.height)) return Usage();

  FixturePage page;
  // A PNG takes precedence over the label picture, which takes precedence over a named pattern.
  if (png) {
#ifdef KYV_HAVE_PNG
    if (!LoadPng(png, shape, &page)) {
      std::fprintf(stderr, "mkraster: cannot read %s\n", png);
      return 1;
    }
#else
    std::fputs("mkraster: built without PNG support\n", stderr);
    return 1;
#endif
  } else if (label) {
    // A shipping label drawn in inches, so every resolution shows the same label.
    StoreRgb(kyv::fixture::LabelPicture(shape.width, shape.height, shape.xdpi).pixels(), shape, &page);
  } else {
    page = kyv::fixture::MakePage(shape, pattern);
  }
  // The one page is repeated; --pages 0 gives an empty list.
  std::vector<FixturePage> all(static_cast<size_t>(pages), page);
  // Without -o the stream goes to standard output.
  bool ok = out ? kyv::fixture::WriteRasterFile(out, all) : kyv::fixture::WriteRaster(STDOUT_FILENO, all);
  if (!ok) {
    std::fputs("mkraster: cannot write the raster stream\n", stderr);
    return 1;
  }
  return 0;
}

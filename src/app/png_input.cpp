/*
 * Prints a PNG job after checking its header first. ReadPngFacts reads the signature, IHDR and
 * chunks up to the first IDAT from the file's first 4096 bytes, taking the size and any pHYs
 * resolution. PrintPngJob refuses a picture past the system's image limits, has libpng's
 * simplified reader decode it by file name into 8-bit gray over white, and hands the pixels to
 * PAPPL's image filter with one-page gray print options.
 */
#include "app/png_input.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/label_render.h"
#include "common/checked_size.h"

namespace {

// PNG stores lengths and sizes big-endian.
uint32_t Be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool ReadPngFacts(const unsigned char* data, size_t size, PngFacts* facts) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 33 bytes hold the signature (8), IHDR's length and type (8), its 13 data bytes and CRC (4).
  if (size < 33 || std::memcmp(data, kSignature, 8) != 0) return false;
  if (Be32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
  *facts = PngFacts{};
  facts->width = Be32(data + 16);
  facts->height = Be32(data + 20);
  if (facts->width == 0 || facts->height == 0) return false;
  // Chunks after IHDR up to the first IDAT: length, type, data, CRC.
  size_t at = 33;
  // Keeping at + 8 <= size lets size - at - 8 below never wrap.
  while (at + 8 <= size) {
    const uint32_t length = Be32(data + at);
    const unsigned char* type = data + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0 || length > size - at - 8) break;
    // The pHYs data is x per unit, y per unit, then the unit byte at offset 8; unit 1 is the
    // metre. Only x is kept.
    if (std::memcmp(type, "pHYs", 4) == 0 && length == 9 && data[at + 16] == 1) {
      const uint32_t perMetre = Be32(data + at + 8);
      // Rounded to whole dpi: 11811 per metre gives (2999994 + 5000) / 10000 = 300.
      facts->dpi = static_cast<int>((uint64_t{perMetre} * 254 + 5000) / 10000);
    }
    // Stops when the chunk's 4-byte CRC would pass the bytes read.
    if (size - at - 8 - length < 4) break;
    at += 12 + length;
  }
  // A header cut short by the 4096 bytes still succeeds, leaving dpi at 0 if no pHYs was reached.
  return true;
}

bool PrintPngJob(pappl_job_t* job, pappl_device_t* device, void*) {
  const char* name = papplJobGetFilename(job);
  FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (!file) return FailJob(job, PAPPL_JREASON_DOCUMENT_PERMISSION_ERROR, "The picture cannot be read");
  unsigned char head[4096];
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  PngFacts facts;
  if (!ReadPngFacts(head, got, &facts)) return FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The picture is no PNG");

  int maxWidth = 0, maxHeight = 0;
  const size_t maxBytes = papplSystemGetMaxImageSize(papplPrinterGetSystem(papplJobGetPrinter(job)), &maxWidth,
                                                     &maxHeight);
  const auto bytes = MulSize(facts.width, facts.height);
  // A maxBytes of 0 skips the byte check; the side limits still apply.
  if (facts.width > static_cast<uint32_t>(maxWidth) || facts.height > static_cast<uint32_t>(maxHeight) || !bytes ||
      (maxBytes && *bytes > maxBytes)) {
    char message[160];
    std::snprintf(message, sizeof message, "The picture has %u x %u pixels; labels take at most %d x %d",
                  facts.width, facts.height, maxWidth, maxHeight);
    return FailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, message);
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "PNG picture of %u x %u pixels at %d dpi", facts.width, facts.height,
              facts.dpi);

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, name))
    return FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, image.message);
  image.format = PNG_FORMAT_GRAY;
  // One gray byte per pixel; row stride 0 below asks libpng for width-byte rows.
  std::vector<unsigned char> pixels(*bytes);
  // Transparent parts print as the label's white.
  png_color white{255, 255, 255};
  const bool read = png_image_finish_read(&image, &white, pixels.data(), 0, nullptr) != 0;
  if (!read) {
    const std::string why = image.message;
    png_image_free(&image);
    return FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, why.c_str());
  }
  png_image_free(&image);

  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, false);
  if (!options) return FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Out of memory for the job's options");
  // One channel, with facts.dpi as read, 0 when the file states none.
  const bool ok = papplJobFilterImage(job, device, options, pixels.data(), static_cast<int>(facts.width),
                                      static_cast<int>(facts.height), 1, facts.dpi, false);
  papplJobDeletePrintOptions(options);
  return ok;
}

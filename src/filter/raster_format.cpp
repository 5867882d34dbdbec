// Raster page headers and lines as the page pipeline takes them: which
// formats print, and each line turned into blue-green-red pixels. Shared by
// the filter and the printer application, which get the same raster pages.
#include <cstdio>
#include <optional>

#include "common/checked_size.h"
#include "common/raster_fields.h"
#include "filter/rastokyvzpl.h"

namespace {

bool FindFormat(const cups_page_header2_t& h, RasterFormat* format) {
  const bool chunky = RasterFieldValue(h.cupsColorOrder) == CUPS_ORDER_CHUNKED;
  // Ink spaces count up towards black; luminance spaces towards white. Three
  // channels are light only in the RGB spaces: CMY would print inverted.
  const int space = RasterFieldValue(h.cupsColorSpace);
  const bool ink = space == CUPS_CSPACE_K;
  const bool light = space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW;
  const bool rgb = space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB || space == CUPS_CSPACE_ADOBERGB;
  if (h.cupsBitsPerPixel == 24 && h.cupsBitsPerColor == 8 && chunky && rgb) {
    *format = RasterFormat::kRgb24;
    return true;
  }
  if (h.cupsBitsPerPixel == 8 && h.cupsBitsPerColor == 8 && (ink || light)) {
    *format = ink ? RasterFormat::kInk8 : RasterFormat::kGray8;
    return true;
  }
  if (h.cupsBitsPerPixel == 1 && h.cupsBitsPerColor == 1 && (ink || light)) {
    *format = ink ? RasterFormat::kInk1 : RasterFormat::kLight1;
    return true;
  }
  return false;
}

}  // namespace

bool CheckPageHeader(const cups_page_header2_t& h, PageLayout* layout, const char** reason) {
  if (!FindFormat(h, &layout->format)) {
    *reason = "only 24-bit RGB, 8-bit gray and 1-bit gray rasters can be printed";
    return false;
  }
  if (h.cupsWidth == 0 || h.cupsHeight == 0) {
    *reason = "the page has no pixels";
    return false;
  }
  // All sizes in 64 bits: the 32-bit header fields overflow 32-bit products.
  const uint64_t line = (uint64_t{h.cupsWidth} * h.cupsBitsPerPixel + 7) / 8;
  if (line != h.cupsBytesPerLine) {
    *reason = "the line length does not match the width";
    return false;
  }
  const std::optional<uint64_t> size = PaddedImageBytes(h.cupsWidth, h.cupsHeight, 24, kMaxPageBytes);
  if (!size) {
    *reason = "the page is larger than 256 MiB";
    return false;
  }
  layout->width = h.cupsWidth;
  layout->height = h.cupsHeight;
  layout->bytesPerLine = h.cupsBytesPerLine;
  layout->stride = static_cast<uint32_t>(*PaddedRowBytes(h.cupsWidth, 24));
  layout->bufSize = static_cast<uint32_t>(*size);
  return true;
}

void ConvertRow(const uint8_t* in, const PageLayout& layout, uint8_t* out) {
  const uint32_t w = layout.width;
  switch (layout.format) {
    case RasterFormat::kRgb24:
      for (uint32_t x = 0; x < w; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
      break;
    case RasterFormat::kGray8:
    case RasterFormat::kInk8:
      for (uint32_t x = 0; x < w; ++x, out += 3) {
        const uint8_t v = layout.format == RasterFormat::kInk8 ? static_cast<uint8_t>(255 - in[x]) : in[x];
        out[0] = out[1] = out[2] = v;
      }
      break;
    case RasterFormat::kLight1:
    case RasterFormat::kInk1:
      for (uint32_t x = 0; x < w; ++x, out += 3) {
        const bool set = (in[x >> 3] & (0x80u >> (x & 7))) != 0;
        const bool white = layout.format == RasterFormat::kLight1 ? set : !set;
        out[0] = out[1] = out[2] = white ? 255 : 0;
      }
      break;
  }
}

// Raster page headers and lines as the page pipeline takes them. The filter
// and the printer application get the same raster pages.
#include "pages/raster_format.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "common/checked_size.h"
#include "common/page_image.h"
#include "common/raster_fields.h"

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
  // The bound is the 24-bit page's whatever the depth: a page that a
  // rendered PDF page may replace at 24 bits, and any stage that works in
  // colour, must fit it too.
  if (!PaddedImageBytes(h.cupsWidth, h.cupsHeight, 24, kMaxPageBytes)) {
    *reason = "the page is larger than 256 MiB";
    return false;
  }
  const uint16_t bits = layout->format == RasterFormat::kRgb24 ? 24 : 8;
  layout->width = h.cupsWidth;
  layout->height = h.cupsHeight;
  layout->bytesPerLine = h.cupsBytesPerLine;
  layout->bitsPerPixel = bits;
  const std::optional<uint64_t> size = PaddedImageBytes(h.cupsWidth, h.cupsHeight, bits, kMaxPageBytes);
  layout->stride = static_cast<uint32_t>(*PaddedRowBytes(h.cupsWidth, bits));
  layout->bufSize = static_cast<uint32_t>(*size);
  layout->blockSize = static_cast<uint32_t>(ConvertibleBytes(h.cupsWidth, h.cupsHeight, layout->stride, bits));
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
      std::memcpy(out, in, w);
      break;
    case RasterFormat::kInk8:
      for (uint32_t x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(255 - in[x]);
      break;
    case RasterFormat::kLight1:
    case RasterFormat::kInk1: {
      const uint8_t flip = layout.format == RasterFormat::kLight1 ? 0 : 0xFF;
      for (uint32_t x = 0; x < w; ++x) {
        const bool set = ((in[x >> 3] ^ flip) & (0x80u >> (x & 7))) != 0;
        out[x] = set ? 255 : 0;
      }
      break;
    }
  }
}

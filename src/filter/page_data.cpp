// One page's pixels: header checks, reading the raster lines into the page
// buffer as blue-green-red pixels, and the optional pixels from the PDF.
#include "log/joblog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "common/raster_fields.h"
#include "filter/pdf_source.h"
#include "filter/rastokyvzpl.h"
#include "common/checked_size.h"
#include "common/malloc_bytes.h"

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

bool DiscardPageData(cups_raster_t* raster, const cups_page_header2_t* header) {
  if (!raster || !header) return false;
  uint64_t left = uint64_t{header->cupsBytesPerLine} * header->cupsHeight;
  std::vector<uint8_t> scratch(64 * 1024);
  while (left > 0) {
    const unsigned n = static_cast<unsigned>(left < scratch.size() ? left : scratch.size());
    if (cupsRasterReadPixels(raster, scratch.data(), n) == 0) return false;
    left -= n;
  }
  return true;
}

uint32_t PageResolution(uint32_t raster, int printer, unsigned page, const char* axis) {
  if (raster >= 1 && raster <= kMaxRasterDpi) return raster;
  // Read as the header's signed field, so that a value past 2^31 shows as
  // the negative number a reader of the header would see.
  std::fprintf(stderr, "WARNING: Page %u: the raster gives no usable %s resolution (%d); taking the printer's %d dpi\n",
               page, axis, static_cast<int32_t>(raster), printer);
  return static_cast<uint32_t>(printer);
}

PageStatus GetPrintData(const cups_page_header2_t* header, cups_raster_t* raster, unsigned page, PdfSource* pdf,
                        PageImage* out) {
  if (!raster || !header || !out) return PageStatus::kRefused;

  PageLayout layout;
  const char* reason = "";
  if (!CheckPageHeader(*header, &layout, &reason)) {
    std::fprintf(stderr, "ERROR: Page %u skipped: %s (%u x %u, %u bits per pixel, %u bytes per line)\n", page,
                 reason, header->cupsWidth, header->cupsHeight, header->cupsBitsPerPixel, header->cupsBytesPerLine);
    LOG_PRINTF(0, LOG_DEBUG, "page %u refused: %s", page, reason);
    return DiscardPageData(raster, header) ? PageStatus::kRefused : PageStatus::kTruncated;
  }

  MallocBytes buf = CallocBytes(layout.bufSize);
  std::vector<uint8_t> row(layout.bytesPerLine);
  if (!buf) {
    std::fprintf(stderr, "ERROR: Page %u skipped: out of memory for %u bytes\n", page, layout.bufSize);
    return DiscardPageData(raster, header) ? PageStatus::kRefused : PageStatus::kTruncated;
  }
  for (uint32_t y = 0; y < layout.height; ++y) {
    if (cupsRasterReadPixels(raster, row.data(), layout.bytesPerLine) == 0) {
      // The unread rows are zero, which prints as black: drop the page.
      std::fprintf(stderr, "ERROR: Page %u is incomplete: the raster data ended after %u of %u lines\n", page, y,
                   layout.height);
      LOG_PRINTF(0, LOG_DEBUG, "page %u short read at line %u", page, y);
      return PageStatus::kTruncated;
    }
    ConvertRow(row.data(), layout, buf.get() + static_cast<size_t>(y) * layout.stride);
  }

  // The raster pixels are read first: they print whenever the PDF cannot
  // give this very page.
  if (pdf && pdf->active()) {
    PdfRender rendered = pdf->RenderPage(page, *header, layout.stride);
    if (rendered.pixels) buf = std::move(rendered.pixels);
  }

  out->pixels = std::move(buf);
  out->width = layout.width;
  out->height = layout.height;
  out->stride = layout.stride;
  out->bitsPerPixel = 24;
  out->xdpi = PageResolution(header->HWResolution[0], g_oemCfg.sOutputXDPI, page, "horizontal");
  out->ydpi = PageResolution(header->HWResolution[1], g_oemCfg.sOutputYDPI, page, "vertical");
  return PageStatus::kStored;
}

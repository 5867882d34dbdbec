// One page's pixels: header checks, reading the raster lines into the page
// buffer as gray or blue-green-red pixels, and the optional pixels from the PDF.
#include "log/joblog.h"

#include "filter/page_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "common/checked_size.h"
#include "common/malloc_bytes.h"
#include "common/page_image.h"
#include "common/raster_fields.h"
#include "filter/job_state.h"
#include "pages/pdf_source.h"
#include "pages/raster_format.h"

bool DiscardPageData(cups_raster_t* raster, const cups_page_header2_t* header) {
  if (!raster || !header) return false;
  // The raster library expands a whole line into a buffer of the line's
  // size before it hands out any of it: skipping lines beyond the page
  // bound would cost that much memory for a few megabytes of input.
  if (header->cupsBytesPerLine > kMaxPageBytes) return false;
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

namespace {

// A refused page's data is read past, so that the next page can be found;
// where that cannot be done, the rest of the job is lost and said so.
PageStatus SkipRefusedPage(cups_raster_t* raster, const cups_page_header2_t* header, unsigned page) {
  if (DiscardPageData(raster, header)) return PageStatus::kRefused;
  if (header->cupsBytesPerLine > kMaxPageBytes)
    std::fprintf(stderr, "ERROR: Page %u: its lines are too long to be skipped; the rest of the job is lost\n", page);
  return PageStatus::kTruncated;
}

}  // namespace

PageStatus GetPrintData(const cups_page_header2_t* header, cups_raster_t* raster, unsigned page, PdfSource* pdf,
                        PageImage* out) {
  if (!raster || !header || !out) return PageStatus::kRefused;

  PageLayout layout;
  const char* reason = "";
  if (!CheckPageHeader(*header, &layout, &reason)) {
    std::fprintf(stderr, "ERROR: Page %u skipped: %s (%u x %u, %u bits per pixel, %u bytes per line)\n", page,
                 reason, header->cupsWidth, header->cupsHeight, header->cupsBitsPerPixel, header->cupsBytesPerLine);
    LOG_PRINTF(0, LOG_DEBUG, "page %u refused: %s", page, reason);
    return SkipRefusedPage(raster, header, page);
  }

  MallocBytes buf = CallocBytes(layout.blockSize);
  std::vector<uint8_t> row(layout.bytesPerLine);
  if (!buf) {
    std::fprintf(stderr, "ERROR: Page %u skipped: out of memory for %u bytes\n", page, layout.bufSize);
    return SkipRefusedPage(raster, header, page);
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

  uint16_t bits = layout.bitsPerPixel;
  uint32_t stride = layout.stride;
  // The raster pixels are read first: they print whenever the PDF cannot
  // give this very page. The PDF's pixels are colour whatever the raster's.
  if (pdf && pdf->active()) {
    const uint32_t colourStride = BitmapStride(layout.width, 24);
    PdfRender rendered = pdf->RenderPage(page, *header, colourStride);
    if (rendered.pixels) {
      buf = std::move(rendered.pixels);
      bits = 24;
      stride = colourStride;
    }
  }

  out->pixels = std::move(buf);
  out->width = layout.width;
  out->height = layout.height;
  out->stride = stride;
  out->bitsPerPixel = bits;
  out->capacity = layout.blockSize;
  out->xdpi = PageResolution(header->HWResolution[0], g_oemCfg.sOutputXDPI, page, "horizontal");
  out->ydpi = PageResolution(header->HWResolution[1], g_oemCfg.sOutputYDPI, page, "vertical");
  return PageStatus::kStored;
}

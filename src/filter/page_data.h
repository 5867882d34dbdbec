// One page's pixels read from the raster stream, or from the job's PDF where
// it can give the same page.
#pragma once

#include <cups/raster.h>

#include <cstdint>

#include "common/page_image.h"

class PdfSource;

// What became of one page's pixel data.
enum class PageStatus {
  kStored,     // the page buffer holds the page
  kRefused,    // the header describes no printable page; its data was skipped
  kTruncated,  // the stream ended (or failed) inside the page; nothing is held
};

// Reads one page's pixels into *out at the page's own resolution; with pdf
// active, they are replaced by the PDF's rendering of the same page where it
// can give one.
PageStatus GetPrintData(const cups_page_header2_t* header, cups_raster_t* raster, unsigned page, PdfSource* pdf,
                        PageImage* out);

// Resolutions a raster may claim; others are not resolutions at all.
constexpr uint32_t kMaxRasterDpi = 9600;
// The page's resolution along one axis: the raster's when it is usable,
// else the printer's with a WARNING.
uint32_t PageResolution(uint32_t raster, int printer, unsigned page, const char* axis);

// Reads and drops a page's pixel data in small pieces, whatever size the
// header claims. Returns false when the stream ended first.
bool DiscardPageData(cups_raster_t* raster, const cups_page_header2_t* header);

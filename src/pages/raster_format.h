// Raster page headers and lines as both front ends take them: which formats
// print, and each line turned into gray or blue-green-red pixels.
#pragma once

#include <cups/raster.h>

#include <cstdint>

// How a page header's pixels land in the page buffer.
enum class RasterFormat { kRgb24, kGray8, kInk8, kLight1, kInk1 };

struct PageLayout {
  RasterFormat format;
  uint32_t width;
  uint32_t height;
  uint32_t bytesPerLine;  // raster line length
  // Gray and one-bit rasters land as 8-bit gray, RGB as 24-bit blue, green,
  // red: a gray page is never widened to three equal bytes.
  uint16_t bitsPerPixel;
  uint32_t stride;        // page buffer row: pixels padded to 4 bytes
  uint32_t bufSize;       // stride * height
  uint32_t blockSize;     // the page buffer's block: bufSize and room to convert it in place
};

// Checks a page header before anything is allocated for it. On failure
// returns false and points *reason at a short explanation.
bool CheckPageHeader(const cups_page_header2_t& header, PageLayout* layout, const char** reason);

// Converts one raster line into the page buffer's pixels (0 black), writing
// exactly width * bitsPerPixel / 8 bytes.
void ConvertRow(const uint8_t* in, const PageLayout& layout, uint8_t* out);

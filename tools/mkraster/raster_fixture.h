// Writes CUPS raster streams for tests and demos. Pages are described by a
// full page header, so tests can also write headers that a spooler never
// would (absurd sizes, mismatched line lengths) and pages cut short.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kyv {
namespace fixture {

// What a test usually wants to choose about a page; everything else in the
// header follows from it.
struct PageShape {
  unsigned width = 406;   // pixels
  unsigned height = 203;  // rows
  unsigned xdpi = 203;
  unsigned ydpi = 203;
  unsigned bitsPerPixel = 24;  // 24 (RGB), 8 or 1 (luminance, 0 black)
  unsigned copies = 1;
  bool collate = false;
  std::string mediaType;  // the MediaType text, e.g. "Thermal" or "Direct"
  unsigned cupsMediaType = 0;
};

// A consistent header for the page description: chunky pixels, whole-byte line length,
// page size in points from the pixel size and resolution.
cups_page_header2_t MakeHeader(const PageShape& shape);

enum class Pattern { kSolidWhite, kSolidBlack, kBoxes, kBars };

// Pixels of one page in raster order (RGB for 24 bits; 0 is black in every
// depth). Boxes: nested black frames; bars: vertical black and white bars.
std::vector<uint8_t> DrawPattern(const cups_page_header2_t& header, Pattern pattern);

struct FixturePage {
  cups_page_header2_t header;
  // Bytes written after the header. Fewer than cupsHeight * cupsBytesPerLine
  // makes a page that the stream's end cuts short.
  std::vector<uint8_t> pixels;
};

FixturePage MakePage(const PageShape& shape, Pattern pattern);

// Writes every page through the raster library (uncompressed stream).
// Returns false when the stream could not be opened or a write failed.
bool WriteRaster(int fd, const std::vector<FixturePage>& pages);
bool WriteRasterFile(const std::string& path, const std::vector<FixturePage>& pages);

// The same stream as bytes, for feeding a filter's standard input.
std::string RasterBytes(const std::vector<FixturePage>& pages);

// A compressed stream of one page whose every byte is `value`, written line
// by line: pages far too large to hold in memory take a few kilobytes.
std::string UniformPageBytes(const cups_page_header2_t& header, uint8_t value);

}  // namespace fixture
}  // namespace kyv

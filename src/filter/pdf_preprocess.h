// The PDF path: a page's pixels rendered again from the job's PDF. The
// pieces here are the tools' command lines and the readers of what the
// tools print; the per-job decisions are PdfSource's (pdf_source.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The rasteriser's command line for one page of the PDF reachable as
// pdfPath: the page's crop box rendered without anti-aliasing to exactly
// width x height pixels as shown (after the page's own turn, rotation 0, 90,
// 180 or 270) and written as a PPM to standard output. The rasteriser sizes
// a page before turning it.
std::vector<std::string> PdftoppmCmd(const std::string& pdfPath, unsigned page, uint32_t width, uint32_t height,
                                     int rotation);

// The page count from the text pdfinfo prints; nullopt without a usable
// "Pages:" line.
std::optional<unsigned> ParsePdfPageCount(const std::string& pdfinfoOutput);

// One page's boxes as pdfinfo -box prints them, in points. The page shows
// its crop box, turned by its rotation.
struct PdfPageGeometry {
  double media[4] = {0, 0, 0, 0};  // x0 y0 x1 y1
  double crop[4] = {0, 0, 0, 0};
  int rotation = 0;  // 0, 90, 180 or 270, clockwise
  bool across() const { return rotation == 90 || rotation == 270; }
  // The page as shown: width and height of the turned crop box.
  double width() const { return across() ? crop[3] - crop[1] : crop[2] - crop[0]; }
  double height() const { return across() ? crop[2] - crop[0] : crop[3] - crop[1]; }
  // The crop box lies within the media box (to a hundredth of a point).
  bool cropInside() const {
    return crop[0] >= media[0] - 0.01 && crop[1] >= media[1] - 0.01 && crop[2] <= media[2] + 0.01 &&
           crop[3] <= media[3] + 0.01;
  }
};

// The geometry of `page` from pdfinfo -box -f page -l page; nullopt when a
// line is missing or malformed. The document's own strings come first in
// the listing, so the last line of each kind is the tool's.
std::optional<PdfPageGeometry> ParsePdfPageGeometry(const std::string& pdfinfoOutput, unsigned page);

// Why the job's options may make raster page N something other than PDF
// page N as it is (another page, several pages on one, scaled, turned,
// mirrored, repeated); nullopt when every page passes through unchanged.
// The PDF stage and the filter ask the same question of the same options.
std::optional<std::string> PageChangingOption(const char* copies, const char* options);

enum class PpmHeader { kUsable, kIncomplete, kBad };

// Reads a binary PPM header (P6, maximum value 255) from the first length
// bytes: width, height and the header's length (where the pixels start).
// kIncomplete when more bytes could still make it usable.
PpmHeader ParsePpmHeader(const uint8_t* data, size_t length, int* width, int* height, size_t* headerLength);
// The same for any binary netpbm image of 8-bit samples: magic '6' for
// colour (PPM), '5' for gray (PGM).
PpmHeader ParseNetpbmHeader(const uint8_t* data, size_t length, char magic, int* width, int* height,
                            size_t* headerLength);

// Finds the pixels of a binary PPM held in data and turns them, in place,
// into blue-green-red order; null when the header is unusable. Only the
// whole pixels present in the data are touched: a short file has fewer than
// width * height pixels after the pointer.
uint8_t* PpmBitmapData(uint8_t* data, size_t length, int* width, int* height);

// Takes the rasteriser's PPM as it streams in and writes its pixels as
// blue-green-red rows, stride bytes apart, into rows (height rows of at
// least width * 3 bytes). Accepts only an image of exactly width x height
// pixels and not one byte more.
class PpmRowReader {
 public:
  PpmRowReader(uint32_t width, uint32_t height, uint8_t* rows, size_t stride);
  // False once the bytes cannot be the expected image; error() says why.
  bool Feed(const uint8_t* data, size_t length);
  // Every pixel arrived.
  bool complete() const;
  const char* error() const { return error_; }

 private:
  static constexpr size_t kMaxHeader = 256;
  bool Fail(const char* why);

  uint32_t width_, height_;
  uint8_t* rows_;
  size_t stride_;
  std::vector<uint8_t> header_;
  bool inPixels_ = false;
  uint64_t received_ = 0;  // pixel bytes written so far
  const char* error_ = nullptr;
};

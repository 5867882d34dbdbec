// The PDF tools' command lines and the readers of what pdfinfo prints; the
// per-job decisions of the filter's PDF path are PdfSource's (pdf_source.h).
#pragma once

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

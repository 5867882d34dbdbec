// Small PDF documents written by our own tools and tests: label-sized pages
// with filled rectangles, nothing else, so that what the printer should get
// is known exactly; and the file structure around any list of objects.
#pragma once

#include <string>
#include <vector>

namespace kyv {

// A complete PDF 1.4 file of the objects, numbered from 1 in order (object 1
// must be the catalog), with a correct cross-reference table.
std::string PdfFromObjects(const std::vector<std::string>& objects);

// One page of a document: its dictionary's entries beyond /Type, /Parent and
// /Contents (/MediaBox, /Resources, ...), and its content stream.
struct PdfPageObject {
  std::string entries;
  std::string content;
};

// A complete PDF of the pages: object 1 the catalog, 2 the page tree, the
// shared objects (fonts and the like) from 3 on, then each page and its
// content.
std::string PdfFromPages(const std::vector<std::string>& shared, const std::vector<PdfPageObject>& pages);

namespace integration {

// In PDF points, origin at the page's bottom left corner.
struct PdfRect {
  double x = 0, y = 0, width = 0, height = 0;
  double gray = 0;  // 0 black, 1 white
};

struct PdfPage {
  double width = 288;   // 4 in
  double height = 432;  // 6 in
  std::vector<PdfRect> rects;
  int rotate = 0;                // the page's /Rotate, 0 for none
  std::vector<double> cropBox;   // x0 y0 x1 y1; empty for none
};

// A complete PDF 1.4 file with a correct cross-reference table.
std::string MakePdf(const std::vector<PdfPage>& pages);

// A page strewn with many small black rectangles placed by a fixed
// pseudo-random sequence: its graphic compresses poorly, so that a few such
// pages fill the pipes and sockets between the filter and the printer.
PdfPage BusyPage(unsigned seed);

}  // namespace integration
}  // namespace kyv

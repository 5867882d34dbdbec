// The label set as a PDF file: one page per label, written by hand so that
// the file is small, readable and the same on every machine.
#include <cstdio>
#include <string>
#include <vector>

#include "label_set.h"
#include "pdf_writer.h"

namespace kyv {
namespace labelset {

namespace {

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  // Trailing zeros carry nothing; dropping them keeps the streams short.
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string PdfString(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// A circle of four Bezier quarters, the usual 0.5523 control distance.
std::string DiskPath(double cx, double cy, double r) {
  const double k = 0.5523 * r;
  return Num(cx + r) + " " + Num(cy) + " m " + Num(cx + r) + " " + Num(cy + k) + " " + Num(cx + k) + " " +
         Num(cy + r) + " " + Num(cx) + " " + Num(cy + r) + " c " + Num(cx - k) + " " + Num(cy + r) + " " +
         Num(cx - r) + " " + Num(cy + k) + " " + Num(cx - r) + " " + Num(cy) + " c " + Num(cx - r) + " " +
         Num(cy - k) + " " + Num(cx - k) + " " + Num(cy - r) + " " + Num(cx) + " " + Num(cy - r) + " c " +
         Num(cx + k) + " " + Num(cy - r) + " " + Num(cx + r) + " " + Num(cy - k) + " " + Num(cx + r) + " " +
         Num(cy) + " c h f\n";
}

struct PageText {
  std::string content;
  std::string shadings;
};

PageText PageContent(const Label& l) {
  PageText page;
  int shading = 0;
  for (const Shape& s : l.shapes) {
    // PDF's origin is the bottom left; the description's is the top left.
    const double bottom = l.height - s.y - s.h;
    switch (s.kind) {
      case Shape::Kind::kRect:
        page.content += Num(s.gray) + " g " + Num(s.x) + " " + Num(bottom) + " " + Num(s.w) + " " + Num(s.h) +
                        " re f\n";
        break;
      case Shape::Kind::kDisk:
        page.content += Num(s.gray) + " g " + DiskPath(s.x + s.w / 2, bottom + s.h / 2, s.w / 2);
        break;
      case Shape::Kind::kText:
        page.content += "0 g BT /" + std::string(s.bold ? "F2 " : "F1 ") + Num(s.size) + " Tf " + Num(s.x) + " " +
                        Num(l.height - s.y) + " Td " + PdfString(s.text) + " Tj ET\n";
        break;
      case Shape::Kind::kGradient: {
        const std::string name = "Sh" + std::to_string(shading++);
        const double mid = bottom + s.h / 2;
        page.shadings += "/" + name + " << /ShadingType 2 /ColorSpace /DeviceGray /Coords [" + Num(s.x) + " " +
                         Num(mid) + " " + Num(s.x + s.w) + " " + Num(mid) +
                         "] /Function << /FunctionType 2 /Domain [0 1] /C0 [" + Num(s.gray) + "] /C1 [" +
                         Num(s.grayEnd) + "] /N 1 >> /Extend [false false] >> ";
        page.content += "q " + Num(s.x) + " " + Num(bottom) + " " + Num(s.w) + " " + Num(s.h) + " re W n /" + name +
                        " sh Q\n";
        break;
      }
    }
  }
  return page;
}

}  // namespace

std::string LabelPdf(const std::vector<Label>& labels) {
  // The two fonts are objects 3 and 4, shared by every page.
  const std::vector<std::string> fonts = {
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"};
  std::vector<PdfPageObject> pages;
  for (const Label& l : labels) {
    const PageText text = PageContent(l);
    pages.push_back({"/MediaBox [0 0 " + Num(l.width) + " " + Num(l.height) +
                         "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> /Shading << " + text.shadings + ">> >>",
                     text.content});
  }
  return PdfFromPages(fonts, pages);
}

}  // namespace labelset
}  // namespace kyv

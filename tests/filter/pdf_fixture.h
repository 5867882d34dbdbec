// Small PDF documents written by the tests themselves: white pages with one
// filled black rectangle each, so that a rendering shows where its pixels
// came from.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kyv {
namespace pdffixture {

// A rectangle in points from the page's top-left corner (PDF user space
// runs bottom-up; the fixture turns it over so tests think in rows).
struct Box {
  int left, top, right, bottom;
};

struct PdfPage {
  int widthPt = 144;  // 2 in
  int heightPt = 72;  // 1 in
  Box box{18, 18, 54, 36};
};

// The whole document text, with the cross-reference offsets counted.
inline std::string MakePdf(const std::vector<PdfPage>& pages) {
  std::vector<std::string> objects;
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    const PdfPage& p = pages[i];
    const Box& b = p.box;
    const std::string content = "0 g " + std::to_string(b.left) + " " + std::to_string(p.heightPt - b.bottom) + " " +
                                std::to_string(b.right - b.left) + " " + std::to_string(b.bottom - b.top) + " re f";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(p.widthPt) + " " +
                      std::to_string(p.heightPt) + "] /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// n pages of the default size, page k (1-based) with its box k * 4 points
// further right, so that each page is told apart by where its box lies.
inline std::vector<PdfPage> NumberedPages(int n) {
  std::vector<PdfPage> pages(static_cast<size_t>(n));
  for (int k = 1; k <= n; ++k) pages[static_cast<size_t>(k - 1)].box = Box{4 * k, 18, 4 * k + 20, 36};
  return pages;
}

}  // namespace pdffixture
}  // namespace kyv

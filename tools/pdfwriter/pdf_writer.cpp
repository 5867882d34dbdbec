/*
 * Assembles small PDF files as text. PdfFromObjects numbers the object bodies from 1 and adds the
 * cross-reference table and trailer; PdfFromPages lays out catalog, page tree, shared objects and
 * page/content pairs for it; MakePdf turns rectangle lists into such pages.
 */
#include "pdf_writer.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace kyv {

std::string PdfFromObjects(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Each offset is the byte position of the object's "N 0 obj" line, which the cross-reference
    // table lists.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // Entry 0 is the head of the free list, hence objects.size() + 1 entries; each entry line is
  // exactly 20 bytes, as the format requires.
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

std::string PdfFromPages(const std::vector<std::string>& shared, const std::vector<PdfPageObject>& pages) {
  // Objects: 1 catalog, 2 page tree, the shared ones, then a page and its
  // content per page.
  const size_t first = 3 + shared.size();
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page i is object first + 2i and its content first + 2i + 1: with one shared object first is 4,
  // so pages are 4, 6, ... and contents 5, 7, ...
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(first + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  objects.insert(objects.end(), shared.begin(), shared.end());
  for (size_t i = 0; i < pages.size(); ++i) {
    const PdfPageObject& p = pages[i];
    objects.push_back("<< /Type /Page /Parent 2 0 R " + p.entries + " /Contents " + std::to_string(first + 2 * i + 1) +
                      " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content + "endstream");
  }
  return PdfFromObjects(objects);
}

namespace integration {

namespace {

std::string Num(double v) {
  char buf[32];
  // Two decimals, so coordinates are rounded to hundredths of a point.
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

std::string MakePdf(const std::vector<PdfPage>& pages) {
  std::vector<PdfPageObject> objects;
  for (const PdfPage& p : pages) {
    PdfPageObject page;
    for (const PdfRect& r : p.rects)
      page.content +=
          Num(r.gray) + " g " + Num(r.x) + " " + Num(r.y) + " " + Num(r.width) + " " + Num(r.height) + " re f\n";
    page.entries = "/MediaBox [0 0 " + Num(p.width) + " " + Num(p.height) + "]";
    if (p.rotate != 0) page.entries += " /Rotate " + std::to_string(p.rotate);
    // A crop box with any other count of values than four is left out.
    if (p.cropBox.size() == 4)
      page.entries += " /CropBox [" + Num(p.cropBox[0]) + " " + Num(p.cropBox[1]) + " " + Num(p.cropBox[2]) + " " +
                      Num(p.cropBox[3]) + "]";
    page.entries += " /Resources << >>";
    objects.push_back(std::move(page));
  }
  return PdfFromPages({}, objects);
}

PdfPage BusyPage(unsigned seed) {
  PdfPage page;
  // The same seed always gives the same page: the state advances by a fixed multiply-add step, and
  // each draw uses the bits above the lowest eight.
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state](unsigned range) {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>((state >> 8) % range);
  };
  // x below 280 and y below 424 with sides up to 6 keep every rectangle inside the default 288 x
  // 432 page, reaching at most 285 by 429.
  for (int i = 0; i < 3000; ++i) page.rects.push_back({next(280), next(424), 1 + next(6), 1 + next(6), 0});
  return page;
}

}  // namespace integration
}  // namespace kyv

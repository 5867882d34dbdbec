#include "pdf_writer.h"

#include <cstdint>
#include <cstdio>

namespace kyv {

std::string PdfFromObjects(const std::vector<std::string>& objects) {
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

namespace integration {

namespace {

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

std::string MakePdf(const std::vector<PdfPage>& pages) {
  // Objects: 1 catalog, 2 page tree, then a page and its content per page.
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    const PdfPage& p = pages[i];
    std::string content;
    for (const PdfRect& r : p.rects)
      content += Num(r.gray) + " g " + Num(r.x) + " " + Num(r.y) + " " + Num(r.width) + " " + Num(r.height) + " re f\n";
    std::string extra;
    if (p.rotate != 0) extra += " /Rotate " + std::to_string(p.rotate);
    if (p.cropBox.size() == 4)
      extra += " /CropBox [" + Num(p.cropBox[0]) + " " + Num(p.cropBox[1]) + " " + Num(p.cropBox[2]) + " " +
               Num(p.cropBox[3]) + "]";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(p.width) + " " + Num(p.height) + "]" +
                      extra + " /Resources << >> /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  }

  return PdfFromObjects(objects);
}

PdfPage BusyPage(unsigned seed) {
  PdfPage page;
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state](unsigned range) {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>((state >> 8) % range);
  };
  for (int i = 0; i < 3000; ++i) page.rects.push_back({next(280), next(424), 1 + next(6), 1 + next(6), 0});
  return page;
}

}  // namespace integration
}  // namespace kyv

// label_pdf: writes a PDF job for the filter benchmark's "Render From PDF"
// runs: PAGES pages of WIDTH x HEIGHT inches, each strewn with small black
// rectangles (a 4 x 6 in page carries about as much as a shipping label).
//
//   label_pdf OUT WIDTH_IN HEIGHT_IN PAGES
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "pdf_writer.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: label_pdf OUT WIDTH_IN HEIGHT_IN PAGES\n", stderr);
    return 2;
  }
  const double width = std::atof(argv[2]), height = std::atof(argv[3]);
  const int pages = std::atoi(argv[4]);
  if (width < 0.5 || width > 200 || height < 0.5 || height > 200 || pages < 1 || pages > 10000) {
    std::fputs("label_pdf: sizes 0.5-200 in, PAGES 1-10000\n", stderr);
    return 2;
  }
  std::vector<kyv::integration::PdfPage> doc;
  for (int i = 0; i < pages; ++i) {
    kyv::integration::PdfPage page = kyv::integration::BusyPage(static_cast<unsigned>(i));
    page.width = width * 72;
    page.height = height * 72;
    doc.push_back(page);
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << kyv::integration::MakePdf(doc);
  return out ? 0 : 1;
}

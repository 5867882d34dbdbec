// PDF jobs for the tests of the PDF path: white pages with one black box each,
// written by the shared PDF writer, and the job's files in /tmp.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

#include "pdf_writer.h"

namespace kyv {
namespace pdffixture {

// A rectangle in points from the page's top-left corner, so that tests
// think in rows as the raster does (PDF space runs bottom-up).
struct Box {
  int left, top, right, bottom;
};

struct PdfPage {
  int widthPt = 144;  // 2 in
  int heightPt = 72;  // 1 in
  Box box{18, 18, 54, 36};
  int rotate = 0;
  bool cropped = false;  // a crop box a little inside the page
};

inline std::string MakePdf(const std::vector<PdfPage>& pages) {
  std::vector<integration::PdfPage> doc;
  for (const PdfPage& p : pages) {
    integration::PdfPage page;
    page.width = p.widthPt;
    page.height = p.heightPt;
    const Box& b = p.box;
    page.rects.push_back({static_cast<double>(b.left), static_cast<double>(p.heightPt - b.bottom),
                          static_cast<double>(b.right - b.left), static_cast<double>(b.bottom - b.top), 0});
    page.rotate = p.rotate;
    if (p.cropped) page.cropBox = {4, 4, static_cast<double>(p.widthPt - 4), static_cast<double>(p.heightPt - 4)};
    doc.push_back(page);
  }
  return integration::MakePdf(doc);
}

// n pages of the default size, page k (1-based) with its box k * 4 points
// further right, so that each page is told apart by where its box lies.
inline std::vector<PdfPage> NumberedPages(int n) {
  std::vector<PdfPage> pages(static_cast<size_t>(n));
  for (int k = 1; k <= n; ++k) pages[static_cast<size_t>(k - 1)].box = Box{4 * k, 18, 4 * k + 20, 36};
  return pages;
}

// Entries of /tmp whose names belong to the job: its PDF, and anything else
// (the PDF path itself writes no file).
inline std::vector<std::string> JobFilesInTmp(const std::string& jobId) {
  std::vector<std::string> found;
  const std::string prefix = "KYVQ_TEMP_CUPS_" + jobId;
  if (DIR* d = opendir("/tmp")) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0) found.push_back(e->d_name);
    closedir(d);
  }
  return found;
}

}  // namespace pdffixture
}  // namespace kyv

// What the rendering tests share: pages drawn from rectangles, a filter run
// whose output is read back through the preview reader, and questions about
// the labels it prints (where the dots are).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "filter_runner.h"
#include "raster_fixture.h"
#include "zpl_reader.h"

namespace kyv {
namespace e2e {

// A white 24-bit page on which tests draw rectangles.
struct DrawnPage {
  fixture::FixturePage page;

  DrawnPage(unsigned width, unsigned height, unsigned dpi = 203, unsigned copies = 1) {
    fixture::PageShape shape;
    shape.width = width;
    shape.height = height;
    shape.xdpi = shape.ydpi = dpi;
    shape.copies = copies;
    page = fixture::MakePage(shape, fixture::Pattern::kSolidWhite);
  }
  // Fills [x0, x1) x [y0, y1) with one gray level (0 black).
  DrawnPage& Box(unsigned x0, unsigned y0, unsigned x1, unsigned y1, uint8_t level = 0) {
    const unsigned line = page.header.cupsBytesPerLine;
    for (unsigned y = y0; y < y1; ++y)
      for (unsigned x = x0; x < x1; ++x)
        for (unsigned c = 0; c < 3; ++c) page.pixels[static_cast<size_t>(y) * line + x * 3 + c] = level;
    return *this;
  }
};

struct RenderRun {
  FilterResult result;
  zplreader::ReadResult read;
  const std::vector<zplreader::Label>& labels() const { return read.labels; }
};

// Runs the filter on the pages with the job options (argv[5]) and a PPD,
// and reads its output as a printer would.
inline RenderRun RunPages(const std::vector<fixture::FixturePage>& pages, const std::string& options,
                          const std::string& ppd = PpdPath(203)) {
  FilterJob job;
  job.ppd = ppd;
  job.args = {"42", "user", "title", "1", options};
  job.input = fixture::RasterBytes(pages);
  RenderRun run;
  run.result = RunFilter(job);
  run.read = zplreader::ReadZpl(run.result.out);
  return run;
}

inline RenderRun RunPage(const DrawnPage& page, const std::string& options = "",
                         const std::string& ppd = PpdPath(203)) {
  return RunPages({page.page}, options, ppd);
}

// The smallest box holding every dot of a label, right and bottom exclusive;
// all zero for a blank label.
struct DotBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  long dots = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

inline DotBox Dots(const zplreader::Bitmap& image) {
  DotBox b;
  b.left = image.width;
  b.top = image.height;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.Dot(x, y)) {
        ++b.dots;
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + 1);
        b.bottom = std::max(b.bottom, y + 1);
      }
  if (b.dots == 0) b = DotBox{};
  return b;
}

// Dots of the label inside [x0, x1) x [y0, y1).
inline long DotsIn(const zplreader::Bitmap& image, int x0, int y0, int x1, int y1) {
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += image.Dot(x, y);
  return n;
}

// The ^PQ commands of the stream, in order, without what follows them.
inline std::vector<std::string> PrintQuantities(const std::string& out) {
  std::vector<std::string> pq;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("^PQ");
    if (at == std::string::npos) continue;
    const size_t end = line.find('^', at + 1);
    pq.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return pq;
}

// A copy of a generated PPD with every occurrence of each text replaced, for
// descriptions that the shipped ones never are (an option missing, a choice
// they do not offer).
inline std::string EditedPpd(int dpi, const std::vector<std::pair<std::string, std::string>>& edits) {
  std::ifstream in(PpdPath(dpi), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const auto& e : edits) {
    size_t at = text.find(e.first);
    EXPECT_NE(at, std::string::npos) << e.first;
    for (; at != std::string::npos; at = text.find(e.first, at + e.second.size()))
      text.replace(at, e.first.size(), e.second);
  }
  return text;
}

}  // namespace e2e
}  // namespace kyv

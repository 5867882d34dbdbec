// What the integration tests check in a printed label: the black rectangle of
// the test page, found where the page put it, solid.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cups_harness.h"
#include "pdf_writer.h"
#include "render_support.h"
#include "zpl_reader.h"

namespace kyv {
namespace integration {

// One black rectangle per page, each page's a different width, so that the
// labels show which page they came from and in which order.
inline std::vector<PdfPage> NumberedPages(int count) {
  std::vector<PdfPage> pages(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) pages[static_cast<size_t>(i)].rects.push_back({36, 36, 40.0 + 60 * i, 100, 0});
  return pages;
}

// The label shows the page's rectangle: placement within a few dots (the
// raster and the printer round differently), and solid black inside.
inline void ExpectLabelShows(const zplreader::Label& label, const PdfPage& page, int dpi) {
  ASSERT_TRUE(label.image);
  ASSERT_EQ(page.rects.size(), 1u);
  const PdfRect& r = page.rects[0];
  const double scale = dpi / 72.0;
  const e2e::DotBox box = e2e::Dots(*label.image);
  const int slack = 12;
  EXPECT_NEAR(box.left, r.x * scale, slack);
  EXPECT_NEAR(box.right, (r.x + r.width) * scale, slack);
  EXPECT_NEAR(box.top, (page.height - r.y - r.height) * scale, slack);
  EXPECT_NEAR(box.bottom, (page.height - r.y) * scale, slack);
  const double area = static_cast<double>(box.right - box.left) * (box.bottom - box.top);
  EXPECT_GT(static_cast<double>(box.dots), 0.97 * area);
}

// ZPL read back as a printer would; the reader must find nothing wrong.
inline zplreader::ReadResult ReadPrinted(const std::string& zpl) {
  zplreader::ReadResult read = zplreader::ReadZpl(zpl);
  EXPECT_TRUE(read.ok()) << read.errors.front();
  return read;
}

}  // namespace integration
}  // namespace kyv

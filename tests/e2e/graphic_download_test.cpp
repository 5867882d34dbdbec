// Every graphic the filter downloads must read back with zlib: the check
// value matches its payload and the payload inflates to the announced size.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filter_runner.h"
#include "raster_fixture.h"
#include "z64_decode.h"

namespace {

// Collects each "~DG" command from its start through its closing "\r\n". If no "\r\n" follows, the
// rest of the output is taken. Searching again from p + 1 finds the next command, not the same
// one.
std::vector<std::string> DownloadCommands(const std::string& out) {
  std::vector<std::string> cmds;
  for (size_t p = out.find("~DG"); p != std::string::npos; p = out.find("~DG", p + 1)) {
    const size_t end = out.find("\r\n", p);
    // Keeps the terminator. For example, p = 10 and end = 30 give a length of 22, covering bytes
    // 10 to 31.
    cmds.push_back(out.substr(p, end == std::string::npos ? std::string::npos : end + 2 - p));
  }
  return cmds;
}

TEST(GraphicDownload, RandomPagesDecodeWithZlib) {
  // The fixed seed makes every run draw the same pixel bytes.
  std::mt19937 rng(4);
  std::vector<kyv::fixture::FixturePage> pages;
  // Width and height pairs, giving three pages and so three expected downloads.
  const unsigned kSizes[][2] = {{64, 32}, {406, 203}, {203, 400}};
  for (const auto& size : kSizes) {
    kyv::fixture::PageShape shape;
    shape.width = size[0];
    shape.height = size[1];
    auto page = kyv::fixture::MakePage(shape, kyv::fixture::Pattern::kBoxes);
    std::uniform_int_distribution<int> byte(0, 255);
    // Replaces the box pattern with random bytes in every channel.
    for (auto& b : page.pixels) b = static_cast<uint8_t>(byte(rng));
    pages.push_back(page);
  }
  kyv::e2e::FilterJob job;
  job.ppd = kyv::e2e::PpdPath(203);
  job.input = kyv::fixture::RasterBytes(pages);
  const kyv::e2e::FilterResult r = kyv::e2e::RunFilter(job);
  ASSERT_EQ(r.exitStatus, 0) << r.err;

  const std::vector<std::string> cmds = DownloadCommands(r.out);
  EXPECT_EQ(cmds.size(), pages.size());
  for (size_t i = 0; i < cmds.size(); ++i) {
    SCOPED_TRACE(i);
    const auto g = DecodeGraphic(cmds[i]);
    ASSERT_TRUE(g) << cmds[i].substr(0, 60);
    EXPECT_EQ(g->head.substr(0, 18), "~DGR:SSGFX000.GRF,");
    EXPECT_TRUE(g->crcMatches);
    // The inflated bitmap has exactly the announced total length.
    EXPECT_EQ(g->bitmap.size(), g->total);
    ASSERT_GT(g->bytesPerRow, 0u);
    // The total must hold a whole number of rows.
    EXPECT_EQ(g->total % g->bytesPerRow, 0u);
    // Random pixels halftone to a mix of dots and blanks.
    EXPECT_NE(g->bitmap.find_first_not_of('\0'), std::string::npos);
    EXPECT_NE(g->bitmap.find_first_not_of('\xff'), std::string::npos);
  }
}

}  // namespace

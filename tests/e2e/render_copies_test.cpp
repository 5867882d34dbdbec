// Copies and cutting on real filter runs: the ^PQ commands of jobs with
// several pages and copies, and where the printer would cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_support.h"

namespace {

using kyv::e2e::DrawnPage;
using kyv::e2e::PrintQuantities;
using kyv::e2e::RenderRun;
using kyv::e2e::RunPages;

struct Case {
  const char* options;
  unsigned pages;
  unsigned copies;  // per page: the first page header's copies count for every page
  std::vector<std::string> pq;
  std::vector<long> cutsAfter;  // label numbers of the job after which the printer cuts
};

const Case kCases[] = {
    {"", 1, 3, {"^PQ3,0,3,Y"}, {}},
    {"FeedModel=2 CutMethod=3 Interval=5", 2, 2, {"^PQ2,0,2,Y", "^PQ2,0,2,Y"}, {}},
    {"FeedModel=3", 2, 2, {"^PQ2,0,2,Y", "^PQ2,0,2,Y"}, {}},
    {"FeedModel=3 CutMethod=1", 1, 2, {"^PQ2,1,1,Y"}, {1, 2}},
    {"FeedModel=3 CutMethod=2", 2, 1, {"^PQ1,0,1,Y", "^PQ1,1,1,Y"}, {2}},
    {"FeedModel=3 CutMethod=2", 2, 3, {"^PQ3,3,1,Y", "^PQ3,3,1,Y"}, {3, 6}},
    {"FeedModel=3 CutMethod=3 Interval=5",
     2, 12,
     {"^PQ10,5,1,Y", "^PQ2,0,1,Y", "^PQ3,3,1,Y", "^PQ5,5,1,Y", "^PQ4,4,1,Y"},
     {5, 10, 15, 20, 24}},
    {"FeedModel=3 CutMethod=3 Interval=5", 1, 3, {"^PQ3,3,1,Y"}, {3}},
    {"FeedModel=3 CutMethod=3 Interval=5",
     3, 3,
     {"^PQ3,0,1,Y", "^PQ2,2,1,Y", "^PQ1,0,1,Y", "^PQ3,3,1,Y"},
     {5, 9}},
    {"FeedModel=3 CutMethod=3 Interval=3",
     4, 1,
     {"^PQ1,0,1,Y", "^PQ1,0,1,Y", "^PQ1,1,1,Y", "^PQ1,1,1,Y"},
     {3, 4}},
};

TEST(RenderCopies, PrintQuantitiesAndCutsOfWholeJobs) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.options) + ", " + std::to_string(c.pages) + " pages of " +
                 std::to_string(c.copies));
    std::vector<kyv::fixture::FixturePage> pages;
    for (unsigned i = 0; i < c.pages; ++i) {
      DrawnPage page(120, 60, 203, c.copies);
      page.Box(8 + 8 * i, 8, 40 + 8 * i, 24);  // each page its own picture
      pages.push_back(page.page);
    }
    const RenderRun run = RunPages(pages, c.options);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    ASSERT_TRUE(run.read.ok()) << run.read.errors[0];
    EXPECT_EQ(PrintQuantities(run.result.out), c.pq);

    // Every page prints its copies, and its own picture.
    ASSERT_EQ(run.labels().size(), static_cast<size_t>(c.pages) * c.copies);
    std::vector<long> cuts;
    for (size_t i = 0; i < run.labels().size(); ++i) {
      const auto& label = run.labels()[i];
      ASSERT_EQ(label.fields.size(), 1u);
      EXPECT_EQ(label.fields[0].x, static_cast<int>(8 + 8 * (i / c.copies)));
      if (label.cut) cuts.push_back(static_cast<long>(i + 1));
    }
    // Cuts only count with a cutter.
    if (std::string(c.options).find("FeedModel=3") == std::string::npos) cuts.clear();
    EXPECT_EQ(cuts, c.cutsAfter);
  }
}

// A cut method the printer descriptions do not offer prints nothing for the
// page, yet every graphic is still stored and deleted again.
TEST(RenderCopies, UnknownCutMethodPrintsNothing) {
  const std::string ppd = kyv::e2e::EditedPpd(
      203, {{"*CutMethod 3/After Every N Labels: \"3\"", "*CutMethod 3/After Every N Labels: \"3\"\n*CutMethod 4/Other: \"4\""}});
  kyv::e2e::TempFile file(ppd);
  DrawnPage page(120, 60, 203, 2);
  page.Box(8, 8, 40, 24);
  const RenderRun run = RunPages({page.page, page.page}, "FeedModel=3 CutMethod=4", file.path());
  ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
  EXPECT_TRUE(PrintQuantities(run.result.out).empty());
  EXPECT_TRUE(run.labels().empty());
  size_t downloads = 0, deletes = 0;
  for (size_t p = 0; (p = run.result.out.find("~DG", p)) != std::string::npos; ++p) ++downloads;
  for (size_t p = 0; (p = run.result.out.find("^IDR:SSGFX000.GRF", p)) != std::string::npos; ++p) ++deletes;
  EXPECT_EQ(downloads, 2u);
  EXPECT_EQ(deletes, 2u);
}

}  // namespace

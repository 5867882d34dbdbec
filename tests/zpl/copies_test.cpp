// Copies and cutting: the ^PQ fields of every print block a job's pages get,
// with the label counter carried from page to page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zpl/page_steps.h"

namespace {

using kyv::render::CopiesInput;
using kyv::render::PlanPrintBlocks;
using kyv::render::PrintBlock;

// Writes the block's fields in ^PQ order (quantity, pause count, replicates, override flag), so
// one string comparison checks all four fields at once.
std::string PqText(const PrintBlock& b) {
  return "^PQ" + std::to_string(b.quantity) + "," + std::to_string(b.pauseEvery) + "," +
         std::to_string(b.replicates) + "," + (b.overridePause ? "Y" : "N");
}

struct Page {
  int copies;
  std::vector<std::string> pq;  // the blocks this page writes
};

// In the cases, cut methods 0 to 3 mean never, every label, every page and every interval labels;
// any other value, negative included, yields no block. startCount is the label counter before the
// first page and endCount is what it must be after the last.
struct Case {
  const char* name;
  int16_t feedModel;
  int64_t cutMethod;
  int16_t interval;
  uint8_t pauseOnCut;
  uint32_t startCount;
  std::vector<Page> pages;  // the last one is the job's last page
  uint32_t endCount;
};

// Worked case "every 5 across pages": 12 copies from count 0 give ^PQ10,5 (two groups cut) and
// ^PQ2,0 (left open). The next page's 4 copies first close that group with 3 labels cut after the
// third, then its last label is cut because the job ends, leaving the count at 16.
const Case kCases[] = {
    {"plain, three copies", 0, 0, 1, 0, 0, {{3, {"^PQ3,0,3,Y"}}}, 3},
    {"tear-off ignores the cut method", 2, 3, 5, 0, 0, {{2, {"^PQ2,0,2,Y"}}, {1, {"^PQ1,0,1,Y"}}}, 3},
    {"cutter, never cut", 3, 0, 1, 0, 7, {{2, {"^PQ2,0,2,Y"}}}, 9},
    {"cutter, every label", 3, 1, 1, 0, 0, {{2, {"^PQ2,1,1,Y"}}}, 2},
    {"cutter, every label, pausing", 3, 1, 1, 1, 0, {{2, {"^PQ2,1,1,N"}}}, 2},
    {"cutter, every page, single copies", 3, 2, 1, 0, 0, {{1, {"^PQ1,0,1,Y"}}, {1, {"^PQ1,1,1,Y"}}}, 2},
    {"cutter, every page, last pausing", 3, 2, 1, 1, 0, {{1, {"^PQ1,0,1,Y"}}, {1, {"^PQ1,1,1,N"}}}, 2},
    {"cutter, every page, copies are not counted", 3, 2, 1, 0, 4, {{3, {"^PQ3,3,1,Y"}}}, 4},
    {"every 5 across pages",
     3, 3, 5, 0, 0,
     {{12, {"^PQ10,5,1,Y", "^PQ2,0,1,Y"}}, {4, {"^PQ3,3,1,Y", "^PQ1,1,1,Y"}}},
     16},
    {"every 5, one short page", 3, 3, 5, 0, 0, {{3, {"^PQ3,3,1,Y"}}}, 3},
    {"every 5, group left open until the last page",
     3, 3, 5, 0, 0,
     {{3, {"^PQ3,0,1,Y"}}, {1, {"^PQ1,0,1,Y"}}, {1, {"^PQ1,1,1,Y"}}},
     5},
    {"every 5, page fills the group exactly", 3, 3, 5, 0, 3, {{2, {"^PQ2,2,1,Y"}}, {5, {"^PQ5,5,1,Y"}}}, 10},
    {"every 5, single copies cut at the fifth",
     3, 3, 5, 0, 3,
     {{1, {"^PQ1,0,1,Y"}}, {1, {"^PQ1,1,1,Y"}}, {1, {"^PQ1,0,1,Y"}}, {1, {"^PQ1,1,1,Y"}}},
     7},
    {"every 1 is a cut after each label", 3, 3, 1, 0, 0, {{4, {"^PQ4,1,1,Y"}}}, 4},
    {"every 0 is no cut between labels", 3, 3, 0, 0, 0, {{4, {"^PQ4,0,1,Y"}}}, 4},
    {"every -3 is every 0: ^PQ takes no negative count", 3, 3, -3, 0, 2, {{4, {"^PQ4,0,1,Y"}}}, 6},
    {"every 3, pausing, across pages",
     3, 3, 3, 1, 0,
     {{4, {"^PQ2,0,1,Y", "^PQ1,1,1,N", "^PQ1,0,1,Y"}}, {4, {"^PQ1,0,1,Y", "^PQ1,1,1,N", "^PQ1,0,1,Y", "^PQ1,1,1,N"}}},
     8},
    {"every 3, pausing, last page", 3, 3, 3, 1, 0, {{4, {"^PQ2,0,1,Y", "^PQ1,1,1,N", "^PQ1,1,1,N"}}}, 4},
    {"every 3, pausing, single copies",
     3, 3, 3, 1, 0,
     {{1, {"^PQ1,0,1,Y"}}, {1, {"^PQ1,0,1,Y"}}, {1, {"^PQ1,1,1,N"}}, {1, {"^PQ1,1,1,N"}}},
     4},
    // The page prints only its own copies, not the open group's earlier labels again.
    {"every 4, pausing, page inside an open group",
     3, 3, 4, 1, 0,
     {{1, {"^PQ1,0,1,Y"}}, {2, {"^PQ2,0,1,Y"}}, {1, {"^PQ1,1,1,N"}}},
     4},
    {"every 4, pausing, last page inside an open group",
     3, 3, 4, 1, 0,
     {{1, {"^PQ1,0,1,Y"}}, {2, {"^PQ1,0,1,Y", "^PQ1,1,1,N"}}},
     3},
    {"every 0, pausing", 3, 3, 0, 1, 0, {{2, {"^PQ2,0,1,Y"}}, {3, {"^PQ2,0,1,Y", "^PQ1,1,1,Y"}}}, 5},
    {"unknown cut method prints nothing", 3, 4, 1, 0, 6, {{2, {}}}, 6},
    {"negative cut method prints nothing", 3, -1, 1, 0, 6, {{2, {}}}, 6},
};

// The counter is passed by pointer and carried from page to page, so each case replays a whole
// job; only the final page gets the last-page flag.
TEST(PrintBlocks, TableOfCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    uint32_t count = c.startCount;
    for (size_t i = 0; i < c.pages.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      const CopiesInput in{c.feedModel,
                           c.cutMethod,
                           static_cast<int16_t>(c.pages[i].copies),
                           c.interval,
                           c.pauseOnCut,
                           i + 1 == c.pages.size()};
      std::vector<std::string> got;
      // An empty expected list is checked too: pages that write no block must still leave the
      // counter unchanged.
      for (const PrintBlock& b : PlanPrintBlocks(in, &count)) got.push_back(PqText(b));
      EXPECT_EQ(got, c.pages[i].pq);
    }
    EXPECT_EQ(count, c.endCount);
  }
}

// With cuts every N labels, the labels printed across any run of pages add up
// to the copies asked for, and every cut falls on a multiple of N or the end.
TEST(PrintBlocks, EveryNCutsFallOnTheGroupsOfTheJob) {
  // Checks an invariant rather than fixed texts, for every group size from 2 to 7, with and
  // without pausing.
  for (int16_t n = 2; n <= 7; ++n)
    for (uint8_t pausing = 0; pausing <= 1; ++pausing) {
      SCOPED_TRACE("N " + std::to_string(n) + (pausing ? " pausing" : ""));
      uint32_t count = 0, printed = 0, asked = 0;
      // A mix of single copies and runs longer than any group, so pages start and end at every
      // position inside a group.
      const int copies[] = {1, 4, 2, 9, 1, 1, 13, 3};
      for (size_t i = 0; i < sizeof copies / sizeof *copies; ++i) {
        const bool last = i + 1 == sizeof copies / sizeof *copies;
        const CopiesInput in{3, 3, static_cast<int16_t>(copies[i]), n, pausing, last};
        asked += static_cast<uint32_t>(copies[i]);
        for (const PrintBlock& b : PlanPrintBlocks(in, &count)) {
          ASSERT_GT(b.quantity, 0);
          // A block that cuts ends a group of N, or is the job's end.
          const bool cuts = b.pauseEvery > 0;
          const uint32_t after = printed + static_cast<uint32_t>(b.quantity);
          if (cuts && !(last && after == asked)) {
            EXPECT_EQ(after % static_cast<uint32_t>(n), 0u) << PqText(b);
          }
          printed = after;
        }
        // These checks run after every page. They show that no page reprints labels of a group
        // still open and that the counter grows by exactly the copies asked for.
        EXPECT_EQ(printed, asked);
        EXPECT_EQ(count, asked);
      }
    }
}

}  // namespace

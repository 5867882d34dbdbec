/*
 * Tests ResetBlackLineData, which cuts a run of 8-bit black pixels into dashes of given black and
 * white lengths. Runs turns the result into run-length text so each case reads as a pattern.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/bmp_processing.h"

namespace {

// Run-length text of a row: "20B10W" is 20 black then 10 white pixels.
std::string Runs(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && p[j] == p[i]) ++j;
    // Any value other than 0 or 255 shows as "?", so stray writes stand out.
    s += std::to_string(j - i) + (p[i] == 0 ? "B" : p[i] == 255 ? "W" : "?");
    i = j;
  }
  return s;
}

TEST(ResetBlackLineData, DashesTheRun) {
  struct Case { const char* name; uint32_t length; short black, white; const char* runs; };
  // With 90 pixels, 20 black and 10 white, periods start at 0, 30 and 60. The last gap would reach
  // the end, so 60..89 stays black (30B).
  const Case kCases[] = {
      {"three periods and a tail", 90, 20, 10, "20B10W20B10W30B"},
      {"one period and a pixel", 31, 20, 10, "20B10W1B"},
      {"a gap ending at the end is not cut", 30, 20, 10, "30B"},
      {"shorter than a period", 29, 20, 10, "29B"},
      {"single pixels", 5, 1, 1, "1B1W1B1W1B"},
      {"no gap", 50, 10, 0, "50B"},
      {"no dash", 12, 0, 5, "10W2B"},
      {"period zero", 50, 0, 0, "50B"},
      {"negative dash", 50, -5, 10, "50B"},
      {"negative gap", 50, 10, -5, "50B"},
      {"negative period", 50, -20, 10, "50B"},
      {"empty run", 0, 20, 10, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Guards on both sides catch writes outside the run.
    std::vector<uint8_t> row(c.length + 2, 0);
    row.front() = row.back() = 0x77;
    CBmpProcessing bp;
    EXPECT_EQ(bp.ResetBlackLineData(row.data() + 1, c.length, c.black, c.white, 8), 1);
    EXPECT_EQ(Runs(row.data() + 1, c.length), c.runs);
    EXPECT_EQ(row.front(), 0x77);
    EXPECT_EQ(row.back(), 0x77);
  }
}

TEST(ResetBlackLineData, RefusesNullAndOtherDepths) {
  CBmpProcessing bp;
  EXPECT_EQ(bp.ResetBlackLineData(nullptr, 10, 2, 2, 8), 0);
  std::vector<uint8_t> row(4, 0);
  // Depth 1 is refused and the row is left unchanged.
  EXPECT_EQ(bp.ResetBlackLineData(row.data(), 4, 1, 1, 1), 0);
  EXPECT_EQ(row, std::vector<uint8_t>(4, 0));
}

}  // namespace

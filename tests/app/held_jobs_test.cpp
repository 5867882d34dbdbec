// When a job held until a part of the day or week may print.
#include "app/held_jobs.h"

#include <gtest/gtest.h>

namespace {

std::tm At(int wday, int hour) {
  std::tm t{};
  t.tm_wday = wday;
  t.tm_hour = hour;
  return t;
}

TEST(HeldJobs, KeywordsAreDueInTheirPartOfTheDayTable) {
  struct Case {
    const char* keyword;
    int wday, hour;
    bool due;
  } const cases[] = {
      {"day-time", 2, 5, false},     {"day-time", 2, 6, true},      {"day-time", 2, 17, true},
      {"day-time", 2, 18, false},    {"evening", 2, 17, false},     {"evening", 2, 18, true},
      {"evening", 2, 2, true},       {"evening", 2, 6, false},      {"night", 2, 23, true},
      {"second-shift", 2, 15, false}, {"second-shift", 2, 16, true}, {"second-shift", 2, 23, true},
      {"third-shift", 2, 0, true},   {"third-shift", 2, 7, true},   {"third-shift", 2, 8, false},
      {"weekend", 5, 23, false},     {"weekend", 6, 0, true},       {"weekend", 0, 23, true},
      {"weekend", 1, 0, false},      {"indefinite", 6, 12, false},  {"no-such-time", 2, 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " day " + std::to_string(c.wday) + " hour " + std::to_string(c.hour));
    EXPECT_EQ(HoldKeywordDue(c.keyword, At(c.wday, c.hour)), c.due);
  }
  EXPECT_FALSE(HoldKeywordDue(nullptr, At(0, 0)));
}

}  // namespace

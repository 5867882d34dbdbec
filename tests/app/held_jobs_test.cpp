// When a job held until a part of the day or week may print.
#include "app/held_jobs.h"

#include <gtest/gtest.h>

#include "app/active_jobs.h"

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

// A hold or an early release whose job ended without its release (a held
// job cancelled) is forgotten, or every such job would leave its record for
// good; a job still unfinished, or one just made and not yet among the
// printer's jobs, keeps its record and its hold.
TEST(HeldJobs, RecordsOfEndedJobsAreForgotten) {
  static int jobs[4];
  const time_t t0 = 1000000;
  const HeldJobKey ended{&jobs[0], t0}, waiting{&jobs[1], t0}, releasedEarly{&jobs[2], t0}, fresh{&jobs[3], t0};
  const size_t before = HeldJobRecords();
  NoteHoldOf(ended, "indefinite", 0, t0);
  NoteHoldOf(waiting, nullptr, t0 + 7200, t0);
  EXPECT_FALSE(MayReleaseOf(releasedEarly, false, "alice", t0));
  NoteHoldOf(fresh, "indefinite", 0, t0 + kJobRecordGraceSeconds);
  EXPECT_EQ(HeldJobRecords(), before + 4);

  const time_t later = t0 + kJobRecordGraceSeconds;
  ForgetHoldsOfEndedJobs({waiting}, later);
  EXPECT_EQ(HeldJobRecords(), before + 2);
  EXPECT_FALSE(TakeReleaseBeforeDocumentOf(releasedEarly));
  // The unfinished job is still held until its time, and the fresh one
  // until a person releases it.
  EXPECT_FALSE(MayReleaseOf(waiting, true, nullptr, later));
  EXPECT_FALSE(MayReleaseOf(fresh, true, nullptr, later));
  EXPECT_TRUE(MayReleaseOf(waiting, true, nullptr, t0 + 7200));
  EXPECT_TRUE(MayReleaseOf(fresh, true, "alice", later));
  EXPECT_EQ(HeldJobRecords(), before);
}

}  // namespace

/*
 * Tests the LOG_PRINTF statement against the process-wide manager returned by
 * IJobLogManager::getInstance(). The first test counts calls to a helper with a side effect to
 * show that format arguments run only for records that will be written, then checks the file. The
 * second test routes records to a sink callback while file output is off. Both tests share the one
 * singleton, so the second restores the sink, the file switch and the level that it changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "log/joblog.h"
#include "log_test_support.h"

namespace corvus {
namespace joblog {
namespace {

using testing::ReadFile;
using testing::Records;
using testing::TempDir;

// Each evaluation bumps the counter, so the count shows how many LOG_PRINTF arguments actually
// ran.
int Counted(int* calls) {
  ++*calls;
  return *calls;
}

// The statement as every module writes it, against the shared manager set
// up the way the filter sets it up.
TEST(LogStatement, ArgumentsAreEvaluatedOnlyForRecordsThatAreWritten) {
  TempDir dir;
  IJobLogManager* manager = IJobLogManager::getInstance();
  ASSERT_EQ(manager, IJobLogManager::getInstance());
  int calls = 0;
  // Before start, even a LOG_FATAL statement is skipped without evaluating its arguments.
  LOG_PRINTF(0, LOG_FATAL, "before start %d", Counted(&calls));
  EXPECT_EQ(calls, 0);

  ASSERT_TRUE(manager->setLoggerPath(0, dir.path().c_str()));
  ASSERT_TRUE(manager->setLoggerName(0, "zaviv"));
  ASSERT_TRUE(manager->start());
  // TRACE is below logger 0's level, which the start line shows as 1, so the argument is not
  // evaluated.
  LOG_PRINTF(0, LOG_TRACE, "trace %d", Counted(&calls));
  EXPECT_EQ(calls, 0);
  // __LINE__ + 1 is the line of the next statement, which the record's suffix must name.
  const int line = __LINE__ + 1;
  LOG_PRINTF(0, LOG_DEBUG, "Init %s: %d", "Density", Counted(&calls));
  EXPECT_EQ(calls, 1);
  LOG_PRINTF(0, LOG_INFO, "plain text");
  // Logger 1 was never set up, so this statement is skipped like a filtered one.
  LOG_PRINTF(1, LOG_FATAL, "no such logger %d", Counted(&calls));
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(manager->stop());
  LOG_PRINTF(0, LOG_FATAL, "after stop %d", Counted(&calls));
  EXPECT_EQ(calls, 1);

  // The four records are the two start lines plus DEBUG and INFO; the TRACE, missing-logger and
  // post-stop statements left nothing.
  const std::vector<std::string> records = Records(ReadFile(dir / "zaviv.log"));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_NE(records[1].find("logger id=0 key=Main name=zaviv path=" + dir.path() + "/ level=1 display=true"),
            std::string::npos);
  const std::string expected = " LOG_DEBUG Init Density: 1 log_statement_test.cpp:" + std::to_string(line);
  EXPECT_EQ(records[2].substr(records[2].size() - expected.size()), expected);
  EXPECT_NE(records[3].find(" LOG_INFO plain text log_statement_test.cpp:"), std::string::npos);
}

// A front end with a log of its own gets every record, and no file is
// written when the file output is off.
TEST(LogStatement, RecordSinkGetsEveryWrittenRecordWithoutTheLineEnd) {
  TempDir dir;
  IJobLogManager* manager = IJobLogManager::getInstance();
  struct Seen {
    std::vector<std::pair<int, std::string>> records;
  } seen;
  ASSERT_TRUE(manager->setLoggerPath(0, dir.path().c_str()));
  ASSERT_TRUE(manager->setLoggerName(0, "sink"));
  ASSERT_TRUE(manager->setLoggerOutFile(0, false));
  ASSERT_TRUE(manager->setLoggerLevel(0, LOG_INFO));
  // The context pointer comes back unchanged, which lets the captureless lambda reach seen.
  manager->setRecordSink(
      [](void* context, int level, const char* text, size_t length) {
        static_cast<Seen*>(context)->records.emplace_back(level, std::string(text, length));
      },
      &seen);
  ASSERT_TRUE(manager->start());
  seen.records.clear();  // the writer's own start lines
  LOG_PRINTF(0, LOG_DEBUG, "below the level");
  LOG_PRINTF(0, LOG_WARN, "page %d refused", 3);
  ASSERT_TRUE(manager->stop());
  // Every test in the process shares this manager, so the sink, the file switch and the level are
  // put back before anything else uses it.
  manager->setRecordSink(nullptr, nullptr);
  ASSERT_TRUE(manager->setLoggerOutFile(0, true));
  ASSERT_TRUE(manager->setLoggerLevel(0, LOG_DEBUG));

  std::vector<std::pair<int, std::string>> warnings;
  for (const auto& r : seen.records)
    if (r.second.find("page 3 refused") != std::string::npos) warnings.push_back(r);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].first, LOG_WARN);
  EXPECT_NE(warnings[0].second.find(" LOG_WARN page 3 refused log_statement_test.cpp:"), std::string::npos);
  // Records reach the sink without their CR LF.
  EXPECT_EQ(warnings[0].second.find('\r'), std::string::npos);
  EXPECT_EQ(warnings[0].second.find('\n'), std::string::npos);
  for (const auto& r : seen.records) EXPECT_EQ(r.second.find("below the level"), std::string::npos);
  // With file output off the file stays empty or absent; ReadFile yields an empty string in both
  // cases.
  EXPECT_TRUE(ReadFile(dir / "sink.log").empty());
}

}  // namespace
}  // namespace joblog
}  // namespace corvus

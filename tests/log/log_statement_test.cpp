#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/joblog.h"
#include "log_test_support.h"

namespace corvus {
namespace joblog {
namespace {

using testing::ReadFile;
using testing::Records;
using testing::TempDir;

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
  LOG_PRINTF(0, LOG_FATAL, "before start %d", Counted(&calls));
  EXPECT_EQ(calls, 0);

  ASSERT_TRUE(manager->setLoggerPath(0, dir.path().c_str()));
  ASSERT_TRUE(manager->setLoggerName(0, "zaviv"));
  ASSERT_TRUE(manager->start());
  LOG_PRINTF(0, LOG_TRACE, "trace %d", Counted(&calls));
  EXPECT_EQ(calls, 0);
  const int line = __LINE__ + 1;
  LOG_PRINTF(0, LOG_DEBUG, "Init %s: %d", "Density", Counted(&calls));
  EXPECT_EQ(calls, 1);
  LOG_PRINTF(0, LOG_INFO, "plain text");
  LOG_PRINTF(1, LOG_FATAL, "no such logger %d", Counted(&calls));
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(manager->stop());
  LOG_PRINTF(0, LOG_FATAL, "after stop %d", Counted(&calls));
  EXPECT_EQ(calls, 1);

  const std::vector<std::string> records = Records(ReadFile(dir / "zaviv.log"));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_NE(records[1].find("logger id=0 key=Main name=zaviv path=" + dir.path() + "/ level=1 display=true"),
            std::string::npos);
  const std::string expected = " LOG_DEBUG Init Density: 1 log_statement_test.cpp:" + std::to_string(line);
  EXPECT_EQ(records[2].substr(records[2].size() - expected.size()), expected);
  EXPECT_NE(records[3].find(" LOG_INFO plain text log_statement_test.cpp:"), std::string::npos);
}

}  // namespace
}  // namespace joblog
}  // namespace corvus

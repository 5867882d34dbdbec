/*
 * Tests the LogerManager writer on disk: the start and stop rules, the lines written at start,
 * record layout and counters, file output switches, directory creation, size limit, unwritable or
 * non-regular log paths, argument validation, concurrent writers, retention of old files and the
 * SemHelper wait. The Writer fixture gives each test its own temporary directory and a manager
 * whose logger 0 writes job.log there. Tests log through Emit, which follows the statement order
 * prePushLog, makeLogData, AppendFormat, pushLog. Files are read back, split at CR LF, and each
 * record is checked after its parsed prefix.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log/log_file.h"
#include "log/loger_manager.h"
#include "log_test_support.h"

namespace corvus {
namespace joblog {
namespace {

using testing::AfterPrefix;
using testing::Emit;
using testing::Exists;
using testing::ReadFile;
using testing::Records;
using testing::TempDir;
using testing::WriteFile;

// A manager set up the way the filter sets up its logger, in a private
// directory.
class Writer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test if mkdtemp failed, because an empty path would make every later step
    // meaningless.
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(manager.setLoggerPath(0, dir.path().c_str()));
    ASSERT_TRUE(manager.setLoggerName(0, "job"));
  }
  std::string LogFile() const { return dir / "job.log"; }

  TempDir dir;
  LogerManager manager;
};

TEST_F(Writer, StartWritesTheBannerAndLoggerLines) {
  // Start writes exactly two LOG_ALARM records, the banner and one line for the single enabled
  // logger, each ending in a joblog: suffix; both count as writes.
  ASSERT_TRUE(manager.start());
  const std::vector<std::string> records = Records(ReadFile(LogFile()));
  ASSERT_EQ(records.size(), 2u);
  const std::string banner = "-----------------  joblog thread started!   ---------------------------- joblog:";
  EXPECT_EQ(AfterPrefix(records[0], "LOG_ALARM").substr(0, banner.size()), banner);
  const std::string logger = "logger id=0 key=Main name=job path=" + dir.path() + "/ level=1 display=true joblog:";
  EXPECT_EQ(AfterPrefix(records[1], "LOG_ALARM").substr(0, logger.size()), logger);
  EXPECT_EQ(manager.getStatusTotalWriteCount(), 2u);
}

TEST_F(Writer, LoggerLinesNameEveryEnabledLogger) {
  // createLogger hands out ids in order after logger 0. The disabled logger 2 gets no start line,
  // giving three records, and logger 1 shows the default path ./log/ and its level of -3 as given.
  ASSERT_EQ(manager.createLogger("second"), 1);
  ASSERT_EQ(manager.createLogger("off"), 2);
  manager.enableLogger(2, false);
  manager.setLoggerLevel(1, -3);
  manager.setLoggerDisplay(1, false);
  ASSERT_TRUE(manager.start());
  const std::vector<std::string> records = Records(ReadFile(LogFile()));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_NE(records[2].find("logger id=1 key=second name=second path=./log/ level=-3 display=false joblog:"),
            std::string::npos)
      << records[2];
}

TEST_F(Writer, StartTwiceAndStopTwice) {
  // A stop before start and a second start or stop all return false, and the second start adds no
  // records.
  EXPECT_FALSE(manager.stop());
  EXPECT_TRUE(manager.start());
  EXPECT_FALSE(manager.start());
  EXPECT_EQ(Records(ReadFile(LogFile())).size(), 2u);
  EXPECT_TRUE(manager.stop());
  EXPECT_FALSE(manager.stop());
}

TEST_F(Writer, NothingIsWrittenBeforeStartOrAfterStop) {
  // Before start, prePushLog refuses, yet makeLogData still hands out a buffer; pushLog then
  // rejects it without creating the file.
  EXPECT_FALSE(manager.prePushLog(0, LOG_FATAL));
  LogData* early = manager.makeLogData(0, LOG_FATAL);
  ASSERT_NE(early, nullptr);
  EXPECT_FALSE(manager.pushLog(early, "a.cpp", 1));
  EXPECT_FALSE(Exists(LogFile()));

  ASSERT_TRUE(manager.start());
  ASSERT_TRUE(manager.stop());
  // Stop disables logger 0 and leaves no active loggers, so a later Emit fails and nothing is left
  // in the cache.
  EXPECT_FALSE(manager.isLoggerEnable(0));
  EXPECT_EQ(manager.getStatusActiveLoggers(), 0u);
  EXPECT_FALSE(Emit(manager, 0, LOG_FATAL, "late"));
  EXPECT_EQ(manager.cachedRecordCount(), 0u);
  EXPECT_EQ(ReadFile(LogFile()).find("late"), std::string::npos);
}

TEST_F(Writer, ARecordIsOneLineWithSuffixAndCountersFollowTheFile) {
  ASSERT_TRUE(manager.start());
  // TRACE is below the default level 1, so it is refused at prePushLog and adds no record.
  EXPECT_FALSE(Emit(manager, 0, LOG_TRACE, "below threshold"));
  EXPECT_TRUE(Emit(manager, 0, LOG_DEBUG, "Init Density: 12", "src/filter/rastokyvzpl.cpp", 502));
  // With file and line off, the next record ends at its message text.
  manager.setLoggerFileLine(0, false);
  EXPECT_TRUE(Emit(manager, 0, LOG_ERROR, "no suffix", "x.cpp", 1));
  const std::string text = ReadFile(LogFile());
  const std::vector<std::string> records = Records(text);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(AfterPrefix(records[2], "LOG_DEBUG"), "Init Density: 12 rastokyvzpl.cpp:502");
  EXPECT_EQ(AfterPrefix(records[3], "LOG_ERROR"), "no suffix");
  // The counts cover the two start lines and both records, and the byte total equals the file
  // size; the queue counters stay at zero.
  EXPECT_EQ(manager.getStatusTotalWriteCount(), 4u);
  EXPECT_EQ(manager.getStatusTotalWriteBytes(), text.size());
  EXPECT_EQ(manager.getStatusTotalPushQueue(), 0u);
  EXPECT_EQ(manager.getStatusTotalPopQueue(), 0u);
}

TEST_F(Writer, DisabledLoggerOrOutfileOffWritesNothing) {
  ASSERT_TRUE(manager.start());
  const size_t before = ReadFile(LogFile()).size();
  manager.setLoggerOutFile(0, false);
  // Emit still succeeds with file output off, because only the file write is skipped; a disabled
  // logger instead refuses at prePushLog.
  EXPECT_TRUE(Emit(manager, 0, LOG_INFO, "not to file"));
  manager.setLoggerOutFile(0, true);
  manager.enableLogger(0, false);
  EXPECT_FALSE(Emit(manager, 0, LOG_INFO, "disabled"));
  EXPECT_EQ(ReadFile(LogFile()).size(), before);
}

TEST_F(Writer, ADeletedLogFileIsRecreatedByTheNextRecord) {
  ASSERT_TRUE(manager.start());
  // The next record reopens the path and creates a new file that holds only that record.
  ASSERT_EQ(std::remove(LogFile().c_str()), 0);
  EXPECT_TRUE(Emit(manager, 0, LOG_INFO, "after removal"));
  const std::vector<std::string> records = Records(ReadFile(LogFile()));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("after removal"), std::string::npos);
}

TEST_F(Writer, MissingDirectoryChainsAreCreated) {
  struct Case {
    const char* name;
    std::string path;
    std::string file;
  };
  // Missing directories are made on the first record. A trailing slash is not doubled, and f//g
  // names the same directory as f/g.
  const Case kCases[] = {
      {"nested absolute", dir / "a/b/c", dir / "a/b/c/job.log"},
      {"trailing slash kept", dir / "d/e/", dir / "d/e/job.log"},
      {"double slash", dir / "f//g", dir / "f/g/job.log"},
  };
  ASSERT_TRUE(manager.start());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(manager.setLoggerPath(0, c.path.c_str()));
    EXPECT_TRUE(Emit(manager, 0, LOG_INFO, c.name));
    EXPECT_NE(ReadFile(c.file).find(c.name), std::string::npos);
  }
}

TEST_F(Writer, RelativeDefaultPathIsCreatedUnderTheWorkingDirectory) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // Logger 0 of a fresh manager writes log/Main.log relative to the working directory. The test
  // moves into the temporary directory and moves back before asserting, so a failure cannot leave
  // the process elsewhere.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  LogerManager fresh;
  const bool started = fresh.start();
  const std::string text = ReadFile(dir / "log/Main.log");
  fresh.stop();
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_TRUE(started);
  EXPECT_EQ(Records(text).size(), 2u);
}

TEST_F(Writer, MonthDirectoryHoldsTheFile) {
  manager.setLoggerMonthdir(0, true);
  ASSERT_TRUE(manager.start());
  // With month directories on, the file goes into the subdirectory that MonthDirName gives for the
  // current time, and nothing is written at the plain path.
  const std::string file = dir.path() + "/" + MonthDirName(time(nullptr)) + "job.log";
  EXPECT_EQ(Records(ReadFile(file)).size(), 2u);
  EXPECT_FALSE(Exists(LogFile()));
}

TEST(MonthDirName, NamesYearAndMonth) {
  struct Case {
    int year, month, day;
    const char* name;
  };
  // The year takes four zero-padded digits and the month two, followed by a slash, as in 0999_03/.
  const Case kCases[] = {{2026, 12, 31, "2026_12/"}, {2027, 1, 1, "2027_01/"}, {999, 3, 15, "0999_03/"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    tm local{};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    EXPECT_EQ(MonthDirName(mktime(&local)), c.name);
  }
}

TEST_F(Writer, AFileOverItsLimitIsStillAppendedTo) {
  // The file already exceeds the limit set to 1, yet the start lines and the record are appended
  // after the old bytes, which stay at the front: three records follow them.
  WriteFile(LogFile(), std::string((1u << 20) + 10, 'o'));
  manager.setLoggerLimitsize(0, 1);
  ASSERT_TRUE(manager.start());
  EXPECT_TRUE(Emit(manager, 0, LOG_INFO, "past the limit"));
  const std::string text = ReadFile(LogFile());
  EXPECT_EQ(text.compare(0, 5, "ooooo"), 0);
  EXPECT_NE(text.find("past the limit"), std::string::npos);
  EXPECT_EQ(Records(text.substr((1u << 20) + 10)).size(), 3u);
}

TEST_F(Writer, AnUnwritablePathDropsTheRecordAndStopsFileOutput) {
  // A regular file where a directory should be: no privilege gets past it.
  WriteFile(dir / "plain", "x");
  // Start finds the path unusable and turns file output off. Emit still reports success, but
  // nothing counts as written.
  ASSERT_TRUE(manager.setLoggerPath(0, (dir / "plain/sub").c_str()));
  ASSERT_TRUE(manager.start());
  EXPECT_FALSE(manager.isLoggerOutFile(0));
  EXPECT_TRUE(Emit(manager, 0, LOG_INFO, "dropped"));
  EXPECT_EQ(manager.getStatusTotalWriteCount(), 0u);
  // The switch stays off after the path is repaired, until set again.
  ASSERT_TRUE(manager.setLoggerPath(0, dir.path().c_str()));
  EXPECT_TRUE(Emit(manager, 0, LOG_INFO, "still off"));
  EXPECT_FALSE(Exists(LogFile()));
  // Only setting the switch again resumes writing, now to the repaired path.
  manager.setLoggerOutFile(0, true);
  EXPECT_TRUE(Emit(manager, 0, LOG_INFO, "back"));
  EXPECT_EQ(Records(ReadFile(LogFile())).size(), 1u);
}

TEST_F(Writer, ALinkOrFifoAtTheLogPathIsNeverWrittenThrough) {
  struct Case {
    const char* name;
    void (*plant)(const std::string& logFile, const std::string& target);
  };
  // Each case puts something other than a regular file at the log path: a symlink to a file, a
  // dangling symlink, a FIFO or a directory. The logger must turn file output off instead of
  // writing through it, and must not hang opening the FIFO, which the two-second bound checks.
  const Case kCases[] = {
      {"link to an existing file",
       [](const std::string& logFile, const std::string& target) {
         WriteFile(target, "precious\n");
         ASSERT_EQ(symlink(target.c_str(), logFile.c_str()), 0);
       }},
      {"dangling link",
       [](const std::string& logFile, const std::string& target) {
         ASSERT_EQ(symlink(target.c_str(), logFile.c_str()), 0);
       }},
      {"fifo", [](const std::string& logFile, const std::string&) { ASSERT_EQ(mkfifo(logFile.c_str(), 0600), 0); }},
      {"directory", [](const std::string& logFile, const std::string&) { ASSERT_EQ(mkdir(logFile.c_str(), 0700), 0); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir planted;
    const std::string logFile = planted / "zaviv.log";
    const std::string target = planted / "target";
    c.plant(logFile, target);
    LogerManager victim;
    victim.setLoggerPath(0, planted.path().c_str());
    victim.setLoggerName(0, "zaviv");
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(victim.start());
    EXPECT_TRUE(Emit(victim, 0, LOG_INFO, "secret"));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    EXPECT_FALSE(victim.isLoggerOutFile(0));
    EXPECT_EQ(victim.getStatusTotalWriteCount(), 0u);
    // The link target receives neither the record nor the start lines, which carry joblog in their
    // suffix.
    EXPECT_EQ(ReadFile(target).find("secret"), std::string::npos);
    EXPECT_EQ(ReadFile(target).find("joblog"), std::string::npos);
  }
}

TEST_F(Writer, OverlongNamesAreRefused) {
  // Names of up to 495 characters are accepted and 496 are refused. Empty or null names and paths
  // are refused, as is an 8192-character path. Settings for a logger id that was never created
  // fail.
  EXPECT_TRUE(manager.setLoggerName(0, std::string(495, 'n').c_str()));
  EXPECT_FALSE(manager.setLoggerName(0, std::string(496, 'n').c_str()));
  EXPECT_FALSE(manager.setLoggerName(0, ""));
  EXPECT_FALSE(manager.setLoggerName(0, nullptr));
  EXPECT_FALSE(manager.setLoggerPath(0, ""));
  EXPECT_FALSE(manager.setLoggerPath(0, nullptr));
  EXPECT_FALSE(manager.setLoggerPath(0, std::string(8192, 'p').c_str()));
  EXPECT_FALSE(manager.setLoggerLevel(1, 0));
  EXPECT_FALSE(manager.setLoggerLevel(-1, 0));
  EXPECT_FALSE(manager.isLoggerEnable(5));
}

TEST_F(Writer, PathsGetOneTrailingSeparator) {
  struct Case {
    const char* path;
    const char* file;
  };
  // The file lands in the directory whichever separator the path ends in.
  const Case kCases[] = {{"", "job.log"}, {"/", "job.log"}, {"/sub", "sub/job.log"}};
  ASSERT_TRUE(manager.start());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(manager.setLoggerPath(0, (dir.path() + c.path).c_str()));
    EXPECT_TRUE(Emit(manager, 0, LOG_INFO, c.path));
    EXPECT_TRUE(Exists(dir / c.file));
  }
  // A trailing backslash counts as a separator, so nothing is appended.
  ASSERT_TRUE(manager.setLoggerPath(0, (dir.path() + "/win\\").c_str()));
  EXPECT_TRUE(Emit(manager, 0, LOG_INFO, "backslash"));
  // Here the backslash is an ordinary file-name character, so the file is literally win\job.log
  // inside the fixture directory.
  EXPECT_TRUE(Exists(dir / "win\\job.log"));
}

TEST_F(Writer, RecordsOfConcurrentThreadsStayWhole) {
  ASSERT_TRUE(manager.start());
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Four threads log 25 records each through one manager; the parse below shows that no record
    // is split or mixed with another.
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        Emit(manager, 0, LOG_INFO, ("thread " + std::to_string(t) + " record " + std::to_string(i)).c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string text = ReadFile(LogFile());
  const std::vector<std::string> records = Records(text);
  ASSERT_EQ(records.size(), 2u + kThreads * kEach);
  std::vector<int> perThread(kThreads, 0);
  for (size_t i = 2; i < records.size(); ++i) {
    int thread = -1, record = -1;
    char tail[32] = "";
    const std::string message = AfterPrefix(records[i], "LOG_INFO");
    // All three fields must parse: the thread number, the record number and the unit.cpp:7 suffix
    // that Emit adds by default.
    ASSERT_EQ(std::sscanf(message.c_str(), "thread %d record %d %31s", &thread, &record, tail), 3) << records[i];
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << records[i];
    // Each thread's records arrive whole and in its own order.
    EXPECT_EQ(record, perThread[thread]++) << records[i];
    EXPECT_STREQ(tail, "unit.cpp:7");
  }
  // After use, the record cache holds at least one record and never more than kRecordCacheLimit.
  EXPECT_LE(manager.cachedRecordCount(), LogerManager::kRecordCacheLimit);
  EXPECT_GE(manager.cachedRecordCount(), 1u);
}

TEST(Retention, RemovesOldFilesButNeverTheCurrentOne) {
  struct Case {
    const char* name;
    time_t reserve;
    FileHistory history;
    const char* current;
    std::vector<std::string> removed;
    std::vector<std::string> kept;
    std::vector<std::string> historyAfter;
  };
  // ApplyRetention runs with now at 1000. Entries older than the reserve go, walking from the
  // front and stopping at the first young entry, so d at 200 survives behind b at 900. An entry at
  // exactly the reserve stays, a lone entry is not checked and the current file is never removed.
  // It ends the history once, and a reserve of 0 leaves the history unchanged.
  const Case kCases[] = {
      {"off", 0, {{100, "a"}, {200, "b"}}, "c", {}, {"a", "b"}, {"a", "b"}},
      {"both old", 500, {{100, "a"}, {200, "b"}}, "c", {"a", "b"}, {}, {"c"}},
      {"stops at the first young one", 500, {{100, "a"}, {900, "b"}, {200, "d"}}, "c", {"a"}, {"b", "d"},
       {"b", "d", "c"}},
      {"exactly the reserve is young", 500, {{500, "a"}, {600, "b"}}, "c", {}, {"a", "b"}, {"a", "b", "c"}},
      {"a single entry is not walked", 500, {{100, "a"}}, "c", {}, {"a"}, {"a", "c"}},
      {"current file is the oldest", 500, {{100, "c"}, {200, "b"}}, "c", {"b"}, {"c"}, {"c"}},
      {"current file already last", 500, {{100, "a"}, {900, "c"}}, "c", {"a"}, {"c"}, {"c"}},
      {"first entry", 500, {}, "c", {}, {}, {"c"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir files;
    FileHistory history;
    for (const auto& entry : c.history) {
      WriteFile(files / entry.second, "x");
      history.emplace_back(entry.first, files / entry.second);
    }
    WriteFile(files / c.current, "x");
    ApplyRetention(&history, 1000, c.reserve, files / c.current);
    for (const std::string& name : c.removed) EXPECT_FALSE(Exists(files / name)) << name;
    for (const std::string& name : c.kept) EXPECT_TRUE(Exists(files / name)) << name;
    EXPECT_TRUE(Exists(files / c.current));
    std::vector<std::string> after;
    // History entries hold full paths; the directory and its slash are stripped so that bare names
    // can be compared.
    for (const auto& entry : history) after.push_back(entry.second.substr(files.path().size() + 1));
    EXPECT_EQ(after, c.historyAfter);
  }
}

TEST_F(Writer, ReserveTimeRemovesFilesOfEarlierNames) {
  // The 2.1-second sleep ages first.log and second.log past the reserve of 1, so the record
  // written after the rename to third removes both of them.
  manager.setLoggerReserveTime(0, 1);
  manager.setLoggerName(0, "first");
  ASSERT_TRUE(manager.start());
  manager.setLoggerName(0, "second");
  EXPECT_TRUE(Emit(manager, 0, LOG_INFO, "second file"));
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  manager.setLoggerName(0, "third");
  EXPECT_TRUE(Emit(manager, 0, LOG_INFO, "third file"));
  EXPECT_FALSE(Exists(dir / "first.log"));
  EXPECT_FALSE(Exists(dir / "second.log"));
  EXPECT_EQ(Records(ReadFile(dir / "third.log")).size(), 1u);
}

TEST(SemHelper, WaitTimesOutOrTakesAPost) {
  SemHelper never;
  // Waiting on a SemHelper that was never created fails. After create(-4), a wait times out only
  // after its full 120 ms, a post wakes the next wait, and after create(1) wait(0) succeeds at
  // once.
  EXPECT_FALSE(never.wait(100));
  SemHelper sem;
  ASSERT_TRUE(sem.create(-4));
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(sem.wait(120));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(120));
  ASSERT_TRUE(sem.post());
  EXPECT_TRUE(sem.wait(1000));
  ASSERT_TRUE(sem.create(1));
  EXPECT_TRUE(sem.wait(0));
}

}  // namespace
}  // namespace joblog
}  // namespace corvus

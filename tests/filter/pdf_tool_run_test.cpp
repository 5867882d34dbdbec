// The PDF tools run as child processes: argument vectors reach them
// unchanged, their output is bounded, a hung tool is killed at its deadline.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "filter/tool_run.h"

namespace {

// Milliseconds on the monotonic clock, which wall-clock changes do not move; for example, 2 s and
// 500000000 ns give 2500.
long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The format "%s|" is repeated for each argument, so each argument comes back followed by a bar;
// the blanks, the $( ), the ; and the * arrive unchanged because no shell reads them.
TEST(RunTool, ArgumentsAreNotParsedByAShell) {
  // The arguments after the vector are the deadline in milliseconds and the most output bytes
  // kept.
  const ToolRun run = RunTool({"printf", "%s|", "a b", "$(id)", "; rm -rf x", "*"}, 5000, 1024);
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "a b|$(id)|; rm -rf x|*|");
}

TEST(RunTool, Outcomes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    size_t maxOut;
    bool started;
    int exitStatus;
    std::string out;
  };
  // A tool that could not start, or that died by a signal, reports an exit status of -1.
  const Case kCases[] = {
      {"exit status kept", {"sh", "-c", "exit 3"}, 64, true, 3, ""},
      {"standard input is empty", {"cat"}, 64, true, 0, ""},
      {"standard error is not collected", {"sh", "-c", "echo oops >&2"}, 64, true, 0, ""},
      // The rest is read and dropped, so the tool finishes normally.
      {"output beyond the limit", {"seq", "1", "100000"}, 6, true, 0, "1\n2\n3\n"},
      {"no output wanted", {"seq", "1", "100000"}, 0, true, 0, ""},
      {"program missing", {"kyv-no-such-tool"}, 64, false, -1, ""},
      {"killed by a signal", {"sh", "-c", "kill -9 $$"}, 64, true, -1, ""},
      {"no arguments", {}, 64, false, -1, ""},
  };
  // Each case finishes well inside the 5000 ms deadline, so none may report a timeout.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = RunTool(c.args, 5000, c.maxOut);
    EXPECT_EQ(run.started, c.started);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.out, c.out);
    EXPECT_FALSE(run.timedOut);
  }
}

// Deadline of 200 ms against a tool that sleeps 30 s; the run must end well under 5 s. The second
// case closes its output first, so an end of output cannot stand for the tool's exit.
TEST(RunTool, HungToolIsKilledAtTheDeadline) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // The second keeps running after it closed its output.
  const Case kCases[] = {{"silent", {"sleep", "30"}}, {"closed its output", {"sh", "-c", "exec >&-; sleep 30"}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const long long start = NowMs();
    const ToolRun run = RunTool(c.args, 200, 64);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.exitStatus, -1);
    EXPECT_LT(NowMs() - start, 5000);
  }
}

// The filter ignores SIGPIPE for its own output; a tool must not inherit that.
TEST(RunTool, ToolStartsWithDefaultSignals) {
  // The test process ignores SIGPIPE and blocks SIGTERM only around the run, and both are restored
  // afterwards.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, &oldMask);
  // grep reads its own /proc/self/status, so the lines it prints are the child's signal state on
  // Linux.
  const ToolRun run = RunTool({"grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"}, 5000, 1024);
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_EQ(run.exitStatus, 0);
  for (const char* field : {"SigIgn:", "SigBlk:"}) {
    SCOPED_TRACE(field);
    const size_t at = run.out.find(field);
    ASSERT_NE(at, std::string::npos) << run.out;
    // Both field names are 7 characters long, so at + 7 is the start of the hex mask, in which
    // signal n is bit n - 1.
    const unsigned long long mask = std::strtoull(run.out.c_str() + at + 7, nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);
    EXPECT_EQ(mask & (1ull << (SIGTERM - 1)), 0u);
  }
}

// An empty vector joins to an empty string, with no stray blank.
TEST(RunTool, LogLineJoinsArgumentsWithBlanks) {
  EXPECT_EQ(JoinArgs({"pdfinfo", "/tmp/a.pdf"}), "pdfinfo /tmp/a.pdf");
  EXPECT_EQ(JoinArgs({}), "");
}

}  // namespace

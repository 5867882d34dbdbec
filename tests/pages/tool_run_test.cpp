// The PDF tools run as child processes: argument vectors reach them
// unchanged, their output is bounded, a hung tool is killed at its deadline.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "pages/tool_run.h"

namespace {

long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TEST(RunTool, ArgumentsAreNotParsedByAShell) {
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
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = RunTool(c.args, 5000, c.maxOut);
    EXPECT_EQ(run.started, c.started);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.out, c.out);
    EXPECT_FALSE(run.timedOut);
  }
}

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

// Without a limit on the whole run, a tool that keeps writing runs on, even
// through a slow consumer; one that falls silent, or whose job is
// cancelled, is killed.
TEST(RunTool, IdleLimitAndCancellation) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int consumerMs;  // time each piece of output takes to hand on
    bool cancel;
    bool cut;
  };
  const Case kCases[] = {
      {"writes steadily to a slow consumer", {"sh", "-c", "for i in 1 2 3 4 5 6; do echo $i; sleep 0.1; done"}, 150,
       false, false},
      {"falls silent", {"sh", "-c", "echo start; sleep 30"}, 0, false, true},
      {"closes its output and hangs", {"sh", "-c", "exec >&-; sleep 30"}, 0, false, true},
      {"cancelled", {"sh", "-c", "while :; do echo x; sleep 0.05; done"}, 0, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ToolCommand command;
    command.args = c.args;
    command.timeoutMs = 0;
    command.idleTimeoutMs = 300;
    const long long start = NowMs();
    command.canceled = [&] { return c.cancel && NowMs() - start > 200; };
    std::string out;
    const ToolRun run = RunTool(command, [&](const uint8_t* d, size_t n) {
      out.append(reinterpret_cast<const char*>(d), n);
      if (c.consumerMs) usleep(static_cast<useconds_t>(c.consumerMs) * 1000);
      return true;
    });
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.timedOut, c.cut) << out;
    EXPECT_EQ(run.exitStatus, c.cut ? -1 : 0);
    if (!c.cut) {
      EXPECT_EQ(out, "1\n2\n3\n4\n5\n6\n");
    }
    EXPECT_LT(NowMs() - start, 5000);
  }
}

// The filter ignores SIGPIPE for its own output; a tool must not inherit that.
TEST(RunTool, ToolStartsWithDefaultSignals) {
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, &oldMask);
  const ToolRun run = RunTool({"grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"}, 5000, 1024);
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_EQ(run.exitStatus, 0);
  for (const char* field : {"SigIgn:", "SigBlk:"}) {
    SCOPED_TRACE(field);
    const size_t at = run.out.find(field);
    ASSERT_NE(at, std::string::npos) << run.out;
    const unsigned long long mask = std::strtoull(run.out.c_str() + at + 7, nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);
    EXPECT_EQ(mask & (1ull << (SIGTERM - 1)), 0u);
  }
}

TEST(RunTool, LogLineJoinsArgumentsWithBlanks) {
  EXPECT_EQ(JoinArgs({"pdfinfo", "/tmp/a.pdf"}), "pdfinfo /tmp/a.pdf");
  EXPECT_EQ(JoinArgs({}), "");
}

// The limits are set in the child before the tool runs: a tool that wants
// more memory or a larger file than allowed fails instead of the filter.
TEST(RunTool, ResourceLimitsBindTheTool) {
  char dir[] = "/tmp/kyv_toolrun_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/out";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    uint64_t maxFile, maxSpace;
    bool fails;
  };
  const Case kCases[] = {
      {"buffer within the limit", {"dd", "if=/dev/zero", "of=/dev/null", "bs=8M", "count=1"}, 0, 256u << 20, false},
      {"buffer beyond the limit", {"dd", "if=/dev/zero", "of=/dev/null", "bs=300M", "count=1"}, 0, 64u << 20, true},
      {"file within the limit", {"dd", "if=/dev/zero", "of=" + file, "bs=64k", "count=4"}, 1u << 20, 0, false},
      {"file beyond the limit", {"dd", "if=/dev/zero", "of=" + file, "bs=64k", "count=64"}, 1u << 20, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ToolCommand command;
    command.args = c.args;
    command.timeoutMs = 10000;
    command.maxFileBytes = c.maxFile;
    command.maxAddressSpace = c.maxSpace;
    const ToolRun run = RunTool(command, [](const uint8_t*, size_t) { return true; });
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitStatus != 0, c.fails) << run.exitStatus << " " << run.termSignal;
    struct stat st {};
    if (stat(file.c_str(), &st) == 0) {
      EXPECT_LE(st.st_size, 1 << 20);
    }
    unlink(file.c_str());
  }
  rmdir(dir);
}

// The descriptor handed over is the tool's descriptor 3, and it is the only
// one of the filter's the tool gets.
TEST(RunTool, PassesOneDescriptorAsDescriptor3) {
  char path[] = "/tmp/kyv_toolrun_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "handed over", 11), 11);
  unlink(path);
  const int stray = open("/dev/null", O_RDONLY);  // not close-on-exec
  ToolCommand command;
  command.args = {"sh", "-c", "cat /dev/fd/3; ls /proc/self/fd | sort -n | tr '\\n' ' '"};
  command.passFd = fd;
  std::string out;
  const ToolRun run = RunTool(command, [&](const uint8_t* d, size_t n) {
    out.append(reinterpret_cast<const char*>(d), n);
    return true;
  });
  close(stray);
  close(fd);
  EXPECT_EQ(run.exitStatus, 0);
  // ls itself adds the descriptor of the directory it lists.
  EXPECT_EQ(out.substr(0, 19), "handed over0 1 2 3 ") << out;
  EXPECT_LE(out.size(), 22u) << out;
}

// A consumer that has enough stops the tool at once.
TEST(RunTool, ConsumerStopsTheTool) {
  ToolCommand command;
  command.args = {"sh", "-c", "while :; do echo x; done"};
  command.timeoutMs = 20000;
  size_t seen = 0;
  const long long start = NowMs();
  const ToolRun run = RunTool(command, [&](const uint8_t*, size_t n) {
    seen += n;
    return seen < 1000;
  });
  EXPECT_TRUE(run.stopped);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, -1);
  EXPECT_LT(NowMs() - start, 5000);
}

}  // namespace

// Child processes for the PDF tools: started with an argument vector and
// resource limits, watched against a deadline and the caller's cancellation,
// always reaped.
#include "pages/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "common/now_ms.h"

extern char** environ;

namespace {

// How often a wait wakes to look at the deadline and at cancellation.
constexpr int kPollSliceMs = 20;
// Descriptors handed to the child are first moved at or above this, so that
// placing them on 0 to 3 in the child never overwrites one still needed.
constexpr int kHighFd = 10;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Release() { fd_ = -1; }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// A close-on-exec copy of fd at or above kHighFd.
int HighCopy(int fd) { return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, kHighFd); }

// The program's path as exec would find it; empty when there is none. Looked
// up before the spawn, with the caller's own PATH.
std::string FindProgram(const std::string& name) {
  if (name.empty()) return "";
  auto runnable = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
    const std::string candidate = dir + "/" + name;
    if (runnable(candidate)) return candidate;
    at = end + 1;
  }
  return "";
}

// The limit option of util-linux's prlimit that lowers `resource` to
// `value` for the tool; empty when there is nothing to lower (no value, or
// a lower hard limit already in force, which the tool inherits).
std::string LimitOption(const char* option, int resource, uint64_t value) {
  if (value == 0) return "";
  rlimit lim{};
  if (getrlimit(resource, &lim) != 0) return "";
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < value) return "";
  return std::string(option) + std::to_string(value);
}

constexpr long long kNever = std::numeric_limits<long long>::max();

// The command's limits as points on the monotonic clock.
struct Watch {
  const ToolCommand& command;
  long long deadline;
  long long idleEnd = kNever;

  explicit Watch(const ToolCommand& c)
      : command(c), deadline(c.timeoutMs > 0 ? NowMs() + c.timeoutMs : kNever) {
    Heard();
  }
  // The tool wrote something (or its output was handed on): its idle time
  // starts again.
  void Heard() { idleEnd = command.idleTimeoutMs > 0 ? NowMs() + command.idleTimeoutMs : kNever; }
  long long End() const { return std::min(deadline, idleEnd); }
  bool Over() const { return NowMs() >= End() || (command.canceled && command.canceled()); }
};

// Hands the pipe's bytes to the consumer until the tool closes it, the
// consumer has enough or a limit is reached.
enum class Drain { kEnd, kStopped, kCut };
Drain DrainOutput(int fd, Watch& watch, const ToolOutput& output) {
  uint8_t chunk[65536];
  for (;;) {
    if (watch.Over()) return Drain::kCut;
    const long long left = watch.End() - NowMs();
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, kPollSliceMs)));
    if (ready < 0 && errno != EINTR) return Drain::kCut;
    if (ready <= 0) continue;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) return Drain::kEnd;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Drain::kCut;
    }
    if (!output(chunk, static_cast<size_t>(n))) return Drain::kStopped;
    watch.Heard();
  }
}

// Waits for the child to end by itself within the limits; false when it is
// still running then.
bool WaitUntil(pid_t pid, const Watch& watch, int* status) {
  for (;;) {
    const pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) {
      // Reaped elsewhere (SIGCHLD ignored): it ended, how is unknown.
      *status = -1;
      return true;
    }
    if (watch.Over()) return false;
    const timespec slice{0, 5 * 1000 * 1000};
    nanosleep(&slice, nullptr);
  }
}

}  // namespace

std::string JoinArgs(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  return line;
}

pid_t SpawnTool(const ToolCommand& command, int* readFd) {
  *readFd = -1;
  if (command.args.empty()) return -1;
  const std::string path = FindProgram(command.args[0]);
  if (path.empty()) return -1;

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  Fd readEnd(ends[0]), writeEnd(ends[1]);
  writeEnd.Reset(HighCopy(ends[1]));
  Fd in(open("/dev/null", O_RDONLY | O_CLOEXEC)), out(open("/dev/null", O_WRONLY | O_CLOEXEC));
  in.Reset(HighCopy(in.get()));
  out.Reset(HighCopy(out.get()));
  Fd pass(HighCopy(command.passFd));
  if (writeEnd.get() < 0 || in.get() < 0 || out.get() < 0 || (command.passFd >= 0 && pass.get() < 0)) return -1;

  // Limits are set by util-linux's prlimit, which then runs the tool: set
  // from outside once the tool runs, they would come after its first
  // allocations.
  std::vector<std::string> line;
  const std::string fsize = LimitOption("--fsize=", RLIMIT_FSIZE, command.maxFileBytes);
  const std::string as = LimitOption("--as=", RLIMIT_AS, command.maxAddressSpace);
  std::string program = path;
  if (!fsize.empty() || !as.empty()) {
    program = FindProgram("prlimit");
    if (program.empty()) return -1;
    line.push_back("prlimit");
    for (const std::string* o : {&fsize, &as})
      if (!o->empty()) line.push_back(*o);
    line.push_back("--");
    line.push_back(path);
  } else {
    line.push_back(command.args[0]);
  }
  line.insert(line.end(), command.args.begin() + 1, command.args.end());
  std::vector<char*> argv;
  argv.reserve(line.size() + 1);
  for (const std::string& a : line) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // posix_spawn, not fork: the printer application starts tools from one
  // of many threads, and a forked child of a threaded process may only make
  // async-signal-safe calls, which a sanitizer's interceptors are not; the
  // C library's spawn sets the child up without them.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, out.get(), 2);
  if (pass.get() >= 0) posix_spawn_file_actions_adddup2(&actions, pass.get(), 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, pass.get() >= 0 ? 4 : 3);
  // Dispositions the caller chose for itself (an ignored SIGPIPE, a SIGTERM
  // handler, a blocked signal) must not reach the tool.
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGXFSZ, SIGCHLD}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attrs, &defaults);
  posix_spawnattr_setsigmask(&attrs, &none);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attrs, argv.data(), environ);
  posix_spawnattr_destroy(&attrs);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  *readFd = ends[0];
  readEnd.Release();
  return pid;
}

ToolRun RunTool(const ToolCommand& command, const ToolOutput& output) {
  ToolRun run;
  int fd = -1;
  const pid_t pid = SpawnTool(command, &fd);
  if (pid < 0) return run;
  run.started = true;
  Fd readEnd(fd);

  Watch watch(command);
  int status = 0;
  const Drain drained = DrainOutput(readEnd.get(), watch, output);
  if (drained != Drain::kEnd || !WaitUntil(pid, watch, &status)) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (drained == Drain::kStopped)
      run.stopped = true;
    else
      run.timedOut = true;
    return run;
  }
  if (status != -1 && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (status != -1 && WIFSIGNALED(status)) run.termSignal = WTERMSIG(status);
  return run;
}

ToolRun RunTool(const std::vector<std::string>& args, int timeoutMs, size_t maxOut) {
  ToolCommand command;
  command.args = args;
  command.timeoutMs = timeoutMs;
  return RunTool(command, maxOut);
}

ToolRun RunTool(const ToolCommand& command, size_t maxOut) {
  std::string collected;
  ToolRun run = RunTool(command, [&](const uint8_t* data, size_t n) {
    const size_t room = maxOut - collected.size();
    collected.append(reinterpret_cast<const char*>(data), n < room ? n : room);
    return true;
  });
  run.out = std::move(collected);
  return run;
}

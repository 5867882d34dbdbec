// Child processes for the PDF tools: spawned with an argument vector, watched
// against a deadline and the job's cancellation, always reaped.
#include "filter/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "filter/rastokyvzpl.h"

extern char** environ;

namespace {

// How often a wait wakes to look at the deadline and at cancellation.
constexpr int kPollSliceMs = 20;

long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// posix_spawn's attribute and file-action objects: initialised once,
// destroyed on every path.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { ok_ = Init(&object_) == 0; }
  ~SpawnObject() {
    if (ok_) Destroy(&object_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  bool ok() const { return ok_; }
  T* get() { return &object_; }

 private:
  T object_;
  bool ok_ = false;
};
using FileActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttr = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

class Fd {
 public:
  Fd() = default;
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int* put() { return &fd_; }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Reads the pipe until the tool closes it or the deadline passes; false when
// the wait was cut short.
bool DrainOutput(int fd, long long deadline, size_t maxOut, std::string* out) {
  char chunk[4096];
  for (;;) {
    const long long left = deadline - NowMs();
    if (left <= 0 || Canceled) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left < kPollSliceMs ? left : kPollSliceMs));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    const size_t room = maxOut - out->size();
    out->append(chunk, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
  }
}

// Waits for the child to end by itself until the deadline; false when it is
// still running then.
bool WaitUntil(pid_t pid, long long deadline, int* status) {
  for (;;) {
    const pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) {
      // Reaped elsewhere (SIGCHLD ignored): it ended, how is unknown.
      *status = -1;
      return true;
    }
    if (NowMs() >= deadline || Canceled) return false;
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

ToolRun RunTool(const std::vector<std::string>& args, int timeoutMs, size_t maxOut) {
  ToolRun run;
  if (args.empty()) return run;

  Fd readEnd, writeEnd;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return run;
  *readEnd.put() = ends[0];
  *writeEnd.put() = ends[1];

  FileActions actions;
  if (!actions.ok()) return run;
  // dup2 clears close-on-exec on the copy, so only the tool's standard
  // output stays connected to the pipe.
  if (posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1) != 0 ||
      posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0) != 0)
    return run;

  // Dispositions the filter chose for itself (an ignored SIGPIPE, a blocked
  // signal) would otherwise pass to the tool through exec.
  SpawnAttr attr;
  if (!attr.ok()) return run;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGHUP);
  if (posix_spawnattr_setsigmask(attr.get(), &none) != 0 || posix_spawnattr_setsigdefault(attr.get(), &defaults) != 0 ||
      posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0)
    return run;

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions.get(), attr.get(), argv.data(), environ) != 0) return run;
  run.started = true;
  writeEnd.Close();

  const long long deadline = NowMs() + timeoutMs;
  int status = 0;
  const bool drained = DrainOutput(readEnd.get(), deadline, maxOut, &run.out);
  if (!drained || !WaitUntil(pid, deadline, &status)) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.timedOut = true;
    return run;
  }
  if (status != -1 && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  return run;
}

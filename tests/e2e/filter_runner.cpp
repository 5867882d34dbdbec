/*
 * Starts a program in a forked child with pipes on its standard input, output and error, then
 * feeds the input and drains both outputs in one poll loop until both close or time runs out. The
 * exit status or signal is collected last. Helpers find the binary and PPD, with environment
 * variables taking precedence over build-time defaults. They also read whole files and make
 * scratch files that are unlinked with their object.
 */
#include "filter_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <tuple>

#include "filter/job_pdf_copy.h"

namespace kyv {
namespace e2e {

namespace {

// The monotonic clock keeps timeouts steady if the wall clock is changed during a run.
long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// An unset variable and one set to the empty string both yield the fallback.
std::string FromEnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

std::string FilterBinary() {
  return FromEnvOr("KYV_FILTER_BINARY", KYV_FILTER_BINARY_DEFAULT);
}

std::string PpdPath(int dpi) {
  // For example, PpdPath(203) with no override gives the default directory plus "/kyvz203.ppd".
  return FromEnvOr("KYV_PPD_DIR", KYV_PPD_DIR_DEFAULT) + "/kyvz" + std::to_string(dpi) + ".ppd";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string JobPdfCopyFor(const std::string& jobId) {
  // The name comes from the job id, an empty option string and this process's id passed through
  // StarterOf.
  return JobPdfCopyName(jobId.c_str(), "", StarterOf(getpid()));
}

std::string ReadJobLog() { return ReadFile(kJobLogPath); }

TempFile::TempFile(const std::string& bytes) {
  // mkstemp replaces the six X's. On failure path_ stays empty, so the destructor unlinks nothing.
  // A failed write leaves a shorter file.
  char path[] = "/tmp/kyv_e2e_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return;
  path_ = path;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

TempFile::~TempFile() {
  if (!path_.empty()) unlink(path_.c_str());
}

FilterResult RunFilter(const FilterJob& job) {
  FilterResult result;
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return result;

  const std::string binary = job.program.empty() ? FilterBinary() : job.program;
  std::vector<std::string> argvStore;
  // argv[0] is the base name: "/usr/bin/valgrind" gives "valgrind". A path with no slash stays
  // whole, since rfind returns npos and npos + 1 wraps to 0.
  argvStore.push_back(binary.substr(binary.rfind('/') + 1));
  argvStore.insert(argvStore.end(), job.args.begin(), job.args.end());
  std::vector<char*> argv;
  for (std::string& a : argvStore) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Every pipe end is closed in the child. Otherwise the child's copies would keep the parent's
    // reads from ever seeing end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (job.ppd.empty())
      unsetenv("PPD");
    else
      setenv("PPD", job.ppd.c_str(), 1);
    for (const auto& kv : job.env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    // An ignored SIGPIPE would survive exec, so the default is restored and the filter meets a
    // gone reader as the spooler starts it.
    signal(SIGPIPE, SIG_DFL);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    for (int fd : {in[1], out[0], err[0]}) close(fd);
    return result;
  }
  // A filter that stops reading early must not kill the test with SIGPIPE.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  SetNonBlocking(in[1]);
  SetNonBlocking(out[0]);
  SetNonBlocking(err[0]);

  const long long start = NowMs();
  long long inputDoneAt = -1;
  bool termSent = false;
  size_t written = 0;
  int inFd = in[1];
  // With nothing to send and no signal planned, the filter sees end of input at once.
  if (job.input.empty() && job.sigtermAfterMs < 0) {
    close(inFd);
    inFd = -1;
  }
  int outFd = out[0], errFd = err[0];
  char buf[65536];
  while (outFd >= 0 || errFd >= 0) {
    const long long now = NowMs();
    if (now - start > job.timeoutMs) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    if (job.sigtermAfterMs >= 0 && inputDoneAt >= 0 && !termSent && now - inputDoneAt >= job.sigtermAfterMs) {
      kill(pid, SIGTERM);
      termSent = true;
      // Closing input only after the signal: the filter must stop on the
      // signal, not because its input ended.
    }
    // In signal mode, input stays open for two more seconds after SIGTERM, then closes.
    if (termSent && inFd >= 0 && now - inputDoneAt >= job.sigtermAfterMs + 2000) {
      close(inFd);
      inFd = -1;
    }
    pollfd fds[3];
    int nfds = 0;
    int inIdx = -1, outIdx = -1, errIdx = -1;
    if (inFd >= 0 && written < job.input.size()) {
      inIdx = nfds;
      fds[nfds++] = {inFd, POLLOUT, 0};
    }
    if (outFd >= 0) {
      outIdx = nfds;
      fds[nfds++] = {outFd, POLLIN, 0};
    }
    if (errFd >= 0) {
      errIdx = nfds;
      fds[nfds++] = {errFd, POLLIN, 0};
    }
    int ready = poll(fds, static_cast<nfds_t>(nfds), 20);
    if (ready < 0 && errno != EINTR) break;
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(inFd, job.input.data() + written, job.input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // With SIGPIPE ignored, a gone reader shows as EPIPE. Marking everything written stops
      // further attempts to write.
      if (n < 0 && errno != EAGAIN) written = job.input.size();  // reader gone
    }
    if (inFd >= 0 && written >= job.input.size() && inputDoneAt < 0) {
      inputDoneAt = NowMs();
      // In signal mode input stays open; the time recorded here starts the SIGTERM countdown.
      if (job.sigtermAfterMs < 0) {
        close(inFd);
        inFd = -1;
      }
    }
    for (auto [idx, fdp, sink] : {std::make_tuple(outIdx, &outFd, &result.out),
                                  std::make_tuple(errIdx, &errFd, &result.err)}) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(*fdp, buf, sizeof buf);
      if (n > 0) {
        sink->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        close(*fdp);
        *fdp = -1;
      }
    }
  }
  for (int fd : {inFd, outFd, errFd})
    if (fd >= 0) close(fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The test's own SIGPIPE handling returns only after the child has been reaped.
  sigaction(SIGPIPE, &old, nullptr);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  return result;
}

}  // namespace e2e
}  // namespace kyv

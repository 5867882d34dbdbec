/*
 * Harness for running the filter under CUPS: it builds a private server bin in a scratch TempTree,
 * with symlinks to the installed CUPS programs plus copies of the filter and stage binaries. With
 * it, tests run cupsfilter directly, or start a private cupsd on a loopback port and talk to it
 * over IPP and through lp, lpadmin and cancel. LabelPrinter plays a network printer on a loopback
 * socket: a thread reads each connection, answers status queries through StatusQueries and stores
 * each connection's job bytes for WaitForJobs, with settings for slow reading, stopping at a byte
 * count and hanging up. PrivateCupsd::Start must succeed before the queue and job calls, which all
 * use its port_.
 */
#include "cups_harness.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kyv {
namespace integration {

namespace fs = std::filesystem;

// Tool paths come from the build through the KYV_* definitions.
const char* const kCupsfilter = KYV_CUPSFILTER;
const char* const kLp = KYV_LP;
const char* const kLpadmin = KYV_LPADMIN;
const char* const kCancel = KYV_CANCEL;

// The environment variable wins when set and non-empty.
std::string StageBinary() {
  const char* v = std::getenv("KYV_STAGE_BINARY");
  return v && *v ? v : KYV_STAGE_BINARY_DEFAULT;
}

namespace {


// The target is removed first because copy_file without options fails on an existing file, which
// here may be a symlink made by BuildServerBin. The copy is then made executable; false on either
// failure.
bool CopyProgram(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::remove(to, ec);
  if (!fs::copy_file(from, to, ec)) return false;
  return chmod(to.c_str(), 0755) == 0;
}

// Binds the socket to a port of 127.0.0.1 the system picks; the port, or 0.
int BindLoopback(int fd) {
  // Port 0 lets the kernel choose; getsockname then reads the chosen port back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return 0;
  return ntohs(addr.sin_port);
}

}  // namespace

// Steady clock, so deadlines are not moved by changes to the wall clock.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// SIGTERM first, checked every 50 ms; after 10 s SIGKILL and a blocking wait reap the child. A
// negative pid means nothing runs; *pid is -1 afterwards.
void StopChild(pid_t* pid) {
  if (*pid < 0) return;
  kill(*pid, SIGTERM);
  const long long deadline = NowMs() + 10000;
  int status = 0;
  while (waitpid(*pid, &status, WNOHANG) == 0) {
    if (NowMs() > deadline) {
      kill(*pid, SIGKILL);
      waitpid(*pid, &status, 0);
      break;
    }
    usleep(50 * 1000);
  }
  *pid = -1;
}

// Forks; the parent gets the child's pid, negative if fork failed. The child applies env, sends
// stdout and stderr to out and execs args[0] with args as argv, exiting 127 if exec fails. args is
// taken by value so its strings give the mutable char* execv needs.
pid_t StartServer(std::vector<std::string> args, const std::string& out,
                  const std::vector<std::pair<std::string, std::string>>& env) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The server goes with the test process, however that ends.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // execv does not search PATH, so args[0] must be a full path.
  execv(argv[0], argv.data());
  _exit(127);
}

// Polls every 100 ms: an empty string once answers() is true; the child's output once it has
// ended, with *pid set to -1 because it is reaped; otherwise a message at the deadline.
std::string WaitForServer(pid_t* pid, const std::string& name, const std::string& out, int timeoutMs,
                          const std::function<bool()>& answers) {
  const long long deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    int status = 0;
    if (waitpid(*pid, &status, WNOHANG) == *pid) {
      *pid = -1;
      return name + " ended at start: " + e2e::ReadFile(out);
    }
    if (answers()) return "";
    usleep(100 * 1000);
  }
  return name + " did not answer";
}

// Must run before Args or Run, which pass conf_; the file points cupsfilter at the private
// serverbin so it uses the filter under test.
std::string CupsfilterChain::Prepare() {
  std::string error;
  if (!BuildServerBin(tree_.MakeDir("serverbin"), &error)) return error;
  conf_ = tree_.Write("cups-files.conf", "ServerBin " + tree_.path() + "/serverbin\nDataDir " KYV_CUPS_DATADIR "\n");
  return "";
}

std::vector<std::string> CupsfilterChain::Args(const std::string& file, const std::vector<std::string>& options,
                                               const std::vector<std::string>& extra) const {
  // Options each become "-o" and the option; extra arguments follow, and the file always comes
  // last.
  std::vector<std::string> args = {"-c", conf_, "-p", e2e::PpdPath(203), "-m", "printer/kyv", "-e"};
  for (const std::string& o : options) args.insert(args.end(), {"-o", o});
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(file);
  return args;
}

e2e::FilterResult CupsfilterChain::Run(const std::string& file, const std::vector<std::string>& options,
                                       const std::vector<std::string>& extra) const {
  return RunProgram(kCupsfilter, Args(file, options, extra));
}

// On mkdtemp failure path_ stays empty, which the destructor skips and PrivateCupsd::Start
// reports. 0755 lets the spooler's own user, which runs the filters, enter.
TempTree::TempTree() {
  char path[] = "/tmp/kyv_cups_XXXXXX";
  if (mkdtemp(path)) {
    path_ = path;
    chmod(path, 0755);
  }
}

TempTree::~TempTree() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Creation errors are ignored; the path is returned either way.
std::string TempTree::MakeDir(const std::string& name) {
  const std::string p = path_ + "/" + name;
  std::error_code ec;
  fs::create_directories(p, ec);
  chmod(p.c_str(), 0755);
  return p;
}

// Creates missing parent directories and replaces any existing file.
std::string TempTree::Write(const std::string& name, const std::string& bytes) {
  const std::string p = path_ + "/" + name;
  std::error_code ec;
  fs::create_directories(fs::path(p).parent_path(), ec);
  std::ofstream(p, std::ios::binary) << bytes;
  chmod(p.c_str(), 0644);
  return p;
}

// Mirrors each subdirectory of the installed CUPS server bin with symlinks to its programs, then
// copies the filter and stage binaries into filter/, replacing links of the same name. Returns
// false with *error set.
bool BuildServerBin(const std::string& dir, std::string* error) {
  std::error_code ec;
  for (const fs::directory_entry& sub : fs::directory_iterator(KYV_CUPS_SERVERBIN, ec)) {
    if (!sub.is_directory()) continue;
    const std::string target = dir + "/" + sub.path().filename().string();
    fs::create_directories(target, ec);
    chmod(target.c_str(), 0755);
    for (const fs::directory_entry& prog : fs::directory_iterator(sub.path(), ec))
      fs::create_symlink(prog.path(), target + "/" + prog.path().filename().string(), ec);
  }
  if (ec) {
    *error = "cannot link CUPS's programs from " KYV_CUPS_SERVERBIN ": " + ec.message();
    return false;
  }
  for (const std::string& program : {e2e::FilterBinary(), StageBinary()}) {
    const std::string to = dir + "/filter/" + fs::path(program).filename().string();
    if (!CopyProgram(program, to)) {
      *error = "cannot copy " + program + " to " + to;
      return false;
    }
  }
  return true;
}

// Wraps e2e::RunFilter for any program, with the given standard input and time limit.
e2e::FilterResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& input, int timeoutMs) {
  e2e::FilterJob job;
  job.program = program;
  job.args = args;
  job.input = input;
  job.timeoutMs = timeoutMs;
  return e2e::RunFilter(job);
}

// A port that was free when checked, or 0; the socket is closed before returning so the caller can
// bind it.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  const int port = BindLoopback(fd);
  close(fd);
  return port;
}

// ---------------------------------------------------------------------------

LabelPrinter::LabelPrinter() {
  // Any failure here leaves listenFd_ at -1 and no Serve thread.
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return;
  // A small receive window makes a printer that stops reading felt at once.
  const int rcvbuf = 4096;
  setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  const int port = BindLoopback(listenFd_);
  if (port == 0 || listen(listenFd_, 8) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return;
  }
  port_ = port;
  // The thread starts last, once port_ and the listening socket are ready.
  thread_ = std::thread([this] { Serve(); });
}

// stop_ is set under mu_ and cv_ notified so a holding Serve wakes; its waits and polls last at
// most 50 ms, so the join returns soon.
LabelPrinter::~LabelPrinter() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) close(listenFd_);
}

// Zero turns holding off; otherwise Serve stops reading a connection once that many job bytes
// arrived.
void LabelPrinter::HoldAfter(size_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  holdAfter_ = bytes;
}

// Clears the hold and wakes Serve at once instead of after its 50 ms wait.
void LabelPrinter::Release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    holdAfter_ = 0;
    holding_ = false;
  }
  cv_.notify_all();
}

// True once Serve has reached the hold, so a test can wait for the sender to be blocked.
bool LabelPrinter::Holding() {
  std::lock_guard<std::mutex> lock(mu_);
  return holding_;
}

void LabelPrinter::SetCondition(const PrinterCondition& condition) {
  std::lock_guard<std::mutex> lock(mu_);
  condition_ = condition;
}

void LabelPrinter::SetReadRate(size_t bytesPerSecond) {
  std::lock_guard<std::mutex> lock(mu_);
  readRate_ = bytesPerSecond;
}

void LabelPrinter::SetHangUpAfterAnswer(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  hangUpAfterAnswer_ = on;
}

// Connections that asked about status but brought no job bytes.
size_t LabelPrinter::Looks() {
  std::lock_guard<std::mutex> lock(mu_);
  return looks_;
}

// Serves one connection at a time; conn, bytes and queries belong to the current connection and
// start fresh on each accept.
void LabelPrinter::Serve() {
  int conn = -1;
  std::string bytes;
  StatusQueries queries;
  char buf[16384];
  // A slow printer reads a share of its rate every tick.
  constexpr int kTickMs = 50;
  for (;;) {
    PrinterCondition condition;
    size_t rate, hold;
    bool hangUp;
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (stop_) break;
      // While held nothing is read, so the sender's data backs up in the small receive window; the
      // wait ends on Release, stop or after 50 ms.
      if (conn >= 0 && holdAfter_ > 0 && bytes.size() >= holdAfter_) {
        holding_ = true;
        cv_.wait_for(lock, std::chrono::milliseconds(50));
        continue;
      }
      // Settings are copied under the lock so the read below runs without it.
      condition = condition_;
      rate = readRate_;
      hold = holdAfter_;
      hangUp = hangUpAfterAnswer_;
    }
    pollfd p{conn >= 0 ? conn : listenFd_, POLLIN, 0};
    // The 50 ms poll keeps stop_ and the settings checked often.
    if (poll(&p, 1, 50) <= 0) continue;
    if (conn < 0) {
      // If accept4 fails, conn stays -1 and the next pass polls the listening socket again.
      conn = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      bytes.clear();
      queries = StatusQueries();
      continue;
    }
    size_t want = sizeof buf;
    // Example: rate 1000 reads up to 1000*50/1000 = 50 bytes, then sleeps 50 ms; rates under 20
    // still read 1 byte.
    if (rate > 0) want = std::max<size_t>(1, std::min(want, rate * kTickMs / 1000));
    // A printer that stops reading at a byte reads nothing past it, however
    // soon what follows (a status question) was sent.
    if (hold > bytes.size()) want = std::min(want, hold - bytes.size());
    const ssize_t n = read(conn, buf, want);
    if (n > 0) {
      std::string reply;
      // Take splits status queries out into reply and returns the rest as job bytes.
      bytes += queries.Take(buf, static_cast<size_t>(n), condition, &reply);
      if (!reply.empty()) send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
      if (rate > 0) usleep(kTickMs * 1000);
      // Only with hang-up on: after a reply on a connection that has sent no job bytes yet, fall
      // through and close it.
      if (!(hangUp && !reply.empty() && bytes.empty())) continue;
    } else if (n < 0 && errno == EINTR) {
      continue;
    }
    // The sender closed (or reset) the connection, or the printer hung up
    // after its answer: one job done, or a look. A connection that brought nothing at all (a sender stopped between
    // its connect and its first write) is neither.
    close(conn);
    conn = -1;
    // Rest() is added so bytes that queries had not yet returned count toward the job.
    bytes += queries.Rest();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (bytes.empty()) {
        if (queries.asked()) ++looks_;
      } else {
        done_.push_back(std::move(bytes));
      }
      bytes.clear();
    }
    cv_.notify_all();
  }
  if (conn >= 0) close(conn);
}

// Waits until at least count jobs are done or the timeout passes, and copies every finished job
// either way; returns whether count was reached.
bool LabelPrinter::WaitForJobs(size_t count, int timeoutMs, std::vector<std::string>* jobs) {
  std::unique_lock<std::mutex> lock(mu_);
  const bool got =
      cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done_.size() >= count; });
  *jobs = done_;
  return got;
}

// ---------------------------------------------------------------------------

PrivateCupsd::~PrivateCupsd() { Stop(); }

// Builds the scratch tree, config files and job-id start, then launches cupsd and waits for it to
// accept connections. Returns an empty string on success, otherwise what went wrong.
std::string PrivateCupsd::Start() {
  const std::string& root = tree_.path();
  if (root.empty()) return "no scratch directory";
  std::string error;
  if (!BuildServerBin(tree_.MakeDir("serverbin"), &error)) return error;
  for (const char* dir : {"conf", "spool/tmp", "cache", "state", "log"}) tree_.MakeDir(dir);
  // The port is only checked free here; cupsd binds it when it starts.
  port_ = FreePort();
  if (!port_) return "no free port";

  // Everything open to the local test user, nothing but 127.0.0.1 reachable.
  tree_.Write("conf/cupsd.conf",
              "Listen 127.0.0.1:" + std::to_string(port_) +
                  "\n"
                  "LogLevel debug\n"
                  "Browsing No\n"
                  "WebInterface No\n"
                  "DefaultPolicy open\n"
                  "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                  "<Policy open>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  // User and Group stay CUPS's defaults: cupsd refuses to run filters as
  // root, so the jobs run as the spooler's own user even when the test is
  // root, as they do in a real installation.
  tree_.Write("conf/cups-files.conf",
              "ServerRoot " + root + "/conf\n" + "ServerBin " + root + "/serverbin\n" +
                  "DataDir " KYV_CUPS_DATADIR "\n" + "RequestRoot " + root + "/spool\n" + "TempDir " + root +
                  "/spool/tmp\n" + "CacheDir " + root + "/cache\n" + "StateDir " + root + "/state\n" +
                  "AccessLog " + root + "/log/access_log\n" + "ErrorLog " + root + "/log/error_log\n" +
                  "PageLog " + root + "/log/page_log\n" + "Printcap " + root + "/state/printcap\n" +
                  "SystemGroup root\n");
  // Job ids well away from 1, so that the temporary PDF names of these jobs
  // differ from those of cupsfilter runs and of other tests.
  tree_.Write("cache/job.cache", "NextJobId " + std::to_string(20000 + getpid() % 10000) + "\n");

  const std::string conf = root + "/conf/cupsd.conf";
  const std::string files = root + "/conf/cups-files.conf";
  const std::string out = root + "/log/cupsd.out";
  // -f keeps cupsd in the foreground, so pid_ is the server itself and StopChild can end it.
  pid_ = StartServer({KYV_CUPSD, "-f", "-c", conf, "-s", files}, out);
  if (pid_ < 0) return "fork failed";
  // Probes every 100 ms, with a 500 ms connect timeout, until cupsd accepts an HTTP connection,
  // for up to 15 s.
  const std::string problem = WaitForServer(&pid_, "cupsd on port " + std::to_string(port_), out, 15000, [&] {
    http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 500, nullptr);
    if (http) httpClose(http);
    return http != nullptr;
  });
  // The error log is added only when cupsd ended at start; a running server that never answered
  // gets just the message.
  return problem.empty() || pid_ >= 0 ? problem : problem + ErrorLog();
}

void PrivateCupsd::Stop() { StopChild(&pid_); }

// -h goes first so every client talks to this server.
e2e::FilterResult PrivateCupsd::Client(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), {"-h", "127.0.0.1:" + std::to_string(port_)});
  return RunProgram(program, args);
}

// Asks this server for the queue's printer-make-and-model over IPP; empty when the connection
// fails or the attribute is absent.
std::string PrivateCupsd::MakeAndModel(const std::string& queue) {
  http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (!http) return "";
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  const std::string uri = "ipp://127.0.0.1:" + std::to_string(port_) + "/printers/" + queue;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "printer-make-and-model");
  ipp_t* response = cupsDoRequest(http, request, "/");
  std::string model;
  if (ipp_attribute_t* a = ippFindAttribute(response, "printer-make-and-model", IPP_TAG_TEXT))
    model = ippGetString(a, 0, nullptr);
  ippDelete(response);
  httpClose(http);
  return model;
}

std::string PrivateCupsd::AddDriverlessQueue(const std::string& queue, const std::string& uri, int timeoutMs) {
  const e2e::FilterResult r = Client(kLpadmin, {"-p", queue, "-v", uri, "-m", "everywhere", "-E"});
  if (r.exitStatus != 0) return "lpadmin: " + r.err;
  // The server makes the queue's PPD from the printer's answers after
  // lpadmin returned; a job sent before that has no filters and is aborted.
  const std::string ppd = tree_.path() + "/conf/ppd/" + queue + ".ppd";
  std::string model;
  // waited counts only the 100 ms sleeps, not the time MakeAndModel takes.
  for (int waited = 0; waited < timeoutMs; waited += 100) {
    model = MakeAndModel(queue);
    // Ready only once the PPD file is readable and the model reported is neither empty nor the raw
    // placeholder.
    if (access(ppd.c_str(), R_OK) == 0 && !model.empty() && model != "Local Raw Printer") return "";
    usleep(100 * 1000);
  }
  return "the queue's PPD was not made (make and model \"" + model + "\")";
}

// Example: "request id is lab-20017 (1 file(s))" gives 20017, the text between the first dash
// after the phrase and the next space; 14 is the phrase's length. 0 when any part is missing.
int PrivateCupsd::JobIdFromLp(const std::string& out) {
  const size_t at = out.find("request id is ");
  if (at == std::string::npos) return 0;
  const size_t dash = out.find('-', at);
  const size_t space = out.find(' ', at + 14);
  if (dash == std::string::npos || space == std::string::npos || dash > space) return 0;
  return std::atoi(out.substr(dash + 1, space - dash - 1).c_str());
}

// True only when the request succeeded and job-state came back; the other fields are set only when
// present and are otherwise left as passed in.
bool PrivateCupsd::GetJob(int id, JobInfo* info) {
  http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (!http) return false;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://127.0.0.1:" + std::to_string(port_) + "/jobs/" + std::to_string(id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  static const char* const kWanted[] = {"job-state", "job-printer-state-message", "job-media-sheets-completed",
                                        "job-impressions-completed"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, kWanted);
  ipp_t* response = cupsDoRequest(http, request, "/");
  bool ok = false;
  // Status codes up to IPP_STATUS_OK_CONFLICTING are the successful ones.
  if (response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING) {
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
      info->state = static_cast<ipp_jstate_t>(ippGetInteger(a, 0));
      ok = true;
    }
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT))
      info->message = ippGetString(a, 0, nullptr);
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-media-sheets-completed", IPP_TAG_INTEGER))
      info->sheets = ippGetInteger(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-impressions-completed", IPP_TAG_INTEGER))
      info->impressions = ippGetInteger(a, 0);
  }
  ippDelete(response);
  httpClose(http);
  return ok;
}

// States from IPP_JSTATE_CANCELED up (canceled, aborted, completed) are final. Returns the last
// state read even on timeout, so callers check info.state.
PrivateCupsd::JobInfo PrivateCupsd::WaitForJobEnd(int id, int timeoutMs) {
  JobInfo info;
  const long long deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    if (GetJob(id, &info) && info.state >= IPP_JSTATE_CANCELED) break;
    usleep(100 * 1000);
  }
  return info;
}

std::string PrivateCupsd::ErrorLog() const { return e2e::ReadFile(tree_.path() + "/log/error_log"); }

// ---------------------------------------------------------------------------

std::vector<std::string> TempJobFiles(int jobId) {
  std::vector<std::string> found;
  // Example: for job 2001, KYVQ_TEMP_CUPS_2001-1.pdf matches, but KYVQ_TEMP_CUPS_20012-1.pdf does
  // not, since a digit follows the prefix.
  const std::string prefix = "KYVQ_TEMP_CUPS_" + std::to_string(jobId);
  if (DIR* dir = opendir("/tmp")) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      // The job's PDF copies are <prefix>-...pdf, and any other file of the
      // job would continue with "." or "-"; other jobs' names continue with
      // a digit.
      if (name.compare(0, prefix.size(), prefix) == 0 &&
          (name.size() == prefix.size() || name[prefix.size()] == '.' || name[prefix.size()] == '-'))
        found.push_back("/tmp/" + name);
    }
    closedir(dir);
  }
  return found;
}

}  // namespace integration
}  // namespace kyv

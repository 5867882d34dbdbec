/*
 * Test harness that runs the printer application as a child server inside a private scratch tree
 * and drives it two ways: through its own command line (add, submit) and through IPP and HTTP
 * requests over plain loopback connections. Each request helper opens its own connection, sends
 * printer-uri and requesting-user-name to /ipp/print/<name>, and closes the connection before
 * returning. The port every request uses is chosen in Start, so Start must succeed first.
 * StartRequest and FinishRequest split one request so a test can pause partway through a document.
 * HangingUpPrinter is a fake socket printer that reads up to a byte limit and then resets the
 * connection.
 */
#include "app_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace kyv {
namespace apptest {

namespace {

using integration::NowMs;

// Plain IPv4 HTTP to loopback, blocking, with a 5000 ms timeout; callers treat a null result as
// "server unreachable".
http_t* Connect(int port) {
  return httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
}

}  // namespace

// An empty variable counts as unset, so the build-time default path is used.
std::string AppBinary() {
  const char* v = std::getenv("KYV_APP_BINARY");
  return v && *v ? v : KYV_APP_BINARY_DEFAULT;
}

// Stops the child server so a test that fails early leaves no server behind.
PrinterApp::~PrinterApp() { Stop(); }

// The client socket's folder: as root PAPPL would use /run, shared with a
// real service; this variable moves it into the private tree.
std::vector<std::pair<std::string, std::string>> PrinterApp::Env() const {
  // Under LeakSanitizer the leaks of PAPPL's main loop are not ours.
  return {{"SNAP_COMMON", tree_.path()},
          {"TMPDIR", tree_.path()},
          {"HOME", tree_.path()},
          {"LSAN_OPTIONS", "suppressions=" KYV_APP_LSAN_SUPP}};
}

// Returns "" once the server answers, otherwise a message saying why it could not start. The fixed
// options come first and extraOptions_ follow them, in order.
std::string PrinterApp::Start() {
  if (tree_.path().empty()) return "no scratch folder";
  port_ = integration::FreePort();
  if (!port_) return "no free port";
  const std::string root = tree_.path();
  const std::string out = root + "/server.out";
  std::vector<std::string> args = {AppBinary(),
                                         "server",
                                         "-o", "server-port=" + std::to_string(port_),
                                         "-o", "listen-hostname=localhost",
                                         "-o", "state-file=" + root + "/state/app.state",
                                         "-o", "spool-directory=" + root + "/spool",
                                         "-o", "log-file=" + root + "/app.log",
                                         "-o", "log-level=debug",
                                         "-o", "device-timeout=" + std::to_string(kDeviceTimeoutSeconds),
                                         "-o", "status-interval=" + std::to_string(kStatusIntervalSeconds)};
  for (const std::string& o : extraOptions_) {
    args.push_back("-o");
    args.push_back(o);
  }
  // A server that was killed leaves its socket behind: waiting for the
  // file would not wait for the new server.
  const std::string sock = root + "/" + std::filesystem::path(AppBinary()).filename().string() + ".sock";
  unlink(sock.c_str());
  pid_ = integration::StartServer(args, out, Env());
  if (pid_ < 0) return "fork failed";
  // Ready means both that the socket file exists and that an HTTP connection to the port succeeds;
  // the probe connection is closed at once. It waits up to 20000 ms.
  return integration::WaitForServer(&pid_, "the server on port " + std::to_string(port_), out, 20000, [&] {
    struct stat st;
    if (stat(sock.c_str(), &st) != 0) return false;
    http_t* http = Connect(port_);
    if (http) httpClose(http);
    return http != nullptr;
  });
}

void PrinterApp::Stop() { integration::StopChild(&pid_); }

// Unlike Stop, this gives the server no chance to shut down. Reaping it right away keeps it from
// lingering as a zombie, and pid_ = -1 marks that no server runs.
void PrinterApp::Kill() {
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// Returns the milliseconds from SIGTERM until the server exits, polling every 20 ms; for example,
// an exit seen on the third poll gives about 60. When the server is still alive after timeoutMs,
// it falls back to Stop and returns -1, as it also does when no server runs.
long long PrinterApp::Terminate(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const long long start = NowMs();
  kill(pid_, SIGTERM);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (NowMs() - start > timeoutMs) {
      Stop();
      return -1;
    }
    usleep(20 * 1000);
  }
  pid_ = -1;
  return NowMs() - start;
}

// Success includes every status up to successful-ok-conflicting-attributes, as in the other IPP
// helpers here.
bool PrinterApp::CancelJob(const std::string& printer, int id) {
  http_t* http = Connect(port_);
  if (!http) return false;
  ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(printer).c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t* response = cupsDoRequest(http, request, ("/ipp/print/" + printer).c_str());
  const bool ok = response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
  ippDelete(response);
  httpClose(http);
  return ok;
}

// A server that died stays a zombie until it is reaped: its state tells.
bool PrinterApp::Running() const {
  // pid_ <= 0 covers both a server never started and one already reaped by Kill or Terminate.
  if (pid_ <= 0) return false;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 6, "State:") == 0) return line.find('Z') == std::string::npos;
  return false;
}

long PrinterApp::PeakMemoryKiB() const {
  if (pid_ <= 0) return 0;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// PAPPL turns a full log into app.log.O and starts afresh.
std::string PrinterApp::Log() const {
  // The rotated file comes first, so the combined text stays in time order.
  return e2e::ReadFile(tree_.path() + "/app.log.O") + e2e::ReadFile(tree_.path() + "/app.log");
}

// Keeps the job's own log lines, minus the raster header dumps, plus the request and response
// lines of job operations. This gives a short trace to print when a test fails.
std::string PrinterApp::JobLog() const {
  std::istringstream log(Log());
  std::string out;
  for (std::string line; std::getline(log, line);)
    if ((line.find("[Job ") != std::string::npos && line.find("header.") == std::string::npos) ||
        line.find("-Job request:") != std::string::npos || line.find("Send-Document request:") != std::string::npos ||
        line.find("-Job response: IPP/") != std::string::npos)
      out += line + "\n";
  return out;
}

// Runs one subcommand of the application with the same environment as the server, so it finds the
// server's socket in the private tree. extraEnv entries are appended after the standard ones.
e2e::FilterResult PrinterApp::Run(std::vector<std::string> args, int timeoutMs,
                                  const std::vector<std::pair<std::string, std::string>>& extraEnv) {
  e2e::FilterJob job;
  job.program = AppBinary();
  job.args = std::move(args);
  job.env = Env();
  job.env.insert(job.env.end(), extraEnv.begin(), extraEnv.end());
  job.timeoutMs = timeoutMs;
  return e2e::RunFilter(job);
}

// Returns "" on success, otherwise the command's combined output and error text.
std::string PrinterApp::AddPrinter(const std::string& name, const std::string& deviceUri, const std::string& driver) {
  const e2e::FilterResult r = Run({"add", "-d", name, "-v", deviceUri, "-m", driver});
  return r.exitStatus == 0 ? "" : r.out + r.err;
}

// Returns the new job's id, or 0. On 0, lastRefusal_ records how long the command ran, how it
// ended and what it printed.
int PrinterApp::Submit(const std::string& printer, const std::string& file, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"submit", "-d", printer};
  for (const std::string& o : options) {
    args.push_back("-o");
    args.push_back(o);
  }
  args.push_back(file);
  const long long start = NowMs();
  const e2e::FilterResult r = Run(args);
  // "NAME-ID" on success.
  const size_t dash = r.out.rfind('-');
  const int id = r.exitStatus == 0 && dash != std::string::npos ? std::atoi(r.out.c_str() + dash + 1) : 0;
  if (id == 0) {
    lastRefusal_ = "submit " + std::string(r.timedOut ? "timed out" : "ended") + " after " +
                   std::to_string(NowMs() - start) + " ms, exit status " + std::to_string(r.exitStatus) +
                   ", signal " + std::to_string(r.termSignal) + ": " + r.out + r.err;
  }
  return id;
}

std::string PrinterApp::PrinterUri(const std::string& name) const {
  return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/" + name;
}

// Exact keyword match only, so no prefix or substring matches.
bool PrinterApp::JobInfo::HasReason(const std::string& r) const {
  for (const std::string& x : reasons)
    if (x == r) return true;
  return false;
}

// True only when the answer carries job-state. On any successful answer the reasons are replaced,
// but message keeps its previous value when the answer has none.
bool PrinterApp::GetJob(const std::string& printer, int id, JobInfo* info) {
  http_t* http = Connect(port_);
  if (!http) return false;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(printer).c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t* response = cupsDoRequest(http, request, ("/ipp/print/" + printer).c_str());
  bool ok = false;
  if (response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING) {
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
      info->state = static_cast<ipp_jstate_t>(ippGetInteger(a, 0));
      ok = true;
    }
    info->reasons.clear();
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD))
      for (int i = 0; i < ippGetCount(a); ++i) info->reasons.push_back(ippGetString(a, i, nullptr));
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT))
      info->message = ippGetString(a, 0, nullptr);
  }
  ippDelete(response);
  httpClose(http);
  return ok;
}

// Polls every 100 ms until the job is canceled, aborted or completed, which are the enum values at
// or above canceled. On timeout it returns the last state seen, which may still be pending or
// processing.
PrinterApp::JobInfo PrinterApp::WaitForJobEnd(const std::string& printer, int id, int timeoutMs) {
  JobInfo info;
  const long long deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    if (GetJob(printer, id, &info) && info.state >= IPP_JSTATE_CANCELED) break;
    usleep(100 * 1000);
  }
  return info;
}

bool PrinterApp::SetPrinterAttributes(const std::string& printer, const std::function<void(ipp_t*)>& fill) {
  return Operation(printer, IPP_OP_SET_PRINTER_ATTRIBUTES, fill);
}

// Sends the whole document in one Print-Job and returns the job id, or 0 with lastRefusal_ set.
// *status receives the IPP status, or internal-error when no answer could be read.
int PrinterApp::PrintJob(const std::string& printer, const std::string& document, const std::string& format,
                         const std::function<void(ipp_t*)>& fill, ipp_status_t* status) {
  http_t* http = Connect(port_);
  if (!http) {
    lastRefusal_ = "no connection to port " + std::to_string(port_) + ": " + cupsLastErrorString();
    return 0;
  }
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(printer).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format.c_str());
  if (fill) fill(request);
  const std::string resource = "/ipp/print/" + printer;
  // The server may answer while the last bytes are still being written;
  // libcups then returns the answer's HTTP status (200) from the write, and
  // the answer is still there to be read.
  const http_status_t sent = cupsSendRequest(http, request, resource.c_str(), ippLength(request) + document.size());
  const http_status_t written =
      sent == HTTP_STATUS_CONTINUE ? cupsWriteRequestData(http, document.data(), document.size()) : sent;
  ipp_t* response = nullptr;
  if (written == HTTP_STATUS_CONTINUE || written == HTTP_STATUS_OK) response = cupsGetResponse(http, resource.c_str());
  ippDelete(request);
  const ipp_status_t got = response ? ippGetStatusCode(response) : IPP_STATUS_ERROR_INTERNAL;
  if (status) *status = got;
  const int id = got <= IPP_STATUS_OK_CONFLICTING ? ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0) : 0;
  if (id == 0) {
    // Each step's HTTP status and the connection's error tell a refusal by
    // the server from an answer that never arrived.
    lastRefusal_ = std::string(ippErrorString(got)) + ": " + cupsLastErrorString() + " (request HTTP " +
                   std::to_string(sent) + ", document HTTP " + std::to_string(written) + ", answer HTTP " +
                   std::to_string(httpGetStatus(http)) + ", connection error " + std::strerror(httpError(http)) + ")";
  }
  ippDelete(response);
  httpClose(http);
  return id;
}

// Sends the request and only the first `bytes` of the document, yet declares the full length, so
// the server waits for the rest. It returns the open connection for FinishRequest, or null when
// either write failed. A jobId of 0 leaves out job-id, and Send-Document is always marked as the
// last document.
http_t* PrinterApp::StartRequest(const std::string& printer, ipp_op_t op, int jobId, const char* format,
                                 const std::string& document, size_t bytes) const {
  http_t* http = Connect(port_);
  if (!http) return nullptr;
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(printer).c_str());
  if (jobId) ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  if (format) ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
  if (op == IPP_OP_SEND_DOCUMENT) ippAddBoolean(request, IPP_TAG_OPERATION, "last-document", 1);
  const std::string resource = "/ipp/print/" + printer;
  bool sent = cupsSendRequest(http, request, resource.c_str(), ippLength(request) + document.size()) ==
              HTTP_STATUS_CONTINUE;
  if (sent && bytes) sent = cupsWriteRequestData(http, document.data(), bytes) == HTTP_STATUS_CONTINUE;
  // Pushes the partial document out now, so the server has it before the test goes on to its next
  // step.
  httpFlushWrite(http);
  ippDelete(request);
  if (sent) return http;
  httpClose(http);
  return nullptr;
}

// Writes the document from `from` to its end, reads the answer and always closes the connection. A
// null connection yields internal-error and id 0 without any I/O.
std::pair<ipp_status_t, int> PrinterApp::FinishRequest(http_t* http, const std::string& document, size_t from) {
  if (!http) return {IPP_STATUS_ERROR_INTERNAL, 0};
  if (from < document.size()) cupsWriteRequestData(http, document.data() + from, document.size() - from);
  ipp_t* response = cupsGetResponse(http, "/ipp/print");
  const ipp_status_t status = response ? ippGetStatusCode(response) : IPP_STATUS_ERROR_INTERNAL;
  const int id = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
  ippDelete(response);
  httpClose(http);
  return {status, id};
}

// With bytes = 0 and from = 0, the header goes first and then the whole document: one complete
// request.
std::pair<ipp_status_t, int> PrinterApp::Request(const std::string& printer, ipp_op_t op, int jobId,
                                                 const char* format, const std::string& document) const {
  return FinishRequest(StartRequest(printer, op, jobId, format, document, 0), document, 0);
}

// Asks only for the job-id of not-completed jobs. The result is empty when there is no connection
// or no answer.
std::vector<int> PrinterApp::UnfinishedJobs(const std::string& printer) const {
  std::vector<int> ids;
  http_t* http = Connect(port_);
  if (!http) return ids;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(printer).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
  ipp_t* response = cupsDoRequest(http, request, ("/ipp/print/" + printer).c_str());
  for (ipp_attribute_t* a = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER); a;
       a = ippFindNextAttribute(response, "job-id", IPP_TAG_INTEGER))
    ids.push_back(ippGetInteger(a, 0));
  ippDelete(response);
  httpClose(http);
  return ids;
}

// Unlike SetPrinterAttributes, this returns the status itself so a test can check the kind of
// refusal. Because fill is called unconditionally, it must not be empty.
ipp_status_t PrinterApp::SetPrinterAttributesStatus(const std::string& printer,
                                                    const std::function<void(ipp_t*)>& fill) {
  http_t* http = Connect(port_);
  if (!http) return IPP_STATUS_ERROR_INTERNAL;
  ipp_t* request = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(printer).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  // The separator starts a new attribute group, so the attributes from fill are not placed in the
  // operation group.
  ippAddSeparator(request);
  fill(request);
  ipp_t* response = cupsDoRequest(http, request, ("/ipp/print/" + printer).c_str());
  const ipp_status_t got = response ? ippGetStatusCode(response) : IPP_STATUS_ERROR_INTERNAL;
  ippDelete(response);
  httpClose(http);
  return got;
}

bool PrinterApp::IdentifyPrinter(const std::string& printer) {
  return Operation(printer, IPP_OP_IDENTIFY_PRINTER, nullptr);
}

// The separator is added only when fill is given, so IdentifyPrinter sends just the operation
// attributes.
bool PrinterApp::Operation(const std::string& printer, ipp_op_t op, const std::function<void(ipp_t*)>& fill) {
  http_t* http = Connect(port_);
  if (!http) return false;
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(printer).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  if (fill) {
    ippAddSeparator(request);
    fill(request);
  }
  ipp_t* response = cupsDoRequest(http, request, ("/ipp/print/" + printer).c_str());
  const bool ok = response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
  ippDelete(response);
  httpClose(http);
  return ok;
}

// Sends a GET when form is empty, otherwise a POST of the URL-encoded form. Returns the body only
// for a 200 answer, otherwise "".
std::string PrinterApp::WebPage(const std::string& path, const std::string& form) {
  http_t* http = Connect(port_);
  if (!http) return "";
  httpClearFields(http);
  bool sent;
  if (form.empty()) {
    sent = httpGet(http, path.c_str()) == 0;
  } else {
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/x-www-form-urlencoded");
    httpSetLength(http, form.size());
    sent = httpPost(http, path.c_str()) == 0 && httpWrite2(http, form.data(), form.size()) == static_cast<ssize_t>(form.size());
  }
  std::string body;
  http_status_t status = HTTP_STATUS_ERROR;
  if (sent) {
    // Skips interim 100 Continue answers until the final status arrives.
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
  }
  if (status == HTTP_STATUS_OK) {
    char buffer[8192];
    for (ssize_t n; (n = httpRead2(http, buffer, sizeof buffer)) > 0;) body.append(buffer, static_cast<size_t>(n));
  }
  httpClose(http);
  return body;
}

// The caller owns the result and frees it with ippDelete. The result is null for no connection, no
// answer or an error status; the response stays valid after the connection is closed.
ipp_t* PrinterApp::GetPrinterAttributes(const std::string& printer) {
  http_t* http = Connect(port_);
  if (!http) return nullptr;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(printer).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t* response = cupsDoRequest(http, request, ("/ipp/print/" + printer).c_str());
  httpClose(http);
  if (response && ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
    ippDelete(response);
    return nullptr;
  }
  return response;
}

// Listens on an ephemeral loopback port; binding to port 0 lets getsockname report the port
// chosen. A single thread serves connections one after another.
HangingUpPrinter::HangingUpPrinter(size_t limit, bool keepOpen) : limit_(limit), keepOpen_(keepOpen) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A small window makes a printer that stops reading felt at once.
  const int rcvbuf = 4096;
  // The buffer is set before bind and listen, so accepted connections inherit the small window.
  if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || listen(fd_, 8) != 0)
    return;
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms poll lets the thread notice stop_ without blocking in accept.
      if (poll(&p, 1, 50) <= 0) continue;
      const int conn = accept(fd_, nullptr, nullptr);
      if (conn < 0) continue;
      ++connections_;
      size_t got = 0;
      char buf[4096];
      while (got < limit_) {
        // Each read takes the smaller of the buffer and what remains of the limit: a limit of
        // 10000 reads 4096, 4096, then 1808.
        const ssize_t n = recv(conn, buf, sizeof buf < limit_ - got ? sizeof buf : limit_ - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      while (keepOpen_ && !stop_) usleep(20 * 1000);
      // Unread data makes the close a reset, which the sender sees at once.
      linger off{1, 0};
      setsockopt(conn, SOL_SOCKET, SO_LINGER, &off, sizeof off);
      close(conn);
    }
  });
}

// The thread is joined before the listening socket is closed, so the thread never polls a closed
// descriptor. The join waits at most one 50 ms poll or one 20 ms sleep.
HangingUpPrinter::~HangingUpPrinter() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

}  // namespace apptest
}  // namespace kyv

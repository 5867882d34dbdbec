// The printer application under test: a server of its own (state, spool,
// client socket and log in a private folder, IPP on a free port of the
// loopback), its client subcommands, IPP requests to it, and a printer on a
// socket that takes a few bytes and then hangs up.
#pragma once

#include <cups/cups.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cups_harness.h"

namespace kyv {
namespace apptest {

class PrinterApp {
 public:
  PrinterApp() = default;
  ~PrinterApp();
  PrinterApp(const PrinterApp&) = delete;
  PrinterApp& operator=(const PrinterApp&) = delete;

  // A server option ("name=value") for the next Start.
  void AddServerOption(const std::string& option) { extraOptions_.push_back(option); }
  // Empty on success, else what went wrong.
  std::string Start();
  void Stop();
  // Ends the server at once, as a crash or a power cut would.
  void Kill();
  // SIGTERM, then waits up to `timeoutMs` for the server to end: the
  // milliseconds it took, or -1 when it did not end (it is killed then).
  // Start() runs it again on the same state and spool.
  long long Terminate(int timeoutMs);
  int port() const { return port_; }
  int pid() const { return pid_; }
  const std::string& root() const { return tree_.path(); }
  // True while the server process runs.
  bool Running() const;
  // The server's peak resident memory so far, in KiB (0 when unknown).
  long PeakMemoryKiB() const;
  std::string Log() const;
  // The log's lines about jobs, their requests and the server's answers,
  // for a failing test's output.
  std::string JobLog() const;

  // A client subcommand (add, submit, jobs, ...) of the running server,
  // with variables added to its environment.
  e2e::FilterResult Run(std::vector<std::string> args, int timeoutMs = 60000,
                        const std::vector<std::pair<std::string, std::string>>& extraEnv = {});
  // `add` of a printer with a driver; empty on success.
  std::string AddPrinter(const std::string& name, const std::string& deviceUri, const std::string& driver);
  // `submit` of a file with options; the job id, 0 when refused.
  int Submit(const std::string& printer, const std::string& file, const std::vector<std::string>& options = {});
  std::string PrinterUri(const std::string& name) const;

  struct JobInfo {
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    std::vector<std::string> reasons;
    std::string message;
    bool HasReason(const std::string& r) const;
  };
  bool GetJob(const std::string& printer, int id, JobInfo* info);
  JobInfo WaitForJobEnd(const std::string& printer, int id, int timeoutMs);
  // Cancel-Job; true when the server accepted it.
  bool CancelJob(const std::string& printer, int id);
  // Set-Printer-Attributes with the attributes `fill` adds to the printer
  // group; true when the server accepted them.
  bool SetPrinterAttributes(const std::string& printer, const std::function<void(ipp_t*)>& fill);
  // Print-Job of `document` as `format`, with the job attributes `fill`
  // adds; the job id, 0 when refused (*status says how).
  int PrintJob(const std::string& printer, const std::string& document, const std::string& format,
               const std::function<void(ipp_t*)>& fill = nullptr, ipp_status_t* status = nullptr);
  // A job operation (Print-Job, Create-Job, Send-Document as the last
  // document, Release-Job, ...) on a connection of its own, for job `jobId`
  // when it is not 0, with a document of `format` when it is not null: the
  // request and the first `bytes` of `document` sent, the rest left to
  // FinishRequest. Null when the server did not take them.
  http_t* StartRequest(const std::string& printer, ipp_op_t op, int jobId, const char* format,
                       const std::string& document, size_t bytes) const;
  // The rest of a started request's document from `from`, then its answer:
  // the status and the job id it names. Closes the connection.
  static std::pair<ipp_status_t, int> FinishRequest(http_t* http, const std::string& document, size_t from);
  // Both at once.
  std::pair<ipp_status_t, int> Request(const std::string& printer, ipp_op_t op, int jobId, const char* format = nullptr,
                                       const std::string& document = "") const;
  // The ids of the printer's unfinished jobs, as Get-Jobs lists them.
  std::vector<int> UnfinishedJobs(const std::string& printer) const;
  // Why the last Print-Job or Submit got no job id, for a test's failure
  // message.
  const std::string& lastRefusal() const { return lastRefusal_; }
  // The IPP status of Set-Printer-Attributes.
  ipp_status_t SetPrinterAttributesStatus(const std::string& printer, const std::function<void(ipp_t*)>& fill);
  // Identify-Printer with the printer's default action; true when accepted.
  bool IdentifyPrinter(const std::string& printer);
  // A page of the web interface, fetched, or posted with a form's encoded
  // fields when `form` is not empty; its text, empty unless it answered OK.
  std::string WebPage(const std::string& path, const std::string& form = "");
  // Get-Printer-Attributes; the caller owns the response (null on failure).
  ipp_t* GetPrinterAttributes(const std::string& printer);

 private:
  std::vector<std::pair<std::string, std::string>> Env() const;
  // An operation on the printer, with the printer-group attributes `fill`
  // adds (none when empty); true when the server accepted it.
  bool Operation(const std::string& printer, ipp_op_t op, const std::function<void(ipp_t*)>& fill);
  integration::TempTree tree_;
  std::vector<std::string> extraOptions_;
  int port_ = 0;
  int pid_ = -1;
  std::string lastRefusal_;
};

// A printer on socket://127.0.0.1:port that takes `limit` bytes of every
// connection and then closes it, as a printer that went away, or with
// `keepOpen` stops reading and holds the connection, as a printer that
// stopped taking data.
class HangingUpPrinter {
 public:
  explicit HangingUpPrinter(size_t limit, bool keepOpen = false);
  ~HangingUpPrinter();
  int port() const { return port_; }
  size_t connections() const { return connections_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  size_t limit_;
  bool keepOpen_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> connections_{0};
  std::thread thread_;
};

// How long the servers under test let a printer take no data.
constexpr int kDeviceTimeoutSeconds = 3;
// How often the servers under test ask an idle printer for its state.
constexpr int kStatusIntervalSeconds = 1;

// The app's executable under test.
std::string AppBinary();

}  // namespace apptest
}  // namespace kyv

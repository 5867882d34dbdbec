// What the integration tests need around real CUPS: scratch trees, a private
// server-bin tree holding CUPS's own programs and ours, a private cupsd on a
// free port of 127.0.0.1, and a socket that plays the network label printer.
// Nothing here reads or writes the system's CUPS configuration.
#pragma once

#include <sys/types.h>

#include <cups/ipp.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filter_runner.h"
#include "printer_status_answers.h"

namespace kyv {
namespace integration {

// A directory under /tmp removed with everything in it. The spooler's user
// must be able to reach the programs and spool folders inside, so it is
// world-searchable.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file (relative name, folders created) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes);
  std::string MakeDir(const std::string& name);

 private:
  std::string path_;
};

// <dir>/{backend,daemon,filter,...}: links to CUPS's own programs, with
// copies of rastertokyvcp and kyvpdfstage added to filter/. CUPS runs only
// programs from such a tree, checking owner and mode; a copy also spares the
// spooler's user from having to reach the build tree.
bool BuildServerBin(const std::string& dir, std::string* error);

// Runs a program with arguments (absolute path), as e2e::RunFilter does.
e2e::FilterResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& input = "", int timeoutMs = 60000);

// cupsfilter through the whole chain of the 203 dpi printer description,
// as the scheduler builds it, with the programs of a private server-bin:
// nothing is installed system-wide.
class CupsfilterChain {
 public:
  // Empty when the server-bin and its configuration are ready, else why not.
  std::string Prepare();
  // Writes a file (a job's PDF) into the chain's scratch tree; its path.
  std::string Write(const std::string& name, const std::string& bytes) { return tree_.Write(name, bytes); }
  // The arguments of one run: the options as "-o" arguments, `extra`
  // arguments (for example "-n", "2") before the file.
  std::vector<std::string> Args(const std::string& file, const std::vector<std::string>& options,
                                const std::vector<std::string>& extra = {}) const;
  e2e::FilterResult Run(const std::string& file, const std::vector<std::string>& options,
                        const std::vector<std::string>& extra = {}) const;

 private:
  TempTree tree_;
  std::string conf_;
};

// A label printer reachable as socket://127.0.0.1:port. Every connection is
// one job; its bytes are kept in order of arrival. It answers the status
// queries ~HQES and ~HS as a printer does, with the condition set for it;
// the queries are no part of a job, and a connection that brought nothing
// else is a look at the printer, not a job (nor is one that brought nothing).
class LabelPrinter {
 public:
  LabelPrinter();
  ~LabelPrinter();
  int port() const { return port_; }
  // Stops reading a connection once it brought this many bytes, so that the
  // sender blocks, until Release().
  void HoldAfter(size_t bytes);
  void Release();
  bool Holding();
  // Waits until `count` connections were closed by the sender; their bytes.
  bool WaitForJobs(size_t count, int timeoutMs, std::vector<std::string>* jobs);
  // What the printer reports from now on.
  void SetCondition(const PrinterCondition& condition);
  // Reads at about this many bytes a second, as a printer that prints as
  // it receives; 0 reads as fast as data comes.
  void SetReadRate(size_t bytesPerSecond);
  // Closes a connection once it has answered a status question that came
  // before any job data, as a printer that drops idle connections soon.
  void SetHangUpAfterAnswer(bool on);
  // Connections that only asked for the printer's status.
  size_t Looks();

 private:
  void Serve();
  int listenFd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> done_;
  size_t holdAfter_ = 0;
  bool holding_ = false;
  bool stop_ = false;
  PrinterCondition condition_;
  size_t readRate_ = 0;
  bool hangUpAfterAnswer_ = false;
  size_t looks_ = 0;
};

// Milliseconds of a monotonic clock, for the harnesses' deadlines.
long long NowMs();

// Starts a server the test needs (args[0] an absolute path), its standard
// output and error in the file `out`, with variables added to its
// environment; it goes with the test process however that ends. Its pid,
// or -1 when it could not be started.
pid_t StartServer(std::vector<std::string> args, const std::string& out,
                  const std::vector<std::pair<std::string, std::string>>& env = {});

// Polls until `answers` says the server answers: "" then, else why not. A
// server that ended is reaped (*pid is -1) and its output is in the answer.
std::string WaitForServer(pid_t* pid, const std::string& name, const std::string& out, int timeoutMs,
                          const std::function<bool()>& answers);

// Asks a server the test started to stop (SIGTERM), kills it when it has not
// ended within ten seconds, reaps it and sets *pid to -1.
void StopChild(pid_t* pid);

// A cupsd of its own: configuration, spool, cache, state and logs under a
// TempTree, listening on 127.0.0.1 only, run in the foreground as a child of
// the test and stopped by it.
class PrivateCupsd {
 public:
  PrivateCupsd() = default;
  ~PrivateCupsd();
  // Empty on success, else what went wrong.
  std::string Start();
  void Stop();
  int port() const { return port_; }
  const std::string& root() const { return tree_.path(); }

  // A CUPS client program (lp, lpadmin, cancel) talking to this server.
  e2e::FilterResult Client(const std::string& program, std::vector<std::string> args);
  // A driverless queue for an IPP printer, ready for jobs: empty on success,
  // else what went wrong.
  std::string AddDriverlessQueue(const std::string& queue, const std::string& uri, int timeoutMs);
  // lp's request id answer "request id is Q-7 (1 file(s))" -> 7; 0 if absent.
  static int JobIdFromLp(const std::string& out);

  struct JobInfo {
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    std::string message;  // job-printer-state-message
    int sheets = 0;       // job-media-sheets-completed
    int impressions = 0;  // job-impressions-completed
  };
  bool GetJob(int id, JobInfo* info);
  // Polls until the job reached a final state (or the time is up).
  JobInfo WaitForJobEnd(int id, int timeoutMs);
  std::string ErrorLog() const;

 private:
  std::string MakeAndModel(const std::string& queue);

  TempTree tree_;
  int port_ = 0;
  int pid_ = -1;
};

// Paths of the programs under test and of the CUPS programs.
std::string StageBinary();
extern const char* const kCupsfilter;
extern const char* const kLp;
extern const char* const kLpadmin;
extern const char* const kCancel;

// Names under /tmp that the job's temporary PDF files use and that exist now.
std::vector<std::string> TempJobFiles(int jobId);

// A free TCP port of 127.0.0.1 at the time of the call.
int FreePort();

}  // namespace integration
}  // namespace kyv

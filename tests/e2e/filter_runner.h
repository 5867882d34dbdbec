// Runs the real rastertokyvcp binary the way the spooler does: argv, the PPD
// environment variable, the raster on standard input or in a file. Captures
// standard output as bytes, standard error and the exit status.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kyv {
namespace e2e {

struct FilterJob {
  // argv[1..]: job-id user title copies options [file]
  std::vector<std::string> args = {"42", "user", "title", "1", ""};
  std::string ppd;  // value of PPD; empty leaves it unset
  std::string input;  // written to standard input
  std::vector<std::pair<std::string, std::string>> env;  // extra variables
  int timeoutMs = 30000;
  // When >= 0, standard input stays open after `input` and SIGTERM is sent
  // this many milliseconds after the input was written; then input closes.
  int sigtermAfterMs = -1;
  // Another program run the same way (absolute path); empty runs the filter.
  std::string program;
};

struct FilterResult {
  std::string out;  // standard output, byte for byte
  std::string err;
  int exitStatus = -1;  // -1 unless the process exited normally
  int termSignal = 0;   // signal that ended it, if any
  bool timedOut = false;
};

FilterResult RunFilter(const FilterJob& job);

// Paths of the build under test: the filter binary and the PPD per printer
// resolution (203, 300, 600).
std::string FilterBinary();
std::string PpdPath(int dpi);

// Where a filter that this process starts looks for the copy of job jobId's
// PDF that the PDF stage would have left (the job has no scheduler options).
std::string JobPdfCopyFor(const std::string& jobId);

// A whole file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// The filter's debug log, at a fixed path under /tmp. Every test process has
// a /tmp of its own (tests/common/private_tmp.h), shared by the filters it
// runs: this is the log of the test's last run, and files a test places in
// or finds under /tmp are those its filter runs see.
std::string ReadJobLog();
constexpr const char* kJobLogPath = "/tmp/zaviv.log";

// A scratch file removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes = "");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace e2e
}  // namespace kyv

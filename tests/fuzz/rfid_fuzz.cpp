// The job title's RFID syntax and the gate in front of every page. For any
// title: the gate passes exactly the titles the checker passes, writes the
// checker's record and nothing else, and a record it writes always counts
// its own bytes right.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rfid/parse_job_name.h"
#include "rfid/rfid_gate.h"

namespace {

// Bytes written to a memory stream by one call.
struct Capture {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* file = open_memstream(&text, &size);
  ~Capture() {
    if (file) std::fclose(file);
    std::free(text);
  }
  std::string Take() {
    std::fflush(file);
    return std::string(text ? text : "", size);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A title reaches the filter as a C string.
  const std::string title(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));

  ParseJobName job(title.c_str());
  job.Parse();
  (void)job.IsRfid();
  (void)job.SaveArea();
  (void)job.DataType();
  const RfidVerdict verdict = CheckRfid(ParseJobName(title.c_str()));

  Capture out, err;
  if (!out.file || !err.file) std::abort();
  const bool printed = HandleRfid(title.c_str(), out.file, err.file);
  const std::string record = out.Take();
  const std::string message = err.Take();

  const bool passes = verdict == RfidVerdict::kNotRfid || verdict == RfidVerdict::kValid;
  if (printed != passes) std::abort();
  if (passes == !message.empty()) std::abort();
  if (!passes && message.compare(0, 7, "ERROR: ") != 0) std::abort();
  if (verdict != RfidVerdict::kValid) {
    if (!record.empty()) std::abort();
    return 0;
  }
  const ParseJobName checked(title.c_str());
  const std::vector<uint8_t> cmd = ParseJobName::GetRfidCmd(checked);
  if (record != std::string(cmd.begin(), cmd.end())) std::abort();
  // FF len 60 area type FF len FF 01 data: both lengths count what follows.
  if (cmd.size() < 10 || cmd.size() > 9 + kMaxRfidData) std::abort();
  if (cmd[1] != cmd.size() - 3 || cmd[6] != cmd.size() - 8) std::abort();
  return 0;
}

#include "rfid/rfid_gate.h"

#include <vector>

#include "rfid/parse_job_name.h"

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The printer's format and control command prefixes. The record's data
// reaches the printer inside its command stream, so either would start a
// command of the title's choosing there (a settings reset, a format).
bool IsCommandPrefix(unsigned char c) { return c == '^' || c == '~'; }

// Not isxdigit: the answer must not depend on the process locale.
bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Indexed by RfidVerdict; empty for the verdicts that print.
const char* const kRefusal[] = {
    "",
    "",
    "ERROR: RFID job title refused: the save area must be 01\n",
    "ERROR: RFID job title refused: the data type must be 1 or 2\n",
    "ERROR: RFID job title refused: it carries no data\n",
    "ERROR: RFID job title refused: the data holds control characters\n",
    "ERROR: RFID job title refused: the data holds the printer's command characters ^ or ~\n",
    "ERROR: RFID job title refused: data type 2 takes hexadecimal digits only\n",
    "ERROR: RFID job title refused: the data is longer than 249 bytes\n",
};

}  // namespace

RfidVerdict CheckRfid(const ParseJobName& job) {
  if (!job.IsRfid()) return RfidVerdict::kNotRfid;
  if (job.SaveArea() != 1) return RfidVerdict::kBadArea;
  const int type = job.DataType();
  if (type == 3) return RfidVerdict::kBadType;
  const std::string data = job.DataAscii();
  if (data.empty()) return RfidVerdict::kNoData;
  for (unsigned char c : data) {
    if (IsControl(c)) return RfidVerdict::kControlByte;
  }
  for (unsigned char c : data) {
    if (IsCommandPrefix(c)) return RfidVerdict::kCommandChar;
  }
  if (type == 2) {
    for (unsigned char c : data) {
      if (!IsHexDigit(c)) return RfidVerdict::kNotHex;
    }
  }
  if (data.size() > kMaxRfidData) return RfidVerdict::kTooLong;
  return RfidVerdict::kValid;
}

bool HandleRfid(const char* jobTitle, std::FILE* out, std::FILE* err) {
  const ParseJobName job(jobTitle);
  const RfidVerdict verdict = CheckRfid(job);
  if (verdict == RfidVerdict::kNotRfid) return true;
  if (verdict != RfidVerdict::kValid) {
    std::fputs(kRefusal[static_cast<int>(verdict)], err);
    return false;
  }
  const std::vector<uint8_t> record = ParseJobName::GetRfidCmd(job);
  // A page printed without its tag data would be a wrong label, not a lesser one.
  if (std::fwrite(record.data(), 1, record.size(), out) != record.size()) {
    std::fputs("ERROR: Unable to write the RFID record\n", err);
    return false;
  }
  return true;
}

bool HandleRfid(const char* jobTitle) { return HandleRfid(jobTitle, stdout, stderr); }

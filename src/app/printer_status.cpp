// A printer's answer is read as untrusted input: it comes over a connection
// that may carry anything (a stale answer, a job's echo, noise on a serial
// line), so only bytes framed and formed as the printer's manual shows them
// count; anything else makes the whole reply unknown, never a guess.
#include "app/printer_status.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/now_ms.h"

const char kStatusQuery[] = "~HQES\r\n~HS\r\n";
const size_t kStatusQueryLength = sizeof kStatusQuery - 1;

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
// An ~HQES answer is about 110 bytes, the three ~HS strings about 100; far
// more is not an answer.
constexpr size_t kMaxBlock = 256;
constexpr size_t kMaxReply = 1024;
// ~HS sends three strings, with at least these many fields each.
constexpr size_t kHostFields[] = {12, 11, 1};
constexpr int kHostStrings = 3;

// One row per flag: the error and warning flags of ~HQES (and those ~HS
// reports, translated into the same bits), what IPP calls them, and how
// people call them. A mask of several bits names flags that are states of
// sensors rather than conditions: known, and reported as nothing.
struct Condition {
  bool error;  // an error flag, else a warning
  uint64_t mask;
  pappl_preason_t reason;
  const char* text;
};

const Condition kConditions[] = {
    {true, zpl_flags::kMediaOut, PAPPL_PREASON_MEDIA_EMPTY, "out of labels"},
    {true, zpl_flags::kRibbonOut, PAPPL_PREASON_MARKER_SUPPLY_EMPTY, "out of ribbon"},
    {true, zpl_flags::kHeadOpen, PAPPL_PREASON_COVER_OPEN, "print head open"},
    {true, 0x8, PAPPL_PREASON_OTHER, "cutter fault"},
    {true, zpl_flags::kHeadTooHot, PAPPL_PREASON_OTHER, "print head too hot"},
    {true, 0x20, PAPPL_PREASON_OTHER, "motor too hot"},
    {true, 0x40, PAPPL_PREASON_OTHER, "bad print head element"},
    {true, 0x80, PAPPL_PREASON_OTHER, "print head not detected"},
    {true, 0x100, PAPPL_PREASON_OTHER, "invalid firmware configuration"},
    {true, 0x200, PAPPL_PREASON_OTHER, "print head thermistor open"},
    {true, 0x1000, PAPPL_PREASON_MEDIA_JAM, "label jam while retracting"},
    {true, 0x2000, PAPPL_PREASON_OTHER, "presenter not running"},
    {true, 0x4000, PAPPL_PREASON_MEDIA_JAM, "label feed error"},
    {true, 0x8000, PAPPL_PREASON_MEDIA_JAM, "label path not cleared"},
    {true, zpl_flags::kPaused, PAPPL_PREASON_OTHER, "paused at the printer"},
    {true, 0x20000, PAPPL_PREASON_OTHER, "retract timed out"},
    {true, 0x40000, PAPPL_PREASON_OTHER, "black mark calibration error"},
    {true, 0x80000, PAPPL_PREASON_OTHER, "black mark not found"},
    {false, 0x1, PAPPL_PREASON_OTHER, "labels need calibrating"},
    {false, 0x2, PAPPL_PREASON_OTHER, "print head needs cleaning"},
    {false, 0x4, PAPPL_PREASON_OTHER, "print head needs replacing"},
    {false, zpl_flags::kMediaLow, PAPPL_PREASON_MEDIA_LOW, "labels low"},
    {false, 0xff0, PAPPL_PREASON_NONE, nullptr},  // paper path sensors of kiosk printers
};

uint64_t KnownMask(bool error) {
  uint64_t mask = 0;
  for (const Condition& c : kConditions)
    if (c.error == error) mask |= c.mask;
  return mask;
}

pappl_preason_t AllReasons() {
  pappl_preason_t all = PAPPL_PREASON_OTHER;  // for flags not in the table
  for (const Condition& c : kConditions) all |= c.reason;
  return all;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<std::string_view> Split(std::string_view text, bool (*separator)(char)) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !separator(text[i])) ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  return parts;
}

bool SameWord(std::string_view a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

bool HexGroup(std::string_view text, uint32_t* value) {
  if (text.size() != 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v << 4 | static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                  : std::toupper(c) - 'A' + 10);
  }
  *value = v;
  return true;
}

// "ERRORS: 1 00000000 00000005": whether any is set, then group 2 and
// group 1. A flag that disagrees with the groups is not a printer's.
bool FlagGroups(const std::vector<std::string_view>& tokens, const char* label, uint64_t* flags) {
  for (size_t i = 0; i + 3 < tokens.size(); ++i) {
    if (!SameWord(tokens[i], label)) continue;
    uint32_t group2 = 0, group1 = 0;
    const std::string_view any = tokens[i + 1];
    if (any.size() != 1 || (any[0] != '0' && any[0] != '1')) return false;
    if (!HexGroup(tokens[i + 2], &group2) || !HexGroup(tokens[i + 3], &group1)) return false;
    *flags = static_cast<uint64_t>(group2) << 32 | group1;
    return (*flags != 0) == (any[0] == '1');
  }
  return false;
}

bool IsErrorStatus(std::string_view block) {
  for (std::string_view token : Split(block, IsSpace))
    if (SameWord(token, "ERRORS:")) return true;
  return false;
}

bool ParseErrorStatus(std::string_view block, PrinterStatus* status) {
  const std::vector<std::string_view> tokens = Split(block, IsSpace);
  return FlagGroups(tokens, "ERRORS:", &status->errors) && FlagGroups(tokens, "WARNINGS:", &status->warnings);
}

// One of the three ~HS strings: decimal fields between commas.
bool HostFields(std::string_view block, size_t minimum, std::vector<int>* values) {
  values->clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = block.find(',', start);
    std::string_view field = block.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!field.empty() && IsSpace(field.front())) field.remove_prefix(1);
    while (!field.empty() && IsSpace(field.back())) field.remove_suffix(1);
    if (field.empty() || field.size() > 8) return false;
    int v = 0;
    for (char c : field) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      v = v * 10 + (c - '0');
    }
    values->push_back(v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return values->size() >= minimum;
}

bool Flag(int value) { return value == 0 || value == 1; }

// The conditions ~HS tells, as the ~HQES bits name them.
struct HostStatus {
  uint64_t errors = 0;
  int labelLengthDots = 0;
  int thermalTransfer = -1;
};

bool ParseHostString(std::string_view block, int index, HostStatus* host) {
  std::vector<int> f;
  if (!HostFields(block, kHostFields[index], &f)) return false;
  if (index == 0) {
    // aaa,b,c,dddd,eee,f,g,h,iii,j,k,l: paper out, paused, label length,
    // ... over temperature.
    if (!Flag(f[1]) || !Flag(f[2]) || !Flag(f[11])) return false;
    if (f[1]) host->errors |= zpl_flags::kMediaOut;
    if (f[2]) host->errors |= zpl_flags::kPaused;
    if (f[11]) host->errors |= zpl_flags::kHeadTooHot;
    host->labelLengthDots = f[3];
  } else if (index == 1) {
    // mmm,n,o,p,q,...: head up, ribbon out, thermal transfer.
    if (!Flag(f[2]) || !Flag(f[3]) || !Flag(f[4])) return false;
    if (f[2]) host->errors |= zpl_flags::kHeadOpen;
    if (f[3]) host->errors |= zpl_flags::kRibbonOut;
    host->thermalTransfer = f[4];
  }
  return true;
}

ReplyScan Garbled(PrinterStatus* status) {
  *status = PrinterStatus{};
  return ReplyScan::kGarbled;
}

}  // namespace

const pappl_preason_t kReportedReasons = AllReasons();

ReplyScan ScanStatusReply(const char* data, size_t size, AnswersExpected expected, PrinterStatus* status) {
  PrinterStatus found;
  HostStatus host;
  int hostStrings = 0;
  size_t i = 0;
  while (i < size) {
    if (IsSpace(data[i])) {
      ++i;
      continue;
    }
    if (data[i] != kStx) return Garbled(status);
    const char* etx = static_cast<const char*>(std::memchr(data + i + 1, kEtx, size - i - 1));
    const size_t length = etx ? static_cast<size_t>(etx - data) - i - 1 : size - i - 1;
    if (length > kMaxBlock) return Garbled(status);
    if (!etx) break;  // the rest is on its way
    const std::string_view block(data + i + 1, length);
    if (IsErrorStatus(block)) {
      if (found.errorsKnown || !ParseErrorStatus(block, &found)) return Garbled(status);
      found.errorsKnown = true;
    } else {
      if (hostStrings == kHostStrings || !ParseHostString(block, hostStrings, &host)) return Garbled(status);
      ++hostStrings;
    }
    i += length + 2;
  }
  if (hostStrings == kHostStrings) {
    found.hostKnown = true;
    found.errors |= host.errors;
    found.labelLengthDots = host.labelLengthDots;
    found.thermalTransfer = host.thermalTransfer;
  }
  *status = found;
  const bool whole = (expected.errorStatus || expected.hostStatus) && (!expected.errorStatus || found.errorsKnown) &&
                     (!expected.hostStatus || found.hostKnown);
  return whole ? ReplyScan::kWhole : ReplyScan::kIncomplete;
}

PrinterStatus ReadStatusReply(const ReplyReader& read, AnswersExpected expected, int waitMs) {
  std::string got;
  char buffer[256];
  PrinterStatus status;
  const long long deadline = NowMs() + waitMs;
  for (long long left = waitMs; left > 0; left = deadline - NowMs()) {
    const ssize_t n = read(buffer, sizeof buffer, static_cast<int>(left));
    if (n < 0) break;
    if (n == 0) continue;
    got.append(buffer, static_cast<size_t>(n));
    if (got.size() > kMaxReply) return PrinterStatus{};
    const ReplyScan scan = ScanStatusReply(got.data(), got.size(), expected, &status);
    if (scan != ReplyScan::kIncomplete) break;
  }
  return status;
}

pappl_preason_t ReasonsOf(const PrinterStatus& status) {
  if (!status.known()) return PAPPL_PREASON_NONE;
  pappl_preason_t reasons = PAPPL_PREASON_NONE;
  for (const Condition& c : kConditions)
    if ((c.error ? status.errors : status.warnings) & c.mask) reasons |= c.reason;
  if ((status.errors & ~KnownMask(true)) || (status.warnings & ~KnownMask(false))) reasons |= PAPPL_PREASON_OTHER;
  return reasons;
}

bool StopsPrinting(const PrinterStatus& status) { return status.known() && status.errors != 0; }

std::string DescribeConditions(const PrinterStatus& status) {
  if (!status.known()) return "";
  std::string text;
  auto add = [&](const char* what) {
    if (!text.empty()) text += ", ";
    text += what;
  };
  for (bool error : {true, false}) {
    const uint64_t flags = error ? status.errors : status.warnings;
    for (const Condition& c : kConditions)
      if (c.error == error && (flags & c.mask) && c.text) add(c.text);
    if (const uint64_t unknown = flags & ~KnownMask(error)) {
      char what[64];
      std::snprintf(what, sizeof what, "printer %s %016llx", error ? "error" : "warning",
                    static_cast<unsigned long long>(unknown));
      add(what);
    }
  }
  return text;
}

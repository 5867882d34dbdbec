// What a ZPL printer says of its own state (printer_status.cpp): the answers
// to the host queries ~HQES (error and warning flags) and ~HS (host status),
// read defensively, and the one table from the printer's conditions to IPP's
// printer-state-reasons.
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Both queries, sent together: a printer answers each as soon as it reads
// it, ahead of the labels it is still printing. Many printers answer both;
// older ones only ~HS, which alone tells whether the printer is paused.
extern const char kStatusQuery[];
extern const size_t kStatusQueryLength;

// The conditions, as the ~HQES flags name them: bits 0-31 are its first
// group of eight hex digits, bits 32-63 the second. An ~HS answer is
// translated into the same bits.
namespace zpl_flags {
constexpr uint64_t kMediaOut = 0x1;
constexpr uint64_t kRibbonOut = 0x2;
constexpr uint64_t kHeadOpen = 0x4;
constexpr uint64_t kHeadTooHot = 0x10;
constexpr uint64_t kPaused = 0x10000;
constexpr uint64_t kMediaLow = 0x8;  // a warning
}  // namespace zpl_flags

struct PrinterStatus {
  bool errorsKnown = false;  // a whole answer to ~HQES was read
  bool hostKnown = false;    // a whole answer to ~HS was read
  uint64_t errors = 0;
  uint64_t warnings = 0;
  int labelLengthDots = 0;   // the length the printer measured (~HS); 0 when not told
  int thermalTransfer = -1;  // prints through a ribbon (~HS): 1 yes, 0 no, -1 not told
  bool known() const { return errorsKnown || hostKnown; }
};

// What a scan of the bytes received so far found.
enum class ReplyScan {
  kIncomplete,  // nothing yet, or an answer not yet whole: read on
  kWhole,       // the answers asked for are whole (see ScanStatusReply)
  kGarbled,     // bytes that no printer sends: the answer means nothing
};

// Which answers a printer gives; learned from its replies.
struct AnswersExpected {
  bool errorStatus = true;  // ~HQES
  bool hostStatus = true;   // ~HS
};

// Reads the bytes a printer sent after kStatusQuery. Whole answers are
// stored in *status as they are found; kWhole once every expected answer
// is in. A garbled reply leaves *status unknown.
ReplyScan ScanStatusReply(const char* data, size_t size, AnswersExpected expected, PrinterStatus* status);

// Reads a reply through `read` (at most `bytes` into `buffer`, waiting at
// most `waitMs`; the bytes read, 0 when none came, less than 0 when the
// connection broke) until it is whole, garbled, larger than any answer or
// `waitMs` have passed in all. Whatever came by then is kept: a printer
// that answers only one of the queries gives a status all the same.
using ReplyReader = std::function<ssize_t(char* buffer, size_t bytes, int waitMs)>;
PrinterStatus ReadStatusReply(const ReplyReader& read, AnswersExpected expected, int waitMs);

// The printer-state-reasons that the printer's own reports decide; the rest
// (offline, identify, ...) are left to whoever sets them.
extern const pappl_preason_t kReportedReasons;

// The printer-state-reasons of a status; an unknown status has none.
pappl_preason_t ReasonsOf(const PrinterStatus& status);
// True when the printer cannot print: any error, or paused.
bool StopsPrinting(const PrinterStatus& status);
// The conditions for people, errors first: "out of labels, print head open";
// empty when there are none.
std::string DescribeConditions(const PrinterStatus& status);

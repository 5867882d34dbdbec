// A printer's answer to the status queries is untrusted input: the scan may
// not read past the bytes given, and whatever it accepts is a status whose
// reasons are among those the printer's reports decide.
#include <cstdlib>
#include <vector>

#include "app/printer_status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy, so that any read past the end is caught.
  std::vector<char> bytes(data, data + size);
  for (const AnswersExpected expected : {AnswersExpected{true, true}, AnswersExpected{true, false},
                                         AnswersExpected{false, true}}) {
    PrinterStatus s;
    const ReplyScan scan = ScanStatusReply(bytes.data(), size, expected, &s);
    if (scan == ReplyScan::kGarbled && s.known()) std::abort();
    if (scan == ReplyScan::kWhole && !s.known()) std::abort();
    if ((ReasonsOf(s) & ~kReportedReasons) != 0) std::abort();
    if (StopsPrinting(s) && DescribeConditions(s).empty()) std::abort();
    if (s.labelLengthDots < 0 || s.thermalTransfer < -1 || s.thermalTransfer > 1) std::abort();
  }
  return 0;
}

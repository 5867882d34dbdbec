// What each printer says of itself, kept up to date (printer_monitor.cpp).
// An idle printer is asked at a modest interval; a job asks over its own
// connection before its first byte, between labels and after its last byte
// reached the printer, never in the middle of a label. What the printer
// reports becomes the printer's printer-state-reasons, its supplies and its
// ready media, and a job waits while the printer cannot print.
#pragma once

#include <pappl/pappl.h>

#include <string>

// Starts watching the system's printers (before the system runs); an idle
// printer is asked every `intervalSeconds`.
void StartPrinterMonitor(pappl_system_t* system, int intervalSeconds);

// Lists the printer's supplies (labels, ribbon) with unknown levels.
void ListUnknownSupplies(pappl_printer_t* printer);

// What is known of a printer, for its web page.
struct PrinterReport {
  bool asked = false;      // a look at the printer was tried
  bool reachable = false;  // the last look reached it
  bool answers = false;    // it answers the status queries
  std::string conditions;  // what stops it or warns, in words; empty when none
  std::string labels;      // "present", "low", "out" or "unknown"
  std::string ribbon;      // the same, or "not used"
  int labelLengthDots = 0;  // measured by the printer; 0 when not told
};
PrinterReport ReportFor(pappl_printer_t* printer);

// As a job begins, before its document is read: connects and asks a
// printer that answered when it was last asked, so that the answer travels
// while the job's pages are made. True when the question went out; its
// answer is then read by WaitUntilPrinterCanPrint. A printer that is silent,
// unreachable or not yet known is asked there, the usual way.
bool AskBeforeJob(pappl_job_t* job, pappl_device_t* device);
// Before a job sends anything: connects, asks the printer, and waits while
// it cannot print (the job shows printer-stopped, the printer its
// condition), until it can, the job is cancelled or the server stops.
// False when the job is to end; its reasons then say why. `asked`:
// AskBeforeJob asked, its answer is read.
bool WaitUntilPrinterCanPrint(pappl_job_t* job, pappl_device_t* device, bool asked = false);
// Between two labels of a job, at most once a second: the same wait when
// the printer reports that it cannot print. False when the job is to end.
bool WaitBetweenLabels(pappl_job_t* job, pappl_device_t* device);
// Right after a job's last byte is handed to the device: asks the printer,
// unless it is known to stay silent. Its answer comes after it has read
// every byte before the question, and carries the acknowledgement of those
// bytes at once: a printer's network stack that waits to acknowledge data
// until it sends some (tens of milliseconds and more) does not hold up the
// job's end. True when it was asked.
bool AskAfterLastByte(pappl_job_t* job, pappl_device_t* device);
// After every byte of a job reached the printer: while the printer reports
// that it cannot print, the job is not reported done; its labels wait at
// the printer. A cancel then clears them from the printer. False when the
// job was cancelled. `asked`: AskAfterLastByte asked, its answer is read.
bool WaitUntilLabelsCanPrint(pappl_job_t* job, pappl_device_t* device, bool asked);

// True when the job is to end: cancelled, or the server is stopping.
bool JobIsToStop(pappl_job_t* job);

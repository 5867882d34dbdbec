/*
 * Sends a job's printer commands and follows them until the printer has taken them. DeliveryLog
 * records, for each page, the byte offset where it ends and how many labels it holds; once the
 * device reports how many bytes it took, that gives the labels printed. SendRawJob copies a
 * spooled document as it is and then calls FinishDelivery, which waits for the printer and maps
 * each Delivery outcome to the job's reasons and message. LetGoOfPrinter runs last on every path.
 */
#include "app/job_delivery.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "app/active_jobs.h"
#include "app/label_render.h"
#include "app/printer_monitor.h"
#include "app/server_stop.h"
#include "app/socket_device.h"

namespace {

// The labels a job counts as printed: those the printer took.
void CountLabelsTaken(pappl_job_t* job, unsigned taken) {
  // The value passed is the difference from the count already recorded, so the count ends at
  // `taken`: 3 recorded and 5 taken passes 2.
  papplJobSetImpressionsCompleted(job, static_cast<int>(taken) - papplJobGetImpressionsCompleted(job));
}

std::string TakenWords(const DeliveryLog& log, pappl_device_t* device) {
  // An empty log means a raw job with no page ends, so only bytes can be reported.
  if (log.empty()) return std::to_string(BytesTaken(device)) + " bytes";
  return std::to_string(log.LabelsTaken(device)) + " labels";
}

}  // namespace

void DeliveryLog::PageSent(pappl_device_t* device, unsigned labels) {
  // Flushing first makes the recorded end offset match the bytes actually handed to the device.
  papplDeviceFlush(device);
  ends_.push_back({BytesSent(device), labels});
}

unsigned DeliveryLog::LabelsTaken(pappl_device_t* device) const {
  const unsigned long long taken = BytesTaken(device);
  unsigned labels = 0;
  // A page counts only when all of its bytes were taken. With pages ending at 100 (2 labels) and
  // 250 (3 labels) and 200 bytes taken, the result is 2.
  for (const End& e : ends_)
    if (e.bytes <= taken) labels += e.labels;
  return labels;
}

bool StopForLostPrinter(pappl_job_t* job, const char* message) {
  papplJobSetReasons(job, PAPPL_JREASON_PRINTER_STOPPED | PAPPL_JREASON_ERRORS_DETECTED, PAPPL_JREASON_NONE);
  papplJobSetMessage(job, "%s", message);
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message);
  papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
  // Always false, so callers can return it as the job's result.
  return false;
}

bool FinishDelivery(pappl_job_t* job, pappl_device_t* device, const DeliveryLog& log) {
  papplDeviceFlush(device);
  const bool asked = AskAfterLastByte(job, device);
  // The second flush sends the status question out before the wait begins.
  papplDeviceFlush(device);
  const Delivery delivery = WaitForPrinterToTakeAll(device);
  // Labels are counted before the outcome is checked, so every outcome records them.
  if (!log.empty()) CountLabelsTaken(job, log.LabelsTaken(device));
  const std::string taken = TakenWords(log, device);
  switch (delivery) {
    case Delivery::kTaken:
      break;
    case Delivery::kStopped:
      // A cancelled job keeps the reasons its cancellation gave it.
      if (!papplJobIsCanceled(job)) {
        papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
        papplJobSetMessage(job, "The server stopped after the printer took %s", taken.c_str());
      }
      return false;
    case Delivery::kStalled:
      return StopForLostPrinter(job, ("The printer stopped taking data after " + taken).c_str());
    case Delivery::kBroken:
      return StopForLostPrinter(job, ("The printer closed the connection after taking " + taken).c_str());
  }
  return WaitUntilLabelsCanPrint(job, device, asked);
}

bool SendRawJob(pappl_job_t* job, pappl_device_t* device) {
  const char* name = papplJobGetFilename(job);
  const int fd = name ? open(name, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return FailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "The job's document cannot be read");
  // The printer must be ready before any byte is read or sent.
  if (!WaitUntilPrinterCanPrint(job, device)) {
    close(fd);
    return false;
  }
  unsigned char buffer[65536];
  size_t total = 0;
  bool ok = true;
  for (;;) {
    if (JobIsToStop(job)) {
      ok = false;
      break;
    }
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      ok = FailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "The job's document cannot be read");
      break;
    }
    if (papplDeviceWrite(device, buffer, static_cast<size_t>(n)) != n) {
      // A write that falls short because the job is stopping is not blamed on the printer.
      ok = JobIsToStop(job)
               ? false
               : StopForLostPrinter(job, ("The printer stopped taking data after " +
                                          std::to_string(BytesTaken(device)) + " bytes").c_str());
      break;
    }
    total += static_cast<size_t>(n);
  }
  close(fd);
  if (ok) ok = FinishDelivery(job, device, DeliveryLog());
  // A server stop replaces whatever reason the failure set, unless the job was cancelled.
  if (!ok && ServerStopping() && !papplJobIsCanceled(job)) {
    papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
    papplJobSetMessage(job, "The server stopped after the printer took %llu bytes", BytesTaken(device));
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%lu bytes of printer commands sent", static_cast<unsigned long>(total));
  LetGoOfPrinter(job, device);
  return ok;
}

void LetGoOfPrinter(pappl_job_t* job, pappl_device_t* device) {
  // The connection stays open only when JobAboutToPrint is true for this printer and job.
  if (!JobAboutToPrint(papplJobGetPrinter(job), job)) HangUpPrinter(device);
}

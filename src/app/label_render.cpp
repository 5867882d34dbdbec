// The one place where the printer application meets the renderer and the
// settings records: the records are filled from the job's attributes, every
// page is handed to the renderer as the filter hands it, and what became of
// a page decides the job's state. The renderer works one page behind, as in
// the filter, so that it knows which page is the last (the cutter needs it).
#include "app/label_render.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/job_claim.h"
#include "app/job_delivery.h"
#include "app/label_options.h"
#include "app/printer_monitor.h"
#include "common/malloc_bytes.h"
#include "common/page_image.h"
#include "filter/rastokyvzpl.h"
#include "settings/option_choices.h"
#include "zpl/zplii_render.h"

namespace {

// A page PAPPL is writing line by line, in the filter's page layout.
struct IncomingPage {
  PageImage image;
  PageLayout layout{};
  uint32_t rowsWritten = 0;
};

}  // namespace

struct LabelJob {
  pappl_job_t* job = nullptr;
  pappl_device_t* device = nullptr;
  tagOEMCFG cfg{};
  _DEVMODE devmode{};
  _OEMPDEV pdev{};
  CZPLIIRenderClass render;
  bool writeFailed = false;
  IncomingPage incoming;  // the page PAPPL is writing
  PageImage held;        // the page waiting for the renderer
  unsigned heldNumber = 0;
  unsigned printed = 0;
  // PAPPL draws a picture once per copy; the copies go to the printer as
  // the label's quantity instead, so only the first drawing is printed.
  unsigned keepPages = 0;  // 0: every page
  unsigned pagesSeen = 0;
  bool started = false;  // job start commands sent
  int tearOffset = 0;    // the printer's label-tear-offset, hundredths of a millimetre
  bool pageRefused = false;  // a page failed here, which PAPPL turns into a cancel
  // The way into the driver that the job start opened, held until the job
  // ends (job_claim.h).
  std::unique_ptr<JobEntry> ownEntry;
  DeliveryLog delivery;  // where each printed page ends in the stream
};

namespace {

bool DrawsCopiesAsPages(const char* format) {
  return format && (std::strcmp(format, "image/png") == 0 || std::strcmp(format, "image/jpeg") == 0);
}

LabelJob* JobOf(pappl_job_t* job) {
  JobClaim* claim = JobClaim::Held(job);
  return claim ? claim->work : nullptr;
}

// Every byte of the renderer goes to the printer's device; the first failed
// write marks the connection as lost and nothing more is sent.
size_t WriteToDevice(LabelJob* lj, const void* data, size_t size) {
  if (lj->writeFailed) return 0;
  const ssize_t n = papplDeviceWrite(lj->device, data, size);
  if (n < 0 || static_cast<size_t>(n) != size) {
    lj->writeFailed = true;
    if (!JobIsToStop(lj->job))
      papplLogJob(lj->job, PAPPL_LOGLEVEL_ERROR, "The printer stopped taking data after %u labels", lj->printed);
    return 0;
  }
  return size;
}

// Hundredths of a millimetre to dots, rounded.
int TearOffDots(int hundredthsMm, int dpi) {
  const double dots = hundredthsMm / 100.0 * dpi / 25.4;
  return static_cast<int>(dots < 0 ? dots - 0.5 : dots + 0.5);
}

// One page through the renderer, as the filter's page loop hands it over.
PageOutcome RenderHeld(LabelJob* lj, bool last) {
  // The printer is set up with the first page that prints, so that a job
  // whose pages all fail leaves it as it was.
  if (!lj->started) {
    lj->started = true;
    lj->render.StartDocCMD();
    if (lj->tearOffset != 0) lj->render.OutputTearOffCMD(TearOffDots(lj->tearOffset, lj->cfg.sOutputYDPI));
  }
  lj->pdev.dwCurPageNum = static_cast<int32_t>(lj->heldNumber);
  PageOutcome outcome = lj->render.TransCommand(std::move(lj->held), last);
  lj->held = PageImage{};
  if (outcome.result == PageResult::kPrinted) {
    ++lj->printed;
    lj->delivery.PageSent(lj->device, static_cast<unsigned>(lj->pdev.sCurCopies > 0 ? lj->pdev.sCurCopies : 1));
  }
  return outcome;
}

// A lost printer stops the job; a job that is to stop ends without blame.
bool ReportConnectionLost(LabelJob* lj) {
  if (JobIsToStop(lj->job)) return false;
  const std::string message =
      "The printer stopped taking data after " + std::to_string(lj->delivery.LabelsTaken(lj->device)) + " labels";
  return StopForLostPrinter(lj->job, message.c_str());
}

// The job's state follows the page.
bool Report(LabelJob* lj, const PageOutcome& outcome) {
  if (lj->writeFailed) return ReportConnectionLost(lj);
  switch (outcome.result) {
    case PageResult::kPrinted:
      return true;
    case PageResult::kEmpty:
      papplLogJob(lj->job, PAPPL_LOGLEVEL_INFO, "Page %u is blank; no label is printed for it", lj->heldNumber);
      return true;
    case PageResult::kRefused:
    case PageResult::kFailed:
      papplLogJob(lj->job, PAPPL_LOGLEVEL_ERROR, "Page %u not printed: %s", lj->heldNumber, outcome.reason.c_str());
      papplJobSetReasons(lj->job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, 0);
      papplJobSetMessage(lj->job, "Page %u not printed: %s", lj->heldNumber, outcome.reason.c_str());
      return false;
  }
  return false;
}

bool Refuse(pappl_job_t* job, const char* reason) {
  return FailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, reason);
}

bool PrintRawClaimed(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

}  // namespace

bool FailJob(pappl_job_t* job, pappl_jreason_t reason, const char* message) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message);
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  papplJobSetMessage(job, "%s", message);
  return false;
}

bool LabelStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  std::unique_ptr<JobEntry> own;
  if (!JobEntry::Inside(job)) {
    own = std::make_unique<JobEntry>(job);
    // Only a thread that bypassed the gate gets here late; nothing is sent
    // twice, though PAPPL then ends the printed job as aborted.
    if (own->late()) return false;
  }
  JobClaim* claim = JobClaim::Held(job);
  // Nothing is rendered for a printer that cannot print it.
  if (!WaitUntilPrinterCanPrint(job, device)) return false;
  pappl_printer_t* printer = papplJobGetPrinter(job);
  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(printer, &driver);
  ipp_t* defaults = papplPrinterGetDriverAttributes(printer);
  const LabelJobChoices choices = ChoicesForJob(*options, driver.mode_configured, defaults);
  ippDelete(defaults);

  auto lj = std::make_unique<LabelJob>();
  lj->job = job;
  lj->device = device;
  FillOemCfgFromChoices(
      &lj->cfg,
      [&](const char* keyword) -> const char* {
        auto it = choices.choices.find(keyword);
        return it == choices.choices.end() ? nullptr : it->second.c_str();
      },
      driver.x_default, choices.mediaType.c_str());
  lj->devmode.dmOrientation = 1;
  lj->devmode.dmPrintQuality = static_cast<int16_t>(options->header.HWResolution[0]);
  lj->devmode.dmYResolution = static_cast<int16_t>(options->header.HWResolution[1]);
  lj->pdev.sCurCopies = static_cast<int16_t>(choices.copies);
  lj->tearOffset = driver.tear_offset_configured;
  if (DrawsCopiesAsPages(papplJobGetFormat(job))) lj->keepPages = 1;
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Document format %s, copies %d", papplJobGetFormat(job), choices.copies);
  for (const auto& c : choices.choices)
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "%s=%s", c.first.c_str(), c.second.c_str());

  LabelJob* raw = lj.get();
  raw->render.SetOemCfgPointer(&raw->cfg);
  raw->render.SetDevModePointer(&raw->devmode);
  raw->render.SetOemPdevPointer(&raw->pdev);
  raw->render.SetOutputSink([raw](const void* data, size_t size) { return WriteToDevice(raw, data, size); });
  raw->render.SetSavesSettings(choices.saveSettings);
  raw->ownEntry = std::move(own);
  claim->work = lj.release();
  return true;
}

bool LabelStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
  LabelJob* lj = JobOf(job);
  if (!lj) return false;
  const cups_page_header2_t& h = options->header;
  IncomingPage& in = lj->incoming;
  in = IncomingPage{};
  const char* reason = "";
  // The filter's own checks: the same formats print, within the same bounds.
  if (CheckPageHeader(h, &in.layout, &reason)) {
    in.image.pixels = CallocBytes(in.layout.bufSize);
    if (!in.image.pixels) reason = "Out of memory for the page";
  }
  if (!in.image) {
    lj->pageRefused = true;
    return Refuse(job, reason);
  }
  in.image.width = in.layout.width;
  in.image.height = in.layout.height;
  in.image.stride = in.layout.stride;
  in.image.bitsPerPixel = in.layout.bitsPerPixel;
  in.image.xdpi = h.HWResolution[0];
  in.image.ydpi = h.HWResolution[1];
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Page %u: %ux%u at %ux%u dpi", page, in.image.width, in.image.height,
              in.image.xdpi, in.image.ydpi);
  return true;
}

bool LabelWriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y, const unsigned char* line) {
  LabelJob* lj = JobOf(job);
  if (!lj || !lj->incoming.image || y >= lj->incoming.image.height) return false;
  IncomingPage& in = lj->incoming;
  ConvertRow(line, in.layout, in.image.pixels.get() + static_cast<size_t>(y) * in.image.stride);
  if (y + 1 > in.rowsWritten) in.rowsWritten = y + 1;
  return true;
}

bool LabelEndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device, unsigned page) {
  LabelJob* lj = JobOf(job);
  if (!lj || !lj->incoming.image) return false;
  // Rows never written would print black: a short page is not printed.
  if (lj->incoming.rowsWritten < lj->incoming.image.height) {
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, 0);
    papplJobSetMessage(job, "Page %u ended after %u of %u lines", page, lj->incoming.rowsWritten,
                       lj->incoming.image.height);
    lj->incoming = IncomingPage{};
    lj->pageRefused = true;
    return false;
  }
  // PAPPL numbers every drawing of a picture as page 1; count them here.
  if (lj->keepPages && ++lj->pagesSeen > lj->keepPages) {
    lj->incoming = IncomingPage{};
    return true;
  }
  bool ok = true;
  if (lj->held) {
    const unsigned before = lj->printed;
    ok = Report(lj, RenderHeld(lj, false));
    // Between two labels: a printer that cannot print gets no more.
    if (ok && lj->printed != before) ok = WaitBetweenLabels(job, device);
  }
  lj->held = std::move(lj->incoming.image);
  lj->incoming = IncomingPage{};
  lj->heldNumber = page;
  papplDeviceFlush(device);
  return ok;
}

bool LabelEndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  JobClaim* claim = JobClaim::Held(job);
  std::unique_ptr<LabelJob> lj(claim ? claim->work : nullptr);
  if (!lj) return false;
  claim->work = nullptr;
  bool ok = true;
  // The page held back is whole and prints even when a later page was bad,
  // as the filter prints the pages before a damaged one; only a lost printer
  // or a cancelled job stops it.
  const pappl_jreason_t reasons = papplJobGetReasons(job);
  const bool failed = (reasons & (PAPPL_JREASON_DOCUMENT_FORMAT_ERROR | PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR |
                                  PAPPL_JREASON_PRINTER_STOPPED)) != 0;
  const bool cancelled = JobIsToStop(job) && !lj->pageRefused;
  if (lj->held && !(reasons & PAPPL_JREASON_PRINTER_STOPPED) && !cancelled)
    ok = Report(lj.get(), RenderHeld(lj.get(), true));
  papplDeviceFlush(device);
  // Pages count as printed once the printer has taken them, not when they
  // went into the connection's buffers.
  if (lj->started && !lj->writeFailed && !cancelled && !FinishDelivery(job, device, lj->delivery)) {
    lj->writeFailed = true;
    ok = false;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%u pages rendered", lj->printed);
  if (lj->ownEntry) lj->ownEntry->Finish(ok && !failed);
  return ok && !failed;
}

bool LabelPrintRaw(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  JobEntry entry(job);
  if (entry.late()) return entry.earlierOutcome();
  return entry.Finish(PrintRawClaimed(job, options, device));
}

namespace {

bool PrintRawClaimed(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  return SendRawJob(job, device);
}

}  // namespace

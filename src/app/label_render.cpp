// The one place where the printer application meets the label job: the
// settings records are filled from the job's attributes, every page PAPPL
// draws is handed to the label job as the filter hands it, and what became
// of a page decides the IPP job's state.
#include "app/label_render.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "app/job_claim.h"
#include "app/job_delivery.h"
#include "app/label_options.h"
#include "app/printer_monitor.h"
#include "common/malloc_bytes.h"
#include "common/page_image.h"
#include "job/label_job.h"
#include "pages/raster_format.h"
#include "settings/option_values.h"

namespace {

// A page PAPPL is writing line by line, in the filter's page layout.
struct IncomingPage {
  PageImage image;
  PageLayout layout{};
  uint32_t rowsWritten = 0;
};

}  // namespace

// The IPP job's side of the label job's outcomes.
class IppReport : public JobReport {
 public:
  explicit IppReport(PrinterJob* pj) : pj_(pj) {}
  bool Delivered(unsigned number, int copies, std::string* reason) override;
  bool PageEnded(unsigned number, const PageOutcome& outcome) override;

 private:
  PrinterJob* pj_;
};

struct PrinterJob {
  pappl_job_t* job = nullptr;
  pappl_device_t* device = nullptr;
  tagOEMCFG cfg{};
  _DEVMODE devmode{};
  _OEMPDEV pdev{};
  IppReport report{this};
  LabelJob label{&report};
  bool writeFailed = false;
  IncomingPage incoming;  // the page PAPPL is writing
  // PAPPL draws a picture once per copy; the copies go to the printer as
  // the label's quantity instead, so only the first drawing is printed.
  unsigned keepPages = 0;  // 0: every page
  unsigned pagesSeen = 0;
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

PrinterJob* JobOf(pappl_job_t* job) {
  JobClaim* claim = JobClaim::Held(job);
  return claim ? claim->work : nullptr;
}

// Every byte of the renderer goes to the printer's device; the first failed
// write marks the connection as lost and nothing more is sent.
size_t WriteToDevice(PrinterJob* pj, const void* data, size_t size) {
  if (pj->writeFailed) return 0;
  const ssize_t n = papplDeviceWrite(pj->device, data, size);
  if (n < 0 || static_cast<size_t>(n) != size) {
    pj->writeFailed = true;
    if (!JobIsToStop(pj->job))
      papplLogJob(pj->job, PAPPL_LOGLEVEL_ERROR, "The printer stopped taking data after %u labels",
                  pj->label.printed());
    return 0;
  }
  return size;
}

// Hundredths of a millimetre to dots, rounded.
int TearOffDots(int hundredthsMm, int dpi) {
  const double dots = hundredthsMm / 100.0 * dpi / 25.4;
  return static_cast<int>(dots < 0 ? dots - 0.5 : dots + 0.5);
}

// A lost printer stops the job; a job that is to stop ends without blame.
bool ReportConnectionLost(PrinterJob* pj) {
  if (JobIsToStop(pj->job)) return false;
  const std::string message =
      "The printer stopped taking data after " + std::to_string(pj->delivery.LabelsTaken(pj->device)) + " labels";
  return StopForLostPrinter(pj->job, message.c_str());
}

bool Refuse(pappl_job_t* job, const char* reason) {
  return FailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, reason);
}

bool PrintRawClaimed(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

}  // namespace

bool IppReport::Delivered(unsigned, int copies, std::string*) {
  // The page counts once the printer took it (FinishDelivery).
  pj_->delivery.PageSent(pj_->device, static_cast<unsigned>(copies > 0 ? copies : 1));
  return true;
}

// The job's state follows the page.
bool IppReport::PageEnded(unsigned number, const PageOutcome& outcome) {
  if (pj_->writeFailed) return ReportConnectionLost(pj_);
  switch (outcome.result) {
    case PageResult::kPrinted:
      return true;
    case PageResult::kEmpty:
      papplLogJob(pj_->job, PAPPL_LOGLEVEL_INFO, "Page %u is blank; no label is printed for it", number);
      return true;
    case PageResult::kRefused:
    case PageResult::kFailed:
      papplLogJob(pj_->job, PAPPL_LOGLEVEL_ERROR, "Page %u not printed: %s", number, outcome.reason.c_str());
      papplJobSetReasons(pj_->job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, 0);
      papplJobSetMessage(pj_->job, "Page %u not printed: %s", number, outcome.reason.c_str());
      return false;
  }
  return false;
}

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
  if (!WaitUntilPrinterCanPrint(job, device, std::exchange(claim->statusAsked, false))) return false;
  pappl_printer_t* printer = papplJobGetPrinter(job);
  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(printer, &driver);
  ipp_t* defaults = papplPrinterGetDriverAttributes(printer);
  const LabelJobChoices choices = ChoicesForJob(*options, driver.mode_configured, defaults);
  ippDelete(defaults);

  auto pj = std::make_unique<PrinterJob>();
  pj->job = job;
  pj->device = device;
  InitalizeOemCfgFromValues(&pj->cfg, choices.values, driver.x_default, choices.mediaType.c_str());
  pj->devmode.dmOrientation = 1;
  pj->devmode.dmPrintQuality = static_cast<int16_t>(options->header.HWResolution[0]);
  pj->devmode.dmYResolution = static_cast<int16_t>(options->header.HWResolution[1]);
  pj->pdev.sCurCopies = static_cast<int16_t>(choices.copies);
  if (DrawsCopiesAsPages(papplJobGetFormat(job))) pj->keepPages = 1;
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Document format %s, copies %d", papplJobGetFormat(job), choices.copies);
  for (const auto& v : choices.values.values())
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "%s=%g", v.first.c_str(), v.second);

  PrinterJob* raw = pj.get();
  CZPLIIRenderClass& render = raw->label.render();
  render.SetOutputSink([raw](const void* data, size_t size) { return WriteToDevice(raw, data, size); });
  render.SetSavesSettings(choices.saveSettings);
  // The set-up is held by the renderer and goes out with the first page
  // that prints, so that a job whose pages all fail leaves the printer as
  // it was.
  raw->label.Start(&raw->cfg, &raw->devmode, &raw->pdev);
  if (driver.tear_offset_configured != 0)
    render.OutputTearOffCMD(TearOffDots(driver.tear_offset_configured, raw->cfg.sOutputYDPI));
  raw->ownEntry = std::move(own);
  claim->work = pj.release();
  return true;
}

namespace {

// A page refused here; PAPPL turns the failed call into a cancel.
bool RefusePage(PrinterJob* pj, const char* reason) {
  pj->pageRefused = true;
  return Refuse(pj->job, reason);
}

// The next page, as its header describes it, with the filter's own checks:
// the same formats print, within the same bounds. Null when the page is
// refused.
IncomingPage* BeginPage(PrinterJob* pj, const cups_page_header2_t& h) {
  IncomingPage& in = pj->incoming;
  in = IncomingPage{};
  const char* reason = "";
  if (!CheckPageHeader(h, &in.layout, &reason)) {
    RefusePage(pj, reason);
    return nullptr;
  }
  return &in;
}

bool PageBegun(PrinterJob* pj, unsigned page) {
  const PageImage& image = pj->incoming.image;
  papplLogJob(pj->job, PAPPL_LOGLEVEL_DEBUG, "Page %u: %ux%u at %ux%u dpi", page, image.width, image.height,
              image.xdpi, image.ydpi);
  return true;
}

}  // namespace

bool LabelStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
  PrinterJob* pj = JobOf(job);
  IncomingPage* in = pj ? BeginPage(pj, options->header) : nullptr;
  if (!in) return false;
  in->image.capacity = PageBlockBytes(in->layout.blockSize);
  in->image.pixels = CallocBytes(in->image.capacity);
  if (!in->image) return RefusePage(pj, "Out of memory for the page");
  in->image.width = in->layout.width;
  in->image.height = in->layout.height;
  in->image.stride = in->layout.stride;
  in->image.bitsPerPixel = in->layout.bitsPerPixel;
  in->image.xdpi = options->header.HWResolution[0];
  in->image.ydpi = options->header.HWResolution[1];
  return PageBegun(pj, page);
}

bool LabelTakePage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page, PageImage image) {
  PrinterJob* pj = JobOf(job);
  IncomingPage* in = pj ? BeginPage(pj, options->header) : nullptr;
  if (!in) return false;
  if (!image || image.width != in->layout.width || image.height != in->layout.height ||
      image.stride != in->layout.stride || image.bitsPerPixel != in->layout.bitsPerPixel)
    return RefusePage(pj, "The page does not have the layout of its header");
  in->image = std::move(image);
  in->rowsWritten = in->image.height;
  return PageBegun(pj, page);
}

bool LabelWriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y, const unsigned char* line) {
  PrinterJob* pj = JobOf(job);
  if (!pj || !pj->incoming.image || y >= pj->incoming.image.height) return false;
  IncomingPage& in = pj->incoming;
  ConvertRow(line, in.layout, in.image.pixels.get() + static_cast<size_t>(y) * in.image.stride);
  if (y + 1 > in.rowsWritten) in.rowsWritten = y + 1;
  return true;
}

bool LabelEndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device, unsigned page) {
  PrinterJob* pj = JobOf(job);
  if (!pj || !pj->incoming.image) return false;
  IncomingPage& in = pj->incoming;
  // Rows never written would print black: a short page is not printed.
  if (in.rowsWritten < in.image.height) {
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, 0);
    papplJobSetMessage(job, "Page %u ended after %u of %u lines", page, in.rowsWritten, in.image.height);
    in = IncomingPage{};
    pj->pageRefused = true;
    return false;
  }
  // PAPPL numbers every drawing of a picture as page 1; count them here.
  if (pj->keepPages && ++pj->pagesSeen > pj->keepPages) {
    in = IncomingPage{};
    return true;
  }
  bool ok = true;
  if (pj->label.holding()) {
    const unsigned before = pj->label.printed();
    ok = pj->label.RenderHeld(page, false);
    // Between two labels: a printer that cannot print gets no more.
    if (ok && pj->label.printed() != before) ok = WaitBetweenLabels(job, device);
  }
  pj->label.Hold(std::move(in.image), page);
  in = IncomingPage{};
  papplDeviceFlush(device);
  return ok;
}

bool LabelEndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  JobClaim* claim = JobClaim::Held(job);
  std::unique_ptr<PrinterJob> pj(claim ? claim->work : nullptr);
  if (!pj) return false;
  claim->work = nullptr;
  bool ok = true;
  // The page held back is whole and prints even when a later page was bad,
  // as the filter prints the pages before a damaged one; only a lost printer
  // or a cancelled job stops it.
  const pappl_jreason_t reasons = papplJobGetReasons(job);
  const bool failed = (reasons & (PAPPL_JREASON_DOCUMENT_FORMAT_ERROR | PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR |
                                  PAPPL_JREASON_PRINTER_STOPPED)) != 0;
  const bool cancelled = JobIsToStop(job) && !pj->pageRefused;
  if (pj->label.holding() && !(reasons & PAPPL_JREASON_PRINTER_STOPPED) && !cancelled)
    ok = pj->label.RenderHeld(pj->label.heldNumber(), true);
  papplDeviceFlush(device);
  // Pages count as printed once the printer has taken them, not when they
  // went into the connection's buffers.
  if (pj->label.rendered() > 0 && !pj->writeFailed && !cancelled && !FinishDelivery(job, device, pj->delivery)) {
    pj->writeFailed = true;
    ok = false;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%u pages rendered", pj->label.printed());
  LetGoOfPrinter(job, device);
  if (pj->ownEntry) pj->ownEntry->Finish(ok && !failed);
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

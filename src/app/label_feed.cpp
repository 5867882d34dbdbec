#include "app/label_feed.h"

#include "app/label_render.h"

LabelFeed::LabelFeed(pappl_job_t* job, pappl_device_t* device) : job_(job), device_(device) {
  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(papplJobGetPrinter(job), &driver);
  dpi_ = driver.x_default;
  options_ = papplJobCreatePrintOptions(job, 0, false);
}

LabelFeed::~LabelFeed() {
  if (started_) Finish();
  papplJobDeletePrintOptions(options_);
}

bool LabelFeed::Start() {
  if (!options_ || started_) return false;
  started_ = LabelStartJob(job_, options_, device_);
  return started_;
}

bool LabelFeed::StartGrayPage(uint32_t width, uint32_t height) { return StartPrinterPage(width, height, 1); }

bool LabelFeed::StartRgbPage(uint32_t width, uint32_t height) { return StartPrinterPage(width, height, 3); }

bool LabelFeed::StartPrinterPage(uint32_t width, uint32_t height, unsigned bytesPerPixel) {
  cups_page_header2_t h = options_->header;
  h.cupsWidth = width;
  h.cupsHeight = height;
  h.cupsBitsPerColor = 8;
  h.cupsBitsPerPixel = 8 * bytesPerPixel;
  h.cupsBytesPerLine = width * bytesPerPixel;
  h.cupsColorSpace = bytesPerPixel == 3 ? CUPS_CSPACE_SRGB : CUPS_CSPACE_SW;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsNumColors = bytesPerPixel;
  h.HWResolution[0] = h.HWResolution[1] = static_cast<unsigned>(dpi_);
  return StartPage(h);
}

bool LabelFeed::StartPage(const cups_page_header2_t& header) {
  if (!started_ || inPage_) return false;
  options_->header = header;
  ++pages_;
  y_ = 0;
  inPage_ = LabelStartPage(job_, options_, device_, pages_);
  return inPage_;
}

bool LabelFeed::Row(const uint8_t* row) {
  if (!inPage_ || y_ >= options_->header.cupsHeight) return false;
  return LabelWriteLine(job_, options_, device_, y_++, row);
}

bool LabelFeed::EndPage() {
  if (!inPage_) return false;
  inPage_ = false;
  const bool ok = LabelEndPage(job_, options_, device_, pages_);
  // PAPPL counts the pages it draws itself; these it does not see.
  if (ok) papplJobSetImpressionsCompleted(job_, 1);
  return ok;
}

bool LabelFeed::Finish() {
  if (!started_) return false;
  started_ = false;
  return LabelEndJob(job_, options_, device_);
}

Scaling ScalingOf(pappl_scaling_t s) {
  switch (s) {
    case PAPPL_SCALING_AUTO_FIT:
      return Scaling::kAutoFit;
    case PAPPL_SCALING_FILL:
      return Scaling::kFill;
    case PAPPL_SCALING_FIT:
      return Scaling::kFit;
    case PAPPL_SCALING_NONE:
      return Scaling::kNone;
    default:
      return Scaling::kAuto;
  }
}

/*
 * Feeds pages the application draws or reads itself to the label driver's raster callbacks, in the
 * order PAPPL itself would call them. The constructor fixes the printer's resolution, head width
 * and the job's options, restoring the job's own named size over PAPPL's substitute; LabelSize
 * checks that label before anything is drawn. Start must succeed before any page. A page either
 * opens with StartPage, takes rows through Row and closes with EndPage, or arrives whole through
 * GrayPage; only one page is open at a time. Finish, or else the destructor, ends the job once.
 */
#include "app/label_feed.h"

#include <cstdio>
#include <string>
#include <utility>

#include "app/job_limits.h"
#include "app/label_drivers.h"
#include "app/label_options.h"
#include "app/label_render.h"

LabelFeed::LabelFeed(pappl_job_t* job, pappl_device_t* device) : job_(job), device_(device) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(printer, &driver);
  dpi_ = driver.x_default;
  headDots_ = HeadWidthDots(papplPrinterGetDriverName(printer));
  options_ = papplJobCreatePrintOptions(job, 0, false);
  // PAPPL puts the printer's media in place of a size it does not list:
  // the size the job names is its label all the same, or is refused.
  const std::optional<NamedSize> named =
      SizeOfMedia(papplJobGetAttribute(job, "media"), papplJobGetAttribute(job, "media-col"));
  // Only a size whose width or length differs replaces PAPPL's; when the dimensions match, PAPPL's
  // name for the size is kept.
  if (options_ && named && (named->width != options_->media.size_width || named->length != options_->media.size_length)) {
    std::snprintf(options_->media.size_name, sizeof options_->media.size_name, "%s", named->name.c_str());
    options_->media.size_width = named->width;
    options_->media.size_length = named->length;
  }
}

int LabelFeed::orientation() const {
  const int o = options_->orientation_requested;
  // A job that sent no orientation but whose options are not portrait took some other printer
  // default, which is kept; only the bare portrait becomes none.
  if (papplJobGetAttribute(job_, "orientation-requested") || o != IPP_ORIENT_PORTRAIT) return o;
  return IPP_ORIENT_NONE;
}

bool LabelFeed::LabelSize(uint32_t* width, uint32_t* height) const {
  const pappl_media_col_t& m = options_->media;
  *width = LabelDots(m.size_width, dpi_);
  *height = LabelDots(m.size_length, dpi_);
  char size[64];
  std::snprintf(size, sizeof size, "%.2f x %.2f in", m.size_width / 2540.0, m.size_length / 2540.0);
  const std::string label = "The label " + std::string(m.size_name) + " (" + size + ")";
  // The product is taken in 64 bits, so two large 32-bit dimensions cannot wrap below the bound of
  // 12 << 20 dots.
  if (*width == 0 || *height == 0 || uint64_t{*width} * *height > kMaxLabelDots)
    return FailJob(job_, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                   (label + " is larger than this application prints at " + std::to_string(dpi_) + " dpi").c_str());
  // headDots_ is 0 for a driver name outside the label drivers, and then the width check is
  // skipped. A 203 dpi head of 832 dots reads as 4.10 in.
  if (headDots_ && *width > headDots_) {
    char head[32];
    std::snprintf(head, sizeof head, "%.2f in", headDots_ / static_cast<double>(dpi_));
    return FailJob(job_, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                   (label + " is wider than the printer's print head (" + head + ")").c_str());
  }
  return true;
}

// Ends a job that was started but never finished, so the driver's job end runs on every path out.
LabelFeed::~LabelFeed() {
  if (started_) Finish();
  papplJobDeletePrintOptions(options_);
}

bool LabelFeed::Start() {
  if (!options_ || started_) return false;
  started_ = LabelStartJob(job_, options_, device_);
  return started_;
}

bool LabelFeed::StartGrayPage(uint32_t width, uint32_t height) {
  return StartPage(PrinterHeader(width, height, 1));
}

bool LabelFeed::StartRgbPage(uint32_t width, uint32_t height) {
  return StartPage(PrinterHeader(width, height, 3));
}

bool LabelFeed::GrayPage(PageImage page) {
  // All of the page's rows count as given, so Row refuses any more for it.
  if (!NextPage(PrinterHeader(page.width, page.height, 1), page.height)) return false;
  inPage_ = LabelTakePage(job_, options_, device_, pages_, std::move(page));
  return inPage_ && EndPage();
}

cups_page_header2_t LabelFeed::PrinterHeader(uint32_t width, uint32_t height, unsigned bytesPerPixel) const {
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
  return h;
}

bool LabelFeed::NextPage(const cups_page_header2_t& header, uint32_t rowsGiven) {
  // pages_ becomes 1 for the first page; that is the number the driver's page calls receive.
  if (!started_ || inPage_) return false;
  options_->header = header;
  ++pages_;
  y_ = rowsGiven;
  return true;
}

bool LabelFeed::StartPage(const cups_page_header2_t& header) {
  if (!NextPage(header, 0)) return false;
  inPage_ = LabelStartPage(job_, options_, device_, pages_);
  return inPage_;
}

bool LabelFeed::Row(const uint8_t* row) {
  // Rows past the header's height are refused instead of being handed to the driver.
  if (!inPage_ || y_ >= options_->header.cupsHeight) return false;
  return LabelWriteLine(job_, options_, device_, y_++, row);
}

bool LabelFeed::EndPage() {
  if (!inPage_) return false;
  // The page counts as closed before the driver's end runs, so a failed end is never ended a
  // second time.
  inPage_ = false;
  const bool ok = LabelEndPage(job_, options_, device_, pages_);
  // PAPPL counts the pages it draws itself; these it does not see. The
  // printer prints every copy of the page (as its label quantity).
  if (ok) papplJobSetImpressionsCompleted(job_, LabelCopies(*options_));
  return ok;
}

bool LabelFeed::Finish() {
  if (!started_) return false;
  // Cleared first, so the destructor does not end the job again.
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
    // Any other value, auto included, becomes kAuto.
    default:
      return Scaling::kAuto;
  }
}

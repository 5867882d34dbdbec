// Pages the application reads itself (pictures, PDF pages, spooled
// rasters), handed to the label driver's page calls as PAPPL hands its own
// raster pages (label_feed.cpp). One feed per job.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>

#include "app/page_fit.h"
#include "common/page_image.h"

// IPP print-scaling as the placement on the label takes it.
Scaling ScalingOf(pappl_scaling_t s);

class LabelFeed {
 public:
  // Creates the job's print options; ok() is false when that failed.
  LabelFeed(pappl_job_t* job, pappl_device_t* device);
  ~LabelFeed();
  LabelFeed(const LabelFeed&) = delete;
  LabelFeed& operator=(const LabelFeed&) = delete;

  bool ok() const { return options_ != nullptr; }
  pappl_job_t* job() const { return job_; }
  // The job's options: media, print-scaling, the printer's resolution.
  const pappl_pr_options_t& options() const { return *options_; }
  int dpi() const { return dpi_; }
  // The dots the printer's print head prints across (0: unknown).
  uint32_t headDots() const { return headDots_; }
  // The job's orientation-requested. A job that names none takes the
  // printer's default, except the portrait that IPP Everywhere printers
  // declare: it is turned to fit its label (none), as such printers do.
  int orientation() const;
  // The job's label in dots at the printer's resolution. False, with the
  // job failed and the reason given, when the printer cannot print it:
  // wider than its print head, or larger than this application prints.
  bool LabelSize(uint32_t* width, uint32_t* height) const;

  // The driver's job start; false when it refused.
  bool Start();
  // A page of 8-bit gray rows (0 black), or of red-green-blue rows, at the
  // printer's resolution.
  bool StartGrayPage(uint32_t width, uint32_t height);
  bool StartRgbPage(uint32_t width, uint32_t height);
  // A whole page of 8-bit gray at the printer's resolution, drawn by the
  // caller (its stride the width padded to 4 bytes), taken without a copy
  // and ended.
  bool GrayPage(PageImage page);
  // A page as its raster header describes it; the driver checks it.
  bool StartPage(const cups_page_header2_t& header);
  bool Row(const uint8_t* row);
  bool EndPage();
  // The driver's job end; true when the job printed as it should. Called
  // once after Start succeeded, whatever happened in between.
  bool Finish();

  unsigned pages() const { return pages_; }

 private:
  // The job's header for a page of 8-bit channels at the printer's resolution.
  cups_page_header2_t PrinterHeader(uint32_t width, uint32_t height, unsigned bytesPerPixel) const;
  // The count and header of the next page, `rowsGiven` rows of it already
  // there; false while a page is open or before the job started.
  bool NextPage(const cups_page_header2_t& header, uint32_t rowsGiven);

  pappl_job_t* job_;
  pappl_device_t* device_;
  pappl_pr_options_t* options_ = nullptr;
  int dpi_ = 0;
  uint32_t headDots_ = 0;
  bool started_ = false;
  bool inPage_ = false;
  uint32_t y_ = 0;
  unsigned pages_ = 0;
};

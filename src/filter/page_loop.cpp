// The job from start to end: read a page, hand it to the label job, end the
// job. The label job holds each page back one pass, so the renderer always
// knows whether a page is the last; the spooler learns each page's outcome
// from the lines written here.
#include "log/joblog.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "common/raster_fields.h"
#include "filter/job_pdf_copy.h"
#include "filter/job_setup.h"
#include "filter/job_state.h"
#include "filter/page_data.h"
#include "filter/page_loop.h"
#include "job/label_job.h"
#include "pages/pdf_source.h"
#include "rfid/rfid_gate.h"
#include "settings/initalize_oem_cfg.h"

void InstallTermHandler(void (*handler)(int)) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  sigaction(SIGTERM, &action, nullptr);
  // A reader that went away must end the job with an error line, not kill
  // it silently: failed writes are detected on the stream instead.
  std::signal(SIGPIPE, SIG_IGN);
}

void StartPage(ppd_file_t*, const cups_page_header2_t* h, unsigned page) {
  LOG_PRINTF(0, LOG_DEBUG, "******************************Start Page %d ******************************", page);
  LOG_PRINTF(0, LOG_DEBUG, "Duplex = %d", RasterFieldValue(h->Duplex));
  LOG_PRINTF(0, LOG_DEBUG, "HWResolution = [ %d %d ]", h->HWResolution[0], h->HWResolution[1]);
  LOG_PRINTF(0, LOG_DEBUG, "ImagingBoundingBox = [ %d %d %d %d ]", h->ImagingBoundingBox[0],
             h->ImagingBoundingBox[1], h->ImagingBoundingBox[2], h->ImagingBoundingBox[3]);
  LOG_PRINTF(0, LOG_DEBUG, "Margins = [ %d %d ]", h->Margins[0], h->Margins[1]);
  LOG_PRINTF(0, LOG_DEBUG, "ManualFeed = %d", RasterFieldValue(h->ManualFeed));
  LOG_PRINTF(0, LOG_DEBUG, "MediaPosition = %d", h->MediaPosition);
  LOG_PRINTF(0, LOG_DEBUG, "NumCopies = %d", h->NumCopies);
  LOG_PRINTF(0, LOG_DEBUG, "Orientation = %d", RasterFieldValue(h->Orientation));
  LOG_PRINTF(0, LOG_DEBUG, "PageSize = [ %d %d ]", h->PageSize[0], h->PageSize[1]);
  LOG_PRINTF(0, LOG_DEBUG, "cupsWidth = %d", h->cupsWidth);
  LOG_PRINTF(0, LOG_DEBUG, "cupsHeight = %d", h->cupsHeight);
  LOG_PRINTF(0, LOG_DEBUG, "cupsMediaType = %d", h->cupsMediaType);
  LOG_PRINTF(0, LOG_DEBUG, "cupsBitsPerColor = %d", h->cupsBitsPerColor);
  LOG_PRINTF(0, LOG_DEBUG, "cupsBitsPerPixel = %d", h->cupsBitsPerPixel);
  LOG_PRINTF(0, LOG_DEBUG, "cupsBytesPerLine = %d", h->cupsBytesPerLine);
  LOG_PRINTF(0, LOG_DEBUG, "cupsColorOrder = %d", RasterFieldValue(h->cupsColorOrder));
  LOG_PRINTF(0, LOG_DEBUG, "cupsColorSpace = %d", RasterFieldValue(h->cupsColorSpace));
  LOG_PRINTF(0, LOG_DEBUG, "cupsCompression = %d", h->cupsCompression);
}

void InitPrintSetting(unsigned, ppd_file_t* ppd, const cups_page_header2_t* header, LabelJob* job) {
  LOG_PRINTF(0, LOG_DEBUG, "Begin to initialize configures");
  InitalizeOemCfg(&g_oemCfg, ppd, header);
  InitDevmode(&g_devMode, header);
  InitOemPDEV(&g_oemPDEV, header);
  CheckResolutions(&g_oemCfg, &g_devMode);
  LOG_PRINTF(0, LOG_DEBUG, "Initializing configures finish");
  const bool started = job->Start(&g_oemCfg, &g_devMode, &g_oemPDEV);
  LOG_PRINTF(0, LOG_DEBUG, "Result of StartDocCMD is %d", started ? 1 : 0);
}

bool SpoolerReport::Delivered(unsigned, int, std::string* reason) {
  // Counted only once the page has left the process, not when it sits in
  // the output buffer.
  if (std::fflush(stdout) == 0) return true;
  *reason = "the print data could not be written";
  return false;
}

void SpoolerReport::PageStarts(unsigned number) {
  // The spooler's page accounting and job progress come from these lines.
  std::fprintf(stderr, "INFO: Printing page %u\n", number);
}

bool SpoolerReport::PageEnded(unsigned number, const PageOutcome& outcome) {
  switch (outcome.result) {
    case PageResult::kPrinted:
      std::fprintf(stderr, "PAGE: %u %d\n", number, outcome.copies);
      break;
    case PageResult::kEmpty:
      std::fprintf(stderr, "INFO: Page %u is blank; no label is printed for it\n", number);
      break;
    case PageResult::kRefused:
    case PageResult::kFailed:
      std::fprintf(stderr, "ERROR: Page %u not printed: %s\n", number, outcome.reason.c_str());
      break;
  }
  // A lost reader shows on the stream; the loop stops there.
  return true;
}

void TransPrintData(unsigned page, LabelJob* job, bool last) { job->RenderHeld(page, last); }

int RunFilter(int argc, char** argv) {
  std::setbuf(stderr, nullptr);
  StartJobLog();

  int fd = 0;
  cups_raster_t* raster = nullptr;
  if (OpenPageStream(argc, &fd, argv, &raster) != 0) return 1;
  Canceled = 0;
  InstallTermHandler(CancelJob);

  ppd_file_t* ppd = nullptr;
  if (OpenPpdFile(&ppd) != 0) {
    cupsRasterClose(raster);
    if (fd != 0) close(fd);
    return 1;
  }
  InitializeSetting(argv[5], ppd);

  char pdfName[256];
  std::snprintf(pdfName, sizeof pdfName, "%s", OwnJobPdfCopyName(argv[1], argv[5]).c_str());
  if (!*pdfName)
    std::fputs("WARNING: The job id is not a plain number; no temporary job files are used\n", stderr);
  LOG_PRINTF(0, LOG_DEBUG, "tempPDF: %s", pdfName);

  bool failed = false;
  SpoolerReport report;
  unsigned lost = 0;
  {
    LabelJob job(&report);
    PdfSource pdf(JobCanceled);
    cups_page_header2_t header;
    unsigned n = 0;
    bool headerRefused = false;
    for (;;) {
      if (!raster || !cupsRasterReadHeader2(raster, &header)) {
        headerRefused = raster && !RasterInputAtEnd() && !Canceled;
        break;
      }
      ++n;
      if (Canceled) break;
      if (!HandleRfid(argv[3])) {
        // The gate said why on standard error; no page of the job prints.
        DiscardPageData(raster, &header);
        failed = true;
        break;
      }
      StartPage(ppd, &header, n);
      if (n == 1 && ppd) InitPrintSetting(n, ppd, &header, &job);
      // Any PdfPreprocess value but 1 prints the raster pixels.
      if (n == 1 && g_oemCfg.PdfPreprocess == 1) pdf.Open(pdfName, argv[4], argv[5]);
      TransPrintData(n, &job, false);
      if (std::ferror(stdout)) break;  // nobody reads the output any more
      PageImage page;
      const PageStatus status = GetPrintData(&header, raster, n, &pdf, &page);
      if (status == PageStatus::kStored) job.Hold(std::move(page), n);
      if (status != PageStatus::kStored) failed = true;
      // Nothing after a page that could not be read to its end can be found.
      if (Canceled || status == PageStatus::kTruncated) break;
    }
    if (headerRefused) {
      std::fprintf(stderr, "ERROR: Invalid raster page header after page %u; the rest of the job is lost\n", n);
      failed = true;
    }
    if (!std::ferror(stdout)) TransPrintData(n, &job, true);
    lost = job.lost();
    CloseStreamFile(ppd, raster, fd, n, pdfName);
    // An empty job printed nothing the user asked for.
    if (n == 0) failed = true;
  }
  // Output is buffered until exit, so a lost reader may only show here.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("ERROR: Unable to write the print data; the printer connection was lost\n", stderr);
    failed = true;
  }
  return failed || lost > 0 ? 1 : 0;
}

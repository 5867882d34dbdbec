// The job from start to end: the page loop reads one page ahead of the
// renderer, so the renderer always knows whether a page is the last.
#include "log/joblog.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "common/raster_fields.h"
#include "filter/job_pdf_copy.h"
#include "filter/pdf_source.h"
#include "filter/rastokyvzpl.h"
#include "rfid/rfid_gate.h"
#include "settings/initalize_oem_cfg.h"
#include "zpl/zplii_render.h"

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

void InitPrintSetting(unsigned, ppd_file_t* ppd, const cups_page_header2_t* header, CZPLIIRenderClass* render) {
  LOG_PRINTF(0, LOG_DEBUG, "Begin to initialize configures");
  InitalizeOemCfg(&g_oemCfg, ppd, header);
  InitDevmode(&g_devMode, header);
  InitOemPDEV(&g_oemPDEV, header);
  CheckResolutions(&g_oemCfg, &g_devMode);
  LOG_PRINTF(0, LOG_DEBUG, "Initializing configures finish");
  render->SetOemCfgPointer(&g_oemCfg);
  render->SetDevModePointer(&g_devMode);
  render->SetOemPdevPointer(&g_oemPDEV);
  const bool started = render->StartDocCMD();
  LOG_PRINTF(0, LOG_DEBUG, "Result of StartDocCMD is %d", started ? 1 : 0);
}

void TransPrintData(unsigned page, CZPLIIRenderClass* render, HeldPage* held, bool last, JobTally* tally) {
  g_oemPDEV.dwCurPageNum = static_cast<int32_t>(page);
  const unsigned char* pixels = held ? held->image.pixels.get() : nullptr;
  LOG_PRINTF(0, LOG_DEBUG, "curPage is %d, bufStart is 0x%x", g_oemPDEV.dwCurPageNum,
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pixels)));
  if (g_oemPDEV.dwCurPageNum == 0 || !pixels) return;
  LOG_PRINTF(0, LOG_DEBUG, "pbufstart != null && dwcurpagenum > 0");
  const unsigned number = held->number;
  // The spooler's page accounting and job progress come from these lines.
  std::fprintf(stderr, "INFO: Printing page %u\n", number);
  PageOutcome outcome = render->TransCommand(std::move(held->image), last);
  held->image = PageImage{};
  // Counted only once the page has left the process, not when it sits in
  // the output buffer.
  if (outcome.result == PageResult::kPrinted && std::fflush(stdout) != 0)
    outcome = PageOutcome::Failed("the print data could not be written");
  switch (outcome.result) {
    case PageResult::kPrinted:
      ++tally->printed;
      std::fprintf(stderr, "PAGE: %u %d\n", number, outcome.copies);
      break;
    case PageResult::kEmpty:
      std::fprintf(stderr, "INFO: Page %u is blank; no label is printed for it\n", number);
      break;
    case PageResult::kRefused:
    case PageResult::kFailed:
      ++tally->lost;
      std::fprintf(stderr, "ERROR: Page %u not printed: %s\n", number, outcome.reason.c_str());
      break;
  }
  LOG_PRINTF(0, LOG_DEBUG, "page %u outcome %d", number, static_cast<int>(outcome.result));
}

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
  JobTally tally;
  {
    CZPLIIRenderClass render;
    PdfSource pdf;
    cups_page_header2_t header;
    unsigned n = 0;
    bool headerRefused = false;
    HeldPage held;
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
      if (n == 1 && ppd) InitPrintSetting(n, ppd, &header, &render);
      // Any PdfPreprocess value but 1 prints the raster pixels.
      if (n == 1 && g_oemCfg.PdfPreprocess == 1) pdf.Open(pdfName, argv[4], argv[5]);
      TransPrintData(n, &render, &held, false, &tally);
      if (std::ferror(stdout)) break;  // nobody reads the output any more
      held.number = n;
      const PageStatus status = GetPrintData(&header, raster, n, &pdf, &held.image);
      if (status != PageStatus::kStored) failed = true;
      // Nothing after a page that could not be read to its end can be found.
      if (Canceled || status == PageStatus::kTruncated) break;
    }
    if (headerRefused) {
      std::fprintf(stderr, "ERROR: Invalid raster page header after page %u; the rest of the job is lost\n", n);
      failed = true;
    }
    if (!std::ferror(stdout)) TransPrintData(n, &render, &held, true, &tally);
    CloseStreamFile(ppd, raster, fd, n, pdfName);
    // An empty job printed nothing the user asked for.
    if (n == 0) failed = true;
  }
  // Output is buffered until exit, so a lost reader may only show here.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("ERROR: Unable to write the print data; the printer connection was lost\n", stderr);
    failed = true;
  }
  return failed || tally.lost > 0 ? 1 : 0;
}

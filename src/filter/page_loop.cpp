// The job from start to end: the page loop reads one page ahead of the
// renderer, so the renderer always knows whether a page is the last.
#define KYV_LOG_FILE "rastokyvzpl"
#include "log/joblog.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "common/raster_fields.h"
#include "filter/pdf_source.h"
#include "filter/rastokyvzpl.h"
#include "rfid/RfidGate.h"
#include "settings/InitalizeOemCfg.h"
#include "zpl/ZPLIIRender.h"

namespace {

struct HeldGeometry {
  bool valid = false;
  PageLayout layout{};
};
HeldGeometry g_held;

// Header of the page the renderer is about to get. The first page's values
// come from the settings pass; each later page brings its own geometry. The
// buffer always holds 24-bit pixels, whatever the raster's depth.
void BindHeldGeometry() {
  if (!g_held.valid) return;
  const PageLayout& l = g_held.layout;
  g_oemPDEV.bmInfoHeader.biWidth = static_cast<int32_t>(l.width);
  g_oemPDEV.bmInfoHeader.biHeight = static_cast<int32_t>(l.height);
  g_oemPDEV.bmInfoHeader.biBitCount = 24;
  g_oemPDEV.srcGdiInfo.szlPhysSize.cx = static_cast<int32_t>(l.width);
  g_oemPDEV.srcGdiInfo.szlPhysSize.cy = static_cast<int32_t>(l.height);
  g_oemPDEV.srcGdiInfo.ulVertRes = l.height;
}

}  // namespace

void InstallTermHandler(void (*handler)(int)) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  sigaction(SIGTERM, &action, nullptr);
  // A reader that went away must end the job with an error line, not kill
  // it silently: failed writes are detected on the stream instead.
  std::signal(SIGPIPE, SIG_IGN);
}

void SetHeldPageGeometry(const PageLayout& layout) {
  g_held.valid = true;
  g_held.layout = layout;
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

void TransPrintData(unsigned page, CZPLIIRenderClass* render, bool last) {
  g_oemPDEV.dwCurPageNum = static_cast<int32_t>(page);
  LOG_PRINTF(0, LOG_DEBUG, "curPage is %d, bufStart is 0x%x", g_oemPDEV.dwCurPageNum,
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(g_oemPDEV.pBufStart)));
  if (g_oemPDEV.dwCurPageNum == 0 || !g_oemPDEV.pBufStart) return;
  LOG_PRINTF(0, LOG_DEBUG, "pbufstart != null && dwcurpagenum > 0");
  BindHeldGeometry();
  // The spooler's page accounting and job progress come from these lines.
  static unsigned sent = 0;
  std::fprintf(stderr, "INFO: Printing page %u\n", sent + 1);
  if (render->TransCommand(last))
    std::fprintf(stderr, "PAGE: %u %d\n", ++sent, g_oemPDEV.sCurCopies > 0 ? g_oemPDEV.sCurCopies : 1);
  if (g_oemPDEV.pBufStart) {
    LOG_PRINTF(0, LOG_DEBUG, "pbufstart: 0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(g_oemPDEV.pBufStart)));
    std::free(g_oemPDEV.pBufStart);
    g_oemPDEV.pBufStart = nullptr;
  }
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
  BuildTempPdfName(argv[1], pdfName, sizeof pdfName);
  if (!*pdfName)
    std::fputs("WARNING: The job id is not a plain number; no temporary job files are used\n", stderr);
  LOG_PRINTF(0, LOG_DEBUG, "tempPDF: %s", pdfName);

  bool failed = false;
  {
    CZPLIIRenderClass render;
    PdfSource pdf;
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
        DiscardPageData(raster, &header);
        break;
      }
      StartPage(ppd, &header, n);
      if (n == 1 && ppd) InitPrintSetting(n, ppd, &header, &render);
      // Any PdfPreprocess value but 1 prints the raster pixels.
      if (n == 1 && g_oemCfg.PdfPreprocess == 1) pdf.Open(pdfName, argv[4], argv[5]);
      TransPrintData(n, &render, false);
      if (std::ferror(stdout)) break;  // nobody reads the output any more
      if (GetPrintData(&header, raster, n, &pdf) != PageStatus::kStored) failed = true;
      if (Canceled) break;
    }
    if (headerRefused) {
      std::fprintf(stderr, "ERROR: Invalid raster page header after page %u; the rest of the job is lost\n", n);
      failed = true;
    }
    if (!std::ferror(stdout)) TransPrintData(n, &render, true);
    CloseStreamFile(ppd, raster, fd, n, pdfName);
  }
  // Output is buffered until exit, so a lost reader may only show here.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("ERROR: Unable to write the print data; the printer connection was lost\n", stderr);
    failed = true;
  }
  return failed ? 1 : 0;
}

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
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "app/label_options.h"
#include "app/socket_device.h"
#include "common/malloc_bytes.h"
#include "settings/option_choices.h"
#include "zpl/ZPLIIRender.h"

namespace {

// Larger pages are refused, as the filter refuses them: no label needs them
// and the renderer holds several copies of a page.
constexpr uint64_t kMaxPageBytes = uint64_t{1} << 30;

std::optional<uint64_t> MulSize(uint64_t a, uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return std::nullopt;
  return a * b;
}

enum class PixelFormat { kWhite8, kBlack8, kBlack1, kRgb24 };

struct PageImage {
  MallocBytes pixels;  // blue-green-red, rows padded to 4 bytes, 0 black
  uint32_t width = 0, height = 0, stride = 0, size = 0;
  int xdpi = 0, ydpi = 0;
  uint32_t rowsWritten = 0;
  PixelFormat format = PixelFormat::kWhite8;
};

enum class PageOutcome { kPrinted, kFailed, kConnectionLost };

struct LabelJob {
  pappl_job_t* job = nullptr;
  pappl_device_t* device = nullptr;
  tagOEMCFG cfg{};
  _DEVMODE devmode{};
  _OEMPDEV pdev{};
  CZPLIIRenderClass render;
  bool writeFailed = false;
  PageImage incoming;  // the page PAPPL is writing
  PageImage held;      // the page waiting for the renderer
  unsigned heldNumber = 0;
  unsigned printed = 0;
  // PAPPL draws a picture once per copy; the copies go to the printer as
  // the label's quantity instead, so only the first drawing is printed.
  unsigned keepPages = 0;  // 0: every page
  unsigned pagesSeen = 0;
  bool started = false;  // job start commands sent
  bool pageRefused = false;  // a page failed here, which PAPPL turns into a cancel
};

bool DrawsCopiesAsPages(const char* format) {
  return format && (std::strcmp(format, "image/png") == 0 || std::strcmp(format, "image/jpeg") == 0);
}

LabelJob* JobOf(pappl_job_t* job) { return static_cast<LabelJob*>(papplJobGetData(job)); }

// Every byte of the renderer goes to the printer's device; the first failed
// write marks the connection as lost and nothing more is sent.
size_t WriteToDevice(LabelJob* lj, const void* data, size_t size) {
  if (lj->writeFailed) return 0;
  const ssize_t n = papplDeviceWrite(lj->device, data, size);
  if (n < 0 || static_cast<size_t>(n) != size) {
    lj->writeFailed = true;
    papplLogJob(lj->job, PAPPL_LOGLEVEL_ERROR, "The printer stopped taking data after %u labels", lj->printed);
    return 0;
  }
  return size;
}

bool FindFormat(const cups_page_header2_t& h, PixelFormat* format) {
  const int space = h.cupsColorSpace;
  const bool light = space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW;
  const bool ink = space == CUPS_CSPACE_K;
  if (h.cupsBitsPerPixel == 8 && (light || ink)) *format = light ? PixelFormat::kWhite8 : PixelFormat::kBlack8;
  else if (h.cupsBitsPerPixel == 1 && ink) *format = PixelFormat::kBlack1;
  else if (h.cupsBitsPerPixel == 24 && (space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB)) *format = PixelFormat::kRgb24;
  else return false;
  return true;
}

void ConvertLine(const unsigned char* in, const PageImage& page, uint8_t* out) {
  for (uint32_t x = 0; x < page.width; ++x, out += 3) {
    switch (page.format) {
      case PixelFormat::kWhite8:
        out[0] = out[1] = out[2] = in[x];
        break;
      case PixelFormat::kBlack8:
        out[0] = out[1] = out[2] = static_cast<uint8_t>(255 - in[x]);
        break;
      case PixelFormat::kBlack1:
        out[0] = out[1] = out[2] = (in[x >> 3] & (0x80u >> (x & 7))) ? 0 : 255;
        break;
      case PixelFormat::kRgb24:
        out[0] = in[3 * x + 2];
        out[1] = in[3 * x + 1];
        out[2] = in[3 * x];
        break;
    }
  }
}

// One page through the renderer, as the filter's page loop hands it over.
PageOutcome RenderHeld(LabelJob* lj, bool last) {
  // The printer is set up with the first page that prints, so that a job
  // whose pages all fail leaves it as it was.
  if (!lj->started) {
    lj->started = true;
    lj->render.StartDocCMD();
  }
  PageImage& page = lj->held;
  _OEMPDEV& pdev = lj->pdev;
  pdev.dwCurPageNum = static_cast<int32_t>(lj->heldNumber);
  pdev.bmInfoHeader.biWidth = static_cast<int32_t>(page.width);
  pdev.bmInfoHeader.biHeight = static_cast<int32_t>(page.height);
  pdev.bmInfoHeader.biBitCount = 24;
  pdev.srcGdiInfo.szlPhysSize.cx = static_cast<int32_t>(page.width);
  pdev.srcGdiInfo.szlPhysSize.cy = static_cast<int32_t>(page.height);
  pdev.srcGdiInfo.ulVertRes = page.height;
  lj->devmode.dmPrintQuality = static_cast<int16_t>(page.xdpi);
  lj->devmode.dmYResolution = static_cast<int16_t>(page.ydpi);
  pdev.dwBufSize = page.size;
  pdev.pBufStart = page.pixels.release();
  const bool rendered = lj->render.TransCommand(last);
  // The renderer may have replaced the buffer with one at printer resolution.
  MallocBytes done(pdev.pBufStart);
  pdev.pBufStart = nullptr;
  page = PageImage{};
  if (lj->writeFailed) return PageOutcome::kConnectionLost;
  if (!rendered) return PageOutcome::kFailed;
  ++lj->printed;
  return PageOutcome::kPrinted;
}

// The job's state follows the page: a lost printer stops the job with
// printer-stopped and marks the printer offline until it answers again.
bool Report(LabelJob* lj, PageOutcome outcome) {
  switch (outcome) {
    case PageOutcome::kPrinted:
      return true;
    case PageOutcome::kConnectionLost:
      papplJobSetReasons(lj->job, PAPPL_JREASON_PRINTER_STOPPED | PAPPL_JREASON_ERRORS_DETECTED, 0);
      papplJobSetMessage(lj->job, "The printer stopped taking data after %u pages", lj->printed);
      papplPrinterSetReasons(papplJobGetPrinter(lj->job), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
      return false;
    case PageOutcome::kFailed:
      papplJobSetReasons(lj->job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, 0);
      papplJobSetMessage(lj->job, "Page %u could not be rendered", lj->heldNumber);
      return false;
  }
  return false;
}

bool Refuse(pappl_job_t* job, const char* reason) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", reason);
  papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, 0);
  papplJobSetMessage(job, "%s", reason);
  return false;
}

}  // namespace

bool LabelStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(printer, &driver);
  const bool darkness = papplJobGetAttribute(job, "print-darkness") != nullptr;
  ipp_t* defaults = papplPrinterGetDriverAttributes(printer);
  const LabelJobChoices choices = ChoicesForJob(*options, driver.mode_configured, darkness, defaults);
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
  if (DrawsCopiesAsPages(papplJobGetFormat(job))) lj->keepPages = 1;
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Document format %s, copies %d", papplJobGetFormat(job), choices.copies);
  for (const auto& c : choices.choices)
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "%s=%s", c.first.c_str(), c.second.c_str());

  LabelJob* raw = lj.get();
  raw->render.SetOemCfgPointer(&raw->cfg);
  raw->render.SetDevModePointer(&raw->devmode);
  raw->render.SetOemPdevPointer(&raw->pdev);
  raw->render.SetOutputSink([raw](const void* data, size_t size) { return WriteToDevice(raw, data, size); });
  papplJobSetData(job, lj.release());
  // The printer answered: whatever stopped it before is over.
  papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);

  return true;
}

bool LabelStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
  LabelJob* lj = JobOf(job);
  if (!lj) return false;
  const cups_page_header2_t& h = options->header;
  PageImage& img = lj->incoming;
  img = PageImage{};
  auto refuse = [&](const char* reason) {
    lj->pageRefused = true;
    return Refuse(job, reason);
  };
  if (!FindFormat(h, &img.format)) return refuse("The page's pixel format cannot be printed");
  if (h.cupsWidth == 0 || h.cupsHeight == 0) return refuse("The page has no pixels");
  const auto stride = MulSize((uint64_t{h.cupsWidth} * 24 + 31) / 32, 4);
  const auto size = stride ? MulSize(*stride, h.cupsHeight) : std::nullopt;
  if (!size || *size > kMaxPageBytes) return refuse("The page is larger than 1 GiB");
  img.pixels = CallocBytes(static_cast<size_t>(*size));
  if (!img.pixels) return refuse("Out of memory for the page");
  img.width = h.cupsWidth;
  img.height = h.cupsHeight;
  img.stride = static_cast<uint32_t>(*stride);
  img.size = static_cast<uint32_t>(*size);
  img.xdpi = static_cast<int>(h.HWResolution[0]);
  img.ydpi = static_cast<int>(h.HWResolution[1]);
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Page %u: %ux%u at %dx%d dpi", page, img.width, img.height, img.xdpi,
              img.ydpi);
  return true;
}

bool LabelWriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y, const unsigned char* line) {
  LabelJob* lj = JobOf(job);
  if (!lj || !lj->incoming.pixels || y >= lj->incoming.height) return false;
  PageImage& img = lj->incoming;
  ConvertLine(line, img, img.pixels.get() + static_cast<size_t>(y) * img.stride);
  if (y + 1 > img.rowsWritten) img.rowsWritten = y + 1;
  return true;
}

bool LabelEndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device, unsigned page) {
  LabelJob* lj = JobOf(job);
  if (!lj || !lj->incoming.pixels) return false;
  // Rows never written would print black: a short page is not printed.
  if (lj->incoming.rowsWritten < lj->incoming.height) {
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, 0);
    papplJobSetMessage(job, "Page %u ended after %u of %u lines", page, lj->incoming.rowsWritten,
                       lj->incoming.height);
    lj->incoming = PageImage{};
    lj->pageRefused = true;
    return false;
  }
  // PAPPL numbers every drawing of a picture as page 1; count them here.
  if (lj->keepPages && ++lj->pagesSeen > lj->keepPages) {
    lj->incoming = PageImage{};
    return true;
  }
  bool ok = true;
  if (lj->held.pixels) ok = Report(lj, RenderHeld(lj, false));
  lj->held = std::move(lj->incoming);
  lj->heldNumber = page;
  papplDeviceFlush(device);
  return ok;
}

bool LabelEndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  std::unique_ptr<LabelJob> lj(JobOf(job));
  papplJobSetData(job, nullptr);
  if (!lj) return false;
  bool ok = true;
  // The page held back is whole and prints even when a later page was bad,
  // as the filter prints the pages before a damaged one; only a lost printer
  // or a cancelled job stops it.
  const pappl_jreason_t reasons = papplJobGetReasons(job);
  const bool failed = (reasons & (PAPPL_JREASON_DOCUMENT_FORMAT_ERROR | PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR |
                                  PAPPL_JREASON_PRINTER_STOPPED)) != 0;
  const bool cancelled = papplJobIsCanceled(job) && !lj->pageRefused;
  if (lj->held.pixels && !(reasons & PAPPL_JREASON_PRINTER_STOPPED) && !cancelled)
    ok = Report(lj.get(), RenderHeld(lj.get(), true));
  papplDeviceFlush(device);
  // Pages count as printed once the printer has taken them, not when they
  // went into the connection's buffers.
  if (lj->started && !lj->writeFailed && !WaitForPrinterToTakeAll(device)) {
    lj->writeFailed = true;
    ok = Report(lj.get(), PageOutcome::kConnectionLost);
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%u pages rendered", lj->printed);
  return ok && !failed;
}

bool LabelPrintRaw(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
  const char* name = papplJobGetFilename(job);
  const int fd = name ? open(name, O_RDONLY) : -1;
  if (fd < 0) return Refuse(job, "The job's document cannot be read");
  unsigned char buffer[65536];
  size_t total = 0;
  bool ok = true;
  for (;;) {
    if (papplJobIsCanceled(job)) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      ok = Refuse(job, "The job's document cannot be read");
      break;
    }
    if (papplDeviceWrite(device, buffer, static_cast<size_t>(n)) != n) {
      papplJobSetReasons(job, PAPPL_JREASON_PRINTER_STOPPED | PAPPL_JREASON_ERRORS_DETECTED, 0);
      papplJobSetMessage(job, "The printer stopped taking data after %zu bytes", total);
      papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
      ok = false;
      break;
    }
    total += static_cast<size_t>(n);
  }
  close(fd);
  papplDeviceFlush(device);
  if (ok && total > 0 && !WaitForPrinterToTakeAll(device)) {
    papplJobSetReasons(job, PAPPL_JREASON_PRINTER_STOPPED | PAPPL_JREASON_ERRORS_DETECTED, 0);
    papplJobSetMessage(job, "The printer stopped taking data");
    papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    ok = false;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%zu bytes of printer commands sent", total);
  return ok;
}

#include "app/pdf_input.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/label_render.h"
#include "filter/PdfPreprocess.h"
#include "filter/tool_run.h"

#ifndef KYV_GS_PROGRAM
#define KYV_GS_PROGRAM "/usr/bin/gs"
#endif

namespace {

// 16384 dots are 27 in at 600 dpi, beyond every label.
constexpr uint32_t kMaxSide = 16384;
// Ghostscript writes its pages to the pipe, and at most a font cache to
// disk; a page of kMaxSide squared is 256 MiB of gray.
constexpr uint64_t kRendererMaxFileBytes = uint64_t{64} << 20;
constexpr uint64_t kRendererAddressSpace = uint64_t{1} << 30;
// A label page renders in well under a second; a minute of silence is a
// document that does not end.
constexpr int kRendererIdleMs = 60 * 1000;

// Ghostscript's pages, one PGM after another, handed to the label driver's
// page calls as the bytes arrive.
class PgmPageFeed {
 public:
  PgmPageFeed(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, int dpi)
      : job_(job), options_(options), device_(device), dpi_(dpi) {}

  // False stops the renderer: a page failed, the stream is not PGM, or the
  // job was cancelled.
  bool Take(const uint8_t* data, size_t n) {
    if (papplJobIsCanceled(job_)) return false;
    while (ok_ && n > 0) {
      if (!inPage_) {
        // Byte by byte: the header ends where the pixels begin.
        header_.push_back(static_cast<char>(*data++));
        --n;
        int width = 0, height = 0;
        size_t used = 0;
        const PpmHeader got = ParseNetpbmHeader(reinterpret_cast<const uint8_t*>(header_.data()), header_.size(),
                                                '5', &width, &height, &used);
        if (got == PpmHeader::kUsable && static_cast<uint32_t>(width) <= kMaxSide &&
            static_cast<uint32_t>(height) <= kMaxSide)
          StartPage(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        else if (got != PpmHeader::kIncomplete || header_.size() > kMaxHeader)
          ok_ = false;
        continue;
      }
      const size_t take = std::min(n, row_.size() - filled_);
      std::memcpy(row_.data() + filled_, data, take);
      filled_ += take;
      data += take;
      n -= take;
      if (filled_ < row_.size()) continue;
      filled_ = 0;
      ok_ = LabelWriteLine(job_, options_, device_, y_, row_.data());
      if (ok_ && ++y_ == options_->header.cupsHeight) EndPage();
    }
    return ok_;
  }

  // At the end of the stream: a page cut short is ended, so that the driver
  // reports it and prints the pages before it; a cancelled job's page was
  // cut short on purpose and is left to the cancellation.
  void Finish() {
    if (inPage_ && ok_ && !papplJobIsCanceled(job_)) EndPage();
  }

  bool ok() const { return ok_; }
  // The stream ended where a page would start.
  bool BetweenPages() const { return !inPage_ && header_.empty(); }
  unsigned pages() const { return pages_; }

 private:
  static constexpr size_t kMaxHeader = 1024;

  void StartPage(uint32_t width, uint32_t height) {
    header_.clear();
    ++pages_;
    cups_page_header2_t& h = options_->header;
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 8;
    h.cupsBytesPerLine = width;
    h.cupsColorSpace = CUPS_CSPACE_SW;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.HWResolution[0] = h.HWResolution[1] = static_cast<unsigned>(dpi_);
    ok_ = LabelStartPage(job_, options_, device_, pages_);
    row_.assign(width, 0);
    filled_ = 0;
    y_ = 0;
    inPage_ = ok_;
  }

  void EndPage() {
    inPage_ = false;
    ok_ = LabelEndPage(job_, options_, device_, pages_);
    // PAPPL counts the pages it draws itself; these it does not see.
    if (ok_) papplJobSetImpressionsCompleted(job_, 1);
  }

  pappl_job_t* job_;
  pappl_pr_options_t* options_;
  pappl_device_t* device_;
  int dpi_;
  bool ok_ = true;
  bool inPage_ = false;
  std::string header_;
  std::vector<unsigned char> row_;
  size_t filled_ = 0;
  uint32_t y_ = 0;
  unsigned pages_ = 0;
};

// Ghostscript renders every page as 8-bit gray into a pipe, started as the
// filter starts its PDF tools: no shell, none of the server's descriptors,
// bounded in memory and in the files it may write. A long job to a slow
// printer may take any time; a renderer that falls silent is stopped.
ToolCommand RendererCommand(pappl_job_t* job, const char* file, int dpi) {
  ToolCommand command;
  command.args = {KYV_GS_PROGRAM, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE", "-sDEVICE=pgmraw",
                  "-r" + std::to_string(dpi), "-sOutputFile=-", "-f", file};
  command.timeoutMs = 0;
  command.idleTimeoutMs = kRendererIdleMs;
  command.canceled = [job] { return papplJobIsCanceled(job); };
  command.maxFileBytes = kRendererMaxFileBytes;
  command.maxAddressSpace = kRendererAddressSpace;
  return command;
}

}  // namespace

bool ReadPgmHeader(const std::string& text, uint32_t maxSide, uint32_t* width, uint32_t* height, size_t* used) {
  int w = 0, h = 0;
  size_t length = 0;
  if (ParseNetpbmHeader(reinterpret_cast<const uint8_t*>(text.data()), text.size(), '5', &w, &h, &length) !=
          PpmHeader::kUsable ||
      static_cast<uint32_t>(w) > maxSide || static_cast<uint32_t>(h) > maxSide)
    return false;
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
  *used = length;
  return true;
}

bool PrintPdfJob(pappl_job_t* job, pappl_device_t* device, void*) {
  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(papplJobGetPrinter(job), &driver);
  const char* file = papplJobGetFilename(job);
  if (!file) return FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The job's document cannot be read");
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false);
  if (!options || !LabelStartJob(job, options, device)) {
    if (options) papplJobDeletePrintOptions(options);
    return false;
  }

  PgmPageFeed feed(job, options, device, driver.x_default);
  const ToolRun run = RunTool(RendererCommand(job, file, driver.x_default),
                              [&feed](const uint8_t* data, size_t n) { return feed.Take(data, n); });
  feed.Finish();
  // The driver has said why when it failed; the rest is the renderer's.
  const bool printed = LabelEndJob(job, options, device);
  papplJobDeletePrintOptions(options);
  if (!run.started) return FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The PDF renderer could not be started");
  if (!printed || papplJobIsCanceled(job)) return false;
  if (run.timedOut) return FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The PDF renderer stopped producing pages");
  if (!feed.ok() || run.exitStatus != 0 || !feed.BetweenPages() || feed.pages() == 0)
    return FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The PDF could not be rendered");
  return true;
}

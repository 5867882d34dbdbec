// The per-job decisions of the PDF path: whether the job's PDF may be used
// at all, and whether a PDF page is the raster page it would replace.
#include "log/joblog.h"

#include "pages/pdf_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pages/pdf_page_options.h"
#include "pages/pdf_tools.h"
#include "pages/ppm_image.h"
#include "pages/tool_run.h"

namespace {

// pdfinfo answers from the document's catalogue; pdftoppm renders one label
// page, which takes well under a second at printer resolutions. The limits
// only stop a tool that hangs on a damaged document.
constexpr int kPdfinfoTimeoutMs = 30 * 1000;
constexpr int kPdftoppmTimeoutMs = 120 * 1000;
constexpr size_t kPdfinfoMaxOutput = 64 * 1024;

// The tools write no file of their own; a font cache is the most they may
// need to write.
constexpr uint64_t kToolMaxFileBytes = uint64_t{64} << 20;
// pdfinfo and an idle pdftoppm need about 20 MiB of address space; pdftoppm
// holds its page bitmap and a row of output on top of that.
constexpr uint64_t kToolBaseAddressSpace = uint64_t{128} << 20;

// The tools see the PDF only as the descriptor opened and checked here.
constexpr char kPdfPath[] = "/dev/fd/3";

// A page of the PDF counts as the raster's size when it is within a point
// (the raster's page size is whole points) and a pixel of rounding.
bool SameLength(double points, unsigned dpi, uint32_t pixels) {
  const double expected = points * dpi / 72.0;
  return std::fabs(expected - pixels) <= dpi / 72.0 + 1.0;
}

std::string SizeMismatch(unsigned page, const PdfPageGeometry& g, const cups_page_header2_t& h) {
  char text[200];
  std::snprintf(text, sizeof text, "PDF page %u is %.6g x %.6g pt, raster page %u is %u x %u pixels at %u x %u dpi",
                page, g.width(), g.height(), page, h.cupsWidth, h.cupsHeight, h.HWResolution[0], h.HWResolution[1]);
  return text;
}

ToolCommand PdfToolCommand(const std::vector<std::string>& args, int fd, int timeoutMs, uint64_t addressSpace,
                           const std::function<bool()>& canceled) {
  ToolCommand command;
  command.args = args;
  command.canceled = canceled;
  command.timeoutMs = timeoutMs;
  command.maxFileBytes = kToolMaxFileBytes;
  command.maxAddressSpace = addressSpace;
  command.passFd = fd;
  return command;
}

void LogToolRun(const std::vector<std::string>& args, const ToolRun& run) {
  LOG_PRINTF(0, LOG_DEBUG, "system cmd: %s, ret: %d", JoinArgs(args).c_str(), run.exitStatus);
}

}  // namespace

PdfSource::PdfSource(std::function<bool()> canceled) : canceled_(std::move(canceled)) {}

// pdfinfo's text for the job's PDF; empty when it failed.
std::string PdfSource::Info(const std::vector<std::string>& args) {
  ToolRun run =
      RunTool(PdfToolCommand(args, fd_, kPdfinfoTimeoutMs, kToolBaseAddressSpace, canceled_), kPdfinfoMaxOutput);
  LogToolRun(args, run);
  return run.exitStatus == 0 ? std::move(run.out) : std::string();
}

PdfSource::~PdfSource() {
  if (fd_ >= 0) close(fd_);
}

void PdfSource::TurnOff(const std::string& reason) {
  std::fprintf(stderr, "WARNING: Pages are not rendered from the PDF: %s; printing the raster pages\n",
               reason.c_str());
  LOG_PRINTF(0, LOG_DEBUG, "PDF path off: %s", reason.c_str());
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void PdfSource::Open(char* pdfName, const char* copies, const char* options) {
  if (fd_ >= 0) return;
  if (!pdfName || !*pdfName) return TurnOff("the job id is not a plain number");
  if (const std::optional<std::string> reason = PageChangingOption(copies, options)) return TurnOff(*reason);

  // Not following a link, and not waiting on a FIFO someone put there.
  const int fd = open(pdfName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT)
      return TurnOff("no copy of the job's PDF was kept (the job is not a PDF, or it could not be stored)");
    const std::string why =
        std::string(pdfName) + (err == ELOOP ? " is a symbolic link" : ": " + std::string(std::strerror(err)));
    // Whatever is there was not made by this job's stage: it is left alone.
    pdfName[0] = '\0';
    return TurnOff(why);
  }
  struct stat st {};
  const char* wrong = nullptr;
  if (fstat(fd, &st) != 0)
    wrong = "cannot be examined";
  else if (!S_ISREG(st.st_mode))
    wrong = "is not a regular file";
  else if (st.st_uid != geteuid())
    wrong = "belongs to another user";
  else if (st.st_nlink != 1)
    wrong = "has more than one name";
  else if (st.st_mode & (S_IWGRP | S_IWOTH))
    wrong = "is writable by others";
  if (wrong) {
    close(fd);
    const std::string why = std::string(pdfName) + " " + wrong;
    // Only a file of ours is deleted at the end of the job.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) pdfName[0] = '\0';
    return TurnOff(why);
  }
  fd_ = fd;
  // From here the copy lives in the descriptor alone, so that it goes with
  // this process however the job ends. The name is dropped only while it
  // still names the file that was checked.
  struct stat named {};
  if (lstat(pdfName, &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) unlink(pdfName);
  pdfName[0] = '\0';

  const std::optional<unsigned> pages = ParsePdfPageCount(Info({"pdfinfo", kPdfPath}));
  if (!pages) return TurnOff("pdfinfo cannot read the job's PDF");
  pages_ = *pages;
  LOG_PRINTF(0, LOG_DEBUG, "PDF path on: %u pages", pages_);
}

PdfRender PdfSource::RenderPage(unsigned page, const cups_page_header2_t& header, size_t stride) {
  PdfRender r;
  auto refuse = [&](const std::string& why) {
    r.refusal = why;
    TurnOff(why);
    return std::move(r);
  };
  if (fd_ < 0) {
    r.refusal = "the PDF path is off";
    return r;
  }
  const unsigned xdpi = header.HWResolution[0], ydpi = header.HWResolution[1];
  const uint32_t w = header.cupsWidth, h = header.cupsHeight;
  if (page == 0 || page > pages_)
    return refuse("the raster has more pages than the PDF's " + std::to_string(pages_));
  if (xdpi == 0 || ydpi == 0 || w == 0 || h == 0 || stride < uint64_t{w} * 3)
    return refuse("raster page " + std::to_string(page) + " has no usable size or resolution");

  const std::string p = std::to_string(page);
  const std::optional<PdfPageGeometry> g =
      ParsePdfPageGeometry(Info({"pdfinfo", "-box", "-f", p, "-l", p, kPdfPath}), page);
  if (!g) return refuse("pdfinfo gives no size for PDF page " + p);
  // The print pipeline shows a page's crop box turned by the page's own
  // rotation, as the rasteriser does; a crop box reaching beyond the page
  // leaves what is shown there open.
  if (!g->cropInside()) return refuse("the crop box of PDF page " + p + " reaches beyond the page");
  if (!SameLength(g->width(), xdpi, w) || !SameLength(g->height(), ydpi, h))
    return refuse(SizeMismatch(page, *g, header));

  const uint64_t bytes = uint64_t{stride} * h;
  MallocBytes pixels = CallocBytes(static_cast<size_t>(bytes));
  if (!pixels) return refuse("no memory for page " + p);
  PpmRowReader reader(w, h, pixels.get(), stride);
  const uint64_t space = kToolBaseAddressSpace + 2 * uint64_t{w} * 3 * h;
  const std::vector<std::string> args = PdftoppmCmd(kPdfPath, page, w, h, g->rotation);
  const ToolRun run = RunTool(PdfToolCommand(args, fd_, kPdftoppmTimeoutMs, space, canceled_),
                              [&](const uint8_t* data, size_t n) { return reader.Feed(data, n); });
  LogToolRun(args, run);
  if (reader.error()) return refuse(std::string("page ") + p + ": " + reader.error());
  if (run.timedOut) return refuse("pdftoppm did not finish page " + p + " in time");
  if (!run.started) return refuse("pdftoppm cannot be run");
  if (run.exitStatus != 0 || !reader.complete()) {
    const std::string signal = run.termSignal ? " (signal " + std::to_string(run.termSignal) + ")" : "";
    return refuse("pdftoppm failed on page " + p + signal);
  }
  r.pixels = std::move(pixels);
  return r;
}

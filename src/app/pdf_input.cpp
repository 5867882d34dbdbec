#include "app/pdf_input.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/label_render.h"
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

bool Fail(pappl_job_t* job, pappl_jreason_t reason, const char* message) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message);
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  papplJobSetMessage(job, "%s", message);
  return false;
}

// Reads exactly `size` bytes unless the stream ends first.
bool ReadFull(int fd, void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads a PGM header byte by byte: it is short, and the pixels follow.
bool ReadHeader(int fd, uint32_t* width, uint32_t* height, bool* atEnd) {
  std::string text;
  *atEnd = false;
  for (;;) {
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *atEnd = text.empty();
      return false;
    }
    text.push_back(c);
    size_t used = 0;
    if (ReadPgmHeader(text, kMaxSide, width, height, &used) && used == text.size()) return true;
    if (text.size() > 1024) return false;
  }
}

// Ghostscript renders every page as 8-bit gray into a pipe, started as the
// filter starts its PDF tools: no shell, none of the server's descriptors,
// and bounded in memory and in the files it may write.
pid_t StartRenderer(const char* file, int dpi, int* out) {
  ToolCommand command;
  command.args = {KYV_GS_PROGRAM, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE", "-sDEVICE=pgmraw",
                  "-r" + std::to_string(dpi), "-sOutputFile=-", "-f", file};
  command.maxFileBytes = kRendererMaxFileBytes;
  command.maxAddressSpace = kRendererAddressSpace;
  return SpawnTool(command, out);
}

}  // namespace

bool ReadPgmHeader(const std::string& text, uint32_t maxSide, uint32_t* width, uint32_t* height, size_t* used) {
  if (text.size() < 2 || text[0] != 'P' || text[1] != '5') return false;
  size_t at = 2;
  uint64_t values[3];
  for (uint64_t& v : values) {
    // White space and comments up to the number.
    for (;;) {
      if (at >= text.size()) return false;
      if (text[at] == '#') {
        while (at < text.size() && text[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
      } else {
        break;
      }
    }
    if (!std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    v = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      v = v * 10 + static_cast<uint64_t>(text[at++] - '0');
      if (v > 0xffffffffu) return false;
    }
  }
  // One white space character ends the header.
  if (at >= text.size() || !std::isspace(static_cast<unsigned char>(text[at]))) return false;
  if (values[0] == 0 || values[1] == 0 || values[0] > maxSide || values[1] > maxSide || values[2] != 255) return false;
  *width = static_cast<uint32_t>(values[0]);
  *height = static_cast<uint32_t>(values[1]);
  *used = at + 1;
  return true;
}

bool PrintPdfJob(pappl_job_t* job, pappl_device_t* device, void*) {
  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(papplJobGetPrinter(job), &driver);
  const int dpi = driver.x_default;
  const char* file = papplJobGetFilename(job);
  int pixels = -1;
  const pid_t pid = file ? StartRenderer(file, dpi, &pixels) : -1;
  if (pid < 0) return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The PDF renderer could not be started");

  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false);
  bool ok = options && LabelStartJob(job, options, device);
  unsigned pages = 0;
  bool clean = false;  // the renderer's output ended where a page would start
  std::vector<unsigned char> row;
  while (ok && !papplJobIsCanceled(job)) {
    uint32_t width = 0, height = 0;
    bool atEnd = false;
    if (!ReadHeader(pixels, &width, &height, &atEnd)) {
      clean = atEnd;
      break;
    }
    ++pages;
    cups_page_header2_t& h = options->header;
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 8;
    h.cupsBytesPerLine = width;
    h.cupsColorSpace = CUPS_CSPACE_SW;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.HWResolution[0] = h.HWResolution[1] = static_cast<unsigned>(dpi);
    ok = LabelStartPage(job, options, device, pages);
    row.resize(width);
    for (uint32_t y = 0; ok && y < height; ++y) {
      if (!ReadFull(pixels, row.data(), row.size())) break;  // the page end finds the short page
      ok = LabelWriteLine(job, options, device, y, row.data());
    }
    if (ok) ok = LabelEndPage(job, options, device, pages);
    // PAPPL counts the pages it draws itself; these it does not see.
    if (ok) papplJobSetImpressionsCompleted(job, 1);
  }
  if (options) {
    const bool ended = LabelEndJob(job, options, device);
    ok = ok && ended;
  }
  close(pixels);
  int status = 0;
  if (!clean) kill(pid, SIGTERM);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (options) papplJobDeletePrintOptions(options);
  const bool rendered = clean && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (ok && (!rendered || pages == 0))
    return Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The PDF could not be rendered");
  return ok;
}

// The PDF path: the page count from pdfinfo, one page rendered by pdftoppm
// into a private directory, and the clean-up of that directory. The tools run
// without a shell, so the job id and the PDF name are only ever arguments.
#include "log/joblog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter/PdfPreprocess.h"
#include "filter/rastokyvzpl.h"
#include "filter/tool_run.h"

namespace {

// pdfinfo answers from the document's catalogue; pdftoppm renders one label
// page, which takes well under a second at printer resolutions. The limits
// only stop a tool that hangs on a damaged document.
constexpr int kPdfinfoTimeoutMs = 30 * 1000;
constexpr int kPdftoppmTimeoutMs = 120 * 1000;
constexpr size_t kPdfinfoMaxOutput = 64 * 1024;

std::optional<unsigned> PdfPageCount(const char* pdfName) {
  const std::vector<std::string> args = {"pdfinfo", pdfName};
  const ToolRun run = RunTool(args, kPdfinfoTimeoutMs, kPdfinfoMaxOutput);
  LOG_PRINTF(0, LOG_DEBUG, "system cmd: %s, ret: %d", JoinArgs(args).c_str(), run.exitStatus);
  if (run.exitStatus != 0) return std::nullopt;
  return ParsePdfPageCount(run.out);
}

// Removes everything in the private directory, then the directory. Only a
// directory this path made (under the job's prefix) is ever touched.
void RemoveWorkDir(const std::string& dir) {
  if (dir.compare(0, sizeof kJobTempPrefix - 1, kJobTempPrefix) != 0) return;
  if (DIR* listing = opendir(dir.c_str())) {
    while (dirent* entry = readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      if (unlinkat(dirfd(listing), entry->d_name, 0) != 0) unlinkat(dirfd(listing), entry->d_name, AT_REMOVEDIR);
    }
    closedir(listing);
  }
  rmdir(dir.c_str());
}

}  // namespace

int DecimalDigits(unsigned n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

std::optional<unsigned> ParsePdfPageCount(const std::string& text) {
  // The document's own strings (title, author) come first in the listing and
  // may hold line breaks; the last "Pages:" line is the tool's own.
  std::optional<unsigned> pages;
  size_t at = 0;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    if (text.compare(at, 6, "Pages:") == 0) {
      size_t p = at + 6;
      while (p < eol && text[p] == ' ') ++p;
      unsigned long long v = 0;
      const size_t start = p;
      while (p < eol && text[p] >= '0' && text[p] <= '9' && v <= 0xFFFFFFFFull) v = v * 10 + (text[p++] - '0');
      while (p < eol && (text[p] == ' ' || text[p] == '\r')) ++p;
      if (p == eol && p > start && v > 0 && v <= 0xFFFFFFFFull)
        pages = static_cast<unsigned>(v);
      else
        pages.reset();
    }
    at = eol + 1;
  }
  return pages;
}

int GetPpmFilePagesBits(const char* pdfName) {
  if (!pdfName || !*pdfName) return -1;
  const std::optional<unsigned> pages = PdfPageCount(pdfName);
  return pages ? DecimalDigits(*pages) : -1;
}

void PdftoppmCmd(char* ppmName, char** argv, unsigned page, const cups_page_header2_t* header, const char* pdfName) {
  if (!ppmName) return;
  ppmName[0] = '\0';
  if (!argv || !argv[0] || !header || !pdfName || !*pdfName) return;
  // Without a resolution the rendering would not match the raster page.
  if (header->HWResolution[0] == 0 || header->HWResolution[1] == 0) return;
  const char* jobId = argv[1];
  if (!IsPlainJobId(jobId)) return;

  const std::optional<unsigned> pages = PdfPageCount(pdfName);
  if (!pages || page == 0 || page > *pages) {
    LOG_PRINTF(0, LOG_DEBUG, "PDF page %u not available (%u pages)", page, pages ? *pages : 0u);
    return;
  }
  const int digits = DecimalDigits(*pages);

  // A directory of its own per page, mode 0700: no other job and no other
  // user can predict, read or replace the file pdftoppm writes.
  std::string dir = std::string(kJobTempPrefix) + jobId + ".XXXXXX";
  if (!mkdtemp(&dir[0])) {
    LOG_PRINTF(0, LOG_DEBUG, "mkdtemp %s failed", dir.c_str());
    return;
  }
  const std::string prefix = dir + "/KYVQ_TEMP_CUPS_" + jobId;
  LOG_PRINTF(0, LOG_DEBUG, "temp: %s-%%.%dd.ppm", prefix.c_str(), digits);

  char name[256];
  const int len = std::snprintf(name, sizeof name, "%s-%0*u.ppm", prefix.c_str(), digits, page);
  if (len < 0 || static_cast<size_t>(len) >= sizeof name) {
    RemoveWorkDir(dir);
    return;
  }
  LOG_PRINTF(0, LOG_DEBUG, "tempPPM: %s", name);

  const std::vector<std::string> args = {"pdftoppm", "-q", "-aa", "no", "-aaVector", "no",
                                         "-f", std::to_string(page), "-l", std::to_string(page),
                                         "-rx", std::to_string(header->HWResolution[0]),
                                         "-ry", std::to_string(header->HWResolution[1]),
                                         pdfName, prefix};
  const ToolRun run = RunTool(args, kPdftoppmTimeoutMs, 0);
  LOG_PRINTF(0, LOG_DEBUG, "system cmd: %s, ret: %d", JoinArgs(args).c_str(), run.exitStatus);

  struct stat st {};
  if (run.exitStatus != 0 || lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) {
    RemoveWorkDir(dir);
    return;
  }
  std::memcpy(ppmName, name, static_cast<size_t>(len) + 1);
  LOG_PRINTF(0, LOG_DEBUG, "tempPPM: %s", ppmName);
}

void RemovePdfPageFiles(const char* ppmName) {
  if (!ppmName || !*ppmName) return;
  const char* slash = std::strrchr(ppmName, '/');
  if (!slash) return;
  RemoveWorkDir(std::string(ppmName, static_cast<size_t>(slash - ppmName)));
}

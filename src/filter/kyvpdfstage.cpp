// kyvpdfstage: the spooler's first stage for PDF jobs on these printers.
// It passes the job on byte for byte and, when the job asks for pages
// rendered from the PDF and its options leave the pages as they are, keeps a
// private copy under the name that this run of the job alone has
// (job_pdf_copy.h). The raster filter takes the copy over when it starts
// rendering; this stage deletes it only when the copy is incomplete.
//
//   kyvpdfstage job-id user title copies options [file]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter/job_pdf_copy.h"
#include "filter/job_setup.h"
#include "filter/page_loop.h"
#include "pages/pdf_page_options.h"
#include "settings/option_access.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void StopStage(int) { g_stop = 1; }

// The same decision the raster filter makes: the PPD defaults with the job's
// options marked over them. A job whose options change the pages on their
// way to the raster gets no copy: its raster pages are not the PDF's pages,
// and the filter, seeing the same options, says so.
bool JobRendersFromPdf(const char* copies, const char* options) {
  if (PageChangingOption(copies, options)) return false;
  const char* path = std::getenv("PPD");
  ppd_file_t* ppd = path ? ppdOpenFile(path) : nullptr;
  if (!ppd) return false;
  InitializeSetting(options, ppd);
  const bool wanted = GetOptionChoiceIndex("PdfPreprocess", ppd) == 1;
  ppdClose(ppd);
  return wanted;
}

// The copy is made only by this stage: an existing file or link under the
// name is never written through, and only the job's user can read the copy.
int CreateCopy(const char* jobId, const char* options, char* name, size_t size) {
  *name = '\0';
  const std::string own = OwnJobPdfCopyName(jobId, options);
  if (own.empty()) {
    std::fputs("WARNING: The job id is not a plain number; the PDF is not kept for rendering\n", stderr);
    return -1;
  }
  // Copies of runs that were killed before their filter took them are found
  // by no later run; they are cleared here, where copies are made.
  SweepEndedCopies();
  // Whatever is already under this run's name was put there or left by an
  // earlier run of this job started in the same second: it is not this run's
  // PDF. A file that is not ours stays and makes the creation below fail.
  unlink(own.c_str());
  const int fd = open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "WARNING: %s cannot be created (%s); the PDF is not kept for rendering\n", own.c_str(),
                 std::strerror(errno));
    return -1;
  }
  std::snprintf(name, size, "%s", own.c_str());
  return fd;
}

bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR && !g_stop) continue;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setbuf(stderr, nullptr);
  if (argc != 6 && argc != 7) {
    std::fputs("ERROR: kyvpdfstage job-id user title copies options [file]\n", stderr);
    return 1;
  }
  InstallTermHandler(StopStage);
  const int in = argc == 7 ? open(argv[6], O_RDONLY | O_CLOEXEC) : 0;
  if (in < 0) {
    std::fprintf(stderr, "ERROR: Unable to open print file: %s\n", std::strerror(errno));
    return 1;
  }

  char copyName[256] = "";
  int copy = JobRendersFromPdf(argv[4], argv[5]) ? CreateCopy(argv[1], argv[5], copyName, sizeof copyName) : -1;
  bool copyFailed = false;

  int status = 0;
  std::vector<uint8_t> buf(64 * 1024);
  for (;;) {
    if (g_stop) break;
    const ssize_t n = read(in, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "ERROR: Unable to read print file: %s\n", std::strerror(errno));
      status = 1;
      break;
    }
    // The copy is complete before the later stages have seen the end of the
    // document, so it is whole by the time the raster filter opens it.
    if (copy >= 0 && !WriteAll(copy, buf.data(), static_cast<size_t>(n))) {
      std::fprintf(stderr, "WARNING: Writing %s failed (%s); the PDF is not kept for rendering\n", copyName,
                   std::strerror(errno));
      copyFailed = true;
      close(copy);
      copy = -1;
    }
    if (!WriteAll(1, buf.data(), static_cast<size_t>(n))) {
      if (!g_stop) std::fprintf(stderr, "ERROR: Unable to pass the print file on: %s\n", std::strerror(errno));
      status = 1;
      break;
    }
  }
  if (copy >= 0 && close(copy) != 0) copyFailed = true;
  // Half a PDF would render wrong pages; the filter then prints the raster.
  if (*copyName && (copyFailed || g_stop || status != 0)) unlink(copyName);
  if (in != 0) close(in);
  return g_stop ? 0 : status;
}

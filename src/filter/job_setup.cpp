// Start and end of a job: logging, the raster and PPD inputs, option
// marking, temporary file names and clean-up.
#include "log/joblog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "filter/job_setup.h"
#include "filter/job_state.h"

volatile std::sig_atomic_t Canceled = 0;
tagOEMCFG g_oemCfg;
_DEVMODE g_devMode;
_OEMPDEV g_oemPDEV;

namespace {

// The raster library reads through this source so that the driver can tell
// the end of the input from a page header the library refused.
struct RasterSource {
  int fd = -1;
  bool atEnd = false;
};
RasterSource g_source;

ssize_t ReadRaster(void* ctx, unsigned char* buffer, size_t length) {
  auto* source = static_cast<RasterSource*>(ctx);
  for (;;) {
    ssize_t n = read(source->fd, buffer, length);
    if (n > 0) return n;
    if (n == 0) {
      source->atEnd = true;
      return 0;
    }
    // A termination signal interrupts a blocked read; stop reading then.
    if (errno == EINTR && !Canceled) continue;
    return -1;
  }
}

}  // namespace

bool RasterInputAtEnd() { return g_source.atEnd; }

void CancelJob(int) { Canceled = 1; }

bool JobCanceled() { return Canceled != 0; }

void StartJobLog() {
  mode_t old = umask(022);
  std::remove("/tmp/zaviv.log");
  corvus::joblog::IJobLogManager* mgr = corvus::joblog::IJobLogManager::getInstance();
  mgr->setLoggerPath(0, "/tmp");
  mgr->setLoggerName(0, "zaviv");
  mgr->start();
  umask(old);
}

int OpenPageStream(int argc, int* fd, char** argv, cups_raster_t** raster) {
  if (!argv) {
    LOG_PRINTF(0, LOG_DEBUG, "open file failed");
    return 1;
  }
  if (argc != 6 && argc != 7) {
    std::fputs("ERROR: rastertokyvcp job-id user title copies options [file]\n", stderr);
    return 1;
  }
  if (argc == 7) {
    *fd = open(argv[6], O_RDONLY);
    if (*fd < 0) {
      std::fputs("ERROR: Unable to open raster file\n", stderr);
      sleep(1);
      return 1;
    }
  } else {
    *fd = 0;
  }
  g_source.fd = *fd;
  g_source.atEnd = false;
  *raster = cupsRasterOpenIO(ReadRaster, &g_source, CUPS_RASTER_READ);
  return 0;
}

int OpenPpdFile(ppd_file_t** ppd) {
  const char* path = std::getenv("PPD");
  *ppd = path ? ppdOpenFile(path) : nullptr;
  if (*ppd) return 0;
  int line = 0;
  ppd_status_t status = ppdLastError(&line);
  std::fputs("ERROR: The PPD file could not be opened.\n", stderr);
  std::fprintf(stderr, "ERROR: %s on line %d.\n", ppdErrorString(status), line);
  return 1;
}

namespace {

// The option marking turns a job option named "mirror" (any case) into the
// standard MirrorPrint option, so the PPD's own Mirror option would only
// ever follow its default. Mark it from the job's option as well.
void MarkMirrorOption(ppd_file_t* ppd, int count, cups_option_t* options) {
  for (int i = 0; i < count; ++i) {
    if (strcasecmp(options[i].name, "mirror") != 0) continue;
    const char* value = options[i].value;
    if (!strcasecmp(value, "true") || !strcasecmp(value, "yes") || !strcasecmp(value, "on"))
      value = "1";
    else if (!strcasecmp(value, "false") || !strcasecmp(value, "no") || !strcasecmp(value, "off"))
      value = "0";
    ppdMarkOption(ppd, "Mirror", value);
    LOG_PRINTF(0, LOG_DEBUG, "Mirror marked from the job: %s", value);
  }
}

}  // namespace

void InitializeSetting(const char* options, ppd_file_t* ppd) {
  if (!ppd) return;
  ppdMarkDefaults(ppd);
  cups_option_t* parsed = nullptr;
  const int count = cupsParseOptions(options, 0, &parsed);
  // The spooler adds print-color-mode to every job. Marked, it selects the
  // colour model of its preset, and the printer descriptions have a single
  // one, their default; libcups 2.4 also loses the option list it builds for
  // that preset, once per job, which the sanitizer builds report as a leak.
  cups_option_t* marked = nullptr;
  int kept = 0;
  for (int i = 0; i < count; ++i)
    if (strcasecmp(parsed[i].name, "print-color-mode") != 0)
      kept = cupsAddOption(parsed[i].name, parsed[i].value, kept, &marked);
  cupsFreeOptions(count, parsed);
  if (kept > 0) {
    cupsMarkOptions(ppd, kept, marked);
    MarkMirrorOption(ppd, kept, marked);
    cupsFreeOptions(kept, marked);
  }
}

bool IsPlainJobId(const char* id) {
  if (!id || !*id) return false;
  size_t n = 0;
  for (const char* p = id; *p; ++p, ++n)
    if (*p < '0' || *p > '9' || n >= 20) return false;
  return true;
}

void CheckResolutions(tagOEMCFG* cfg, _DEVMODE* devmode) {
  // The renderer scales each page from its own resolution to this one.
  struct Axis {
    int16_t* output;
    int16_t raster;
    const char* name;
  } axes[] = {{&cfg->sOutputXDPI, devmode->dmPrintQuality, "horizontal"},
              {&cfg->sOutputYDPI, devmode->dmYResolution, "vertical"}};
  for (Axis& a : axes) {
    if (*a.output > 0) continue;
    if (a.raster > 0) {
      std::fprintf(stderr, "WARNING: The PPD gives no output resolution; printing at the raster's %d dpi (%s)\n",
                   a.raster, a.name);
      *a.output = a.raster;
    } else {
      std::fprintf(stderr, "WARNING: Neither the PPD nor the raster gives a resolution; assuming 203 dpi (%s)\n",
                   a.name);
      *a.output = 203;
    }
    LOG_PRINTF(0, LOG_DEBUG, "output resolution fallback (%s): %d", a.name, *a.output);
  }
}

void CloseStreamFile(ppd_file_t* ppd, cups_raster_t* raster, int fd, unsigned pages, const char* pdfName) {
  ppdClose(ppd);
  cupsRasterClose(raster);
  if (fd != 0) close(fd);
  if (pages == 0) std::fputs("ERROR: No pages were found.\n", stderr);
  if (pdfName && *pdfName) std::remove(pdfName);
}

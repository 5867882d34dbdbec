// The filter driver: process entry, raster and PPD input, the page loop and
// clean-up. Free functions over process-wide state, as a spooler filter runs
// one job per process.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "common/page_image.h"
#include "job/label_job.h"
#include "settings/settings_records.h"

class PdfSource;

// Set by the termination-signal handler, polled by the page loop.
extern volatile std::sig_atomic_t Canceled;

extern tagOEMCFG g_oemCfg;
extern _DEVMODE g_devMode;
extern _OEMPDEV g_oemPDEV;

// What became of one page's pixel data.
enum class PageStatus {
  kStored,     // the page buffer holds the page
  kRefused,    // the header describes no printable page; its data was skipped
  kTruncated,  // the stream ended (or failed) inside the page; nothing is held
};

// The whole job; main's exit status.
int RunFilter(int argc, char** argv);

void StartJobLog();
void CancelJob(int signo);
// Sends SIGTERM to handler and ignores SIGPIPE, so that a reader that went
// away shows up as a failed write rather than a silent kill.
void InstallTermHandler(void (*handler)(int));
int OpenPageStream(int argc, int* fd, char** argv, cups_raster_t** raster);
int OpenPpdFile(ppd_file_t** ppd);
void InitializeSetting(const char* options, ppd_file_t* ppd);
void StartPage(ppd_file_t* ppd, const cups_page_header2_t* header, unsigned page);
// Fills the settings records from the PPD and the first page header and
// starts the label job with them.
void InitPrintSetting(unsigned page, ppd_file_t* ppd, const cups_page_header2_t* header, LabelJob* job);
// The spooler's view of the job: one line on standard error for each page,
// "PAGE:" only for a page sent whole, "ERROR:" with the reason for a page
// refused or failed; a page counts as sent once standard output took it.
class SpoolerReport : public JobReport {
 public:
  void PageStarts(unsigned number) override;
  bool Delivered(unsigned number, int copies, std::string* reason) override;
  bool PageEnded(unsigned number, const PageOutcome& outcome) override;
};

// Renders the page the job holds, if any; `page` is the number of the page
// whose header was just read (the last page's own at the end).
void TransPrintData(unsigned page, LabelJob* job, bool last);
// Reads one page's pixels into *out at the page's own resolution; with pdf
// active, they are replaced by the PDF's rendering of the same page where it
// can give one.
PageStatus GetPrintData(const cups_page_header2_t* header, cups_raster_t* raster, unsigned page, PdfSource* pdf,
                        PageImage* out);

// Resolutions a raster may claim; others are not resolutions at all.
constexpr uint32_t kMaxRasterDpi = 9600;
// The page's resolution along one axis: the raster's when it is usable,
// else the printer's with a WARNING.
uint32_t PageResolution(uint32_t raster, int printer, unsigned page, const char* axis);
void CloseStreamFile(ppd_file_t* ppd, cups_raster_t* raster, int fd, unsigned pages, const char* pdfName);

// True when the raster input has been read to its end; a header that fails
// to read before that point is a damaged stream, not the end of the job.
bool RasterInputAtEnd();

// Reads and drops a page's pixel data in small pieces, whatever size the
// header claims. Returns false when the stream ended first.
bool DiscardPageData(cups_raster_t* raster, const cups_page_header2_t* header);

// Job ids come from the spooler as plain decimal numbers; only those may
// become part of a file name that the filter deletes.
bool IsPlainJobId(const char* id);

// Replaces an output resolution the PPD does not give by the first page's,
// with a WARNING; each page's own resolution is checked as it is read.
void CheckResolutions(tagOEMCFG* cfg, _DEVMODE* devmode);

// How a page header's pixels land in the page buffer.
enum class RasterFormat { kRgb24, kGray8, kInk8, kLight1, kInk1 };

struct PageLayout {
  RasterFormat format;
  uint32_t width;
  uint32_t height;
  uint32_t bytesPerLine;  // raster line length
  // Gray and one-bit rasters land as 8-bit gray, RGB as 24-bit blue, green,
  // red: a gray page is never widened to three equal bytes.
  uint16_t bitsPerPixel;
  uint32_t stride;        // page buffer row: pixels padded to 4 bytes
  uint32_t bufSize;       // stride * height
};

// Checks a page header before anything is allocated for it. On failure
// returns false and points *reason at a short explanation.
bool CheckPageHeader(const cups_page_header2_t& header, PageLayout* layout, const char** reason);

// Converts one raster line into the page buffer's pixels (0 black), writing
// exactly width * bitsPerPixel / 8 bytes.
void ConvertRow(const uint8_t* in, const PageLayout& layout, uint8_t* out);

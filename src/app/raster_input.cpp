#include "app/raster_input.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/job_limits.h"
#include "app/label_feed.h"
#include "app/label_render.h"
#include "app/raster_spool.h"

namespace {

// The raster library reads through this source, so that the end of the
// document can be told from a header the library refused: a header read
// that met the end without a single byte is the clean end.
struct RasterSource {
  int fd = -1;
  bool atEnd = false;
  uint64_t sinceMark = 0;  // bytes handed out since the last header began

  static ssize_t Read(void* ctx, unsigned char* buffer, size_t length) {
    auto* self = static_cast<RasterSource*>(ctx);
    for (;;) {
      const ssize_t n = read(self->fd, buffer, length);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) self->atEnd = true;
      if (n > 0) self->sinceMark += static_cast<uint64_t>(n);
      return n;
    }
  }
};

// The resolution of one axis: the page's own, or the printer's with a
// warning when it states none a label printer prints from.
unsigned PageDpi(pappl_job_t* job, unsigned stated, int printer, unsigned page, const char* axis) {
  if (UsableResolution(stated, printer)) return stated;
  // Read as the header's signed field, as its writer may have meant it.
  papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Page %u: the raster gives no usable %s resolution (%d); taking the "
              "printer's %d dpi", page, axis, static_cast<int>(stated), printer);
  return static_cast<unsigned>(printer);
}

bool Fail(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
  return FailJob(job, reason, message.c_str());
}

}  // namespace

bool PrintRasterJob(pappl_job_t* job, pappl_device_t* device, void*) {
  const char* name = papplJobGetFilename(job);
  const std::string cut = name ? TakeCutReason(name) : "";
  RasterSource source;
  source.fd = name ? open(name, O_RDONLY | O_CLOEXEC) : -1;
  if (source.fd < 0) {
    return Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                cut.empty() ? "The raster document cannot be read" : "The raster document was not received: " + cut);
  }
  cups_raster_t* raster = cupsRasterOpenIO(RasterSource::Read, &source, CUPS_RASTER_READ);
  LabelFeed feed(job, device);
  bool ok = raster && feed.ok() && feed.Start();
  std::string failure;  // why the document is not printed whole
  pappl_jreason_t reason = PAPPL_JREASON_DOCUMENT_FORMAT_ERROR;
  if (!raster) failure = "The document is not a PWG or Apple raster";
  unsigned page = 0;
  std::vector<uint8_t> row;
  while (ok && failure.empty() && !papplJobIsCanceled(job)) {
    cups_page_header2_t h;
    source.sinceMark = 0;
    if (!cupsRasterReadHeader2(raster, &h)) {
      if (!(source.atEnd && source.sinceMark == 0))
        failure = "The page header after page " + std::to_string(page) + " is damaged";
      else if (page == 0)
        failure = "The raster document holds no page";
      break;
    }
    ++page;
    h.HWResolution[0] = PageDpi(job, h.HWResolution[0], feed.dpi(), page, "horizontal");
    h.HWResolution[1] = PageDpi(job, h.HWResolution[1], feed.dpi(), page, "vertical");
    // The renderer brings the page to the printer's resolution: both sizes
    // count against the bound.
    const double scale = double(feed.dpi()) * feed.dpi() / (double(h.HWResolution[0]) * h.HWResolution[1]);
    const double dots = double(h.cupsWidth) * h.cupsHeight;
    if (dots > kMaxLabelDots || dots * scale > kMaxLabelDots) {
      failure = "Page " + std::to_string(page) + " (" + std::to_string(h.cupsWidth) + " x " +
                std::to_string(h.cupsHeight) + " at " + std::to_string(h.HWResolution[0]) +
                " dpi) is larger than any label this application prints";
      reason = PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR;
      break;
    }
    // The driver checks the page's pixel format and says why it refuses one.
    if (!feed.StartPage(h)) {
      ok = false;
      break;
    }
    row.assign(h.cupsBytesPerLine, 0);
    for (uint32_t y = 0; y < h.cupsHeight && ok; ++y) {
      if (cupsRasterReadPixels(raster, row.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) {
        failure = "Page " + std::to_string(page) + " ends after " + std::to_string(y) + " of " +
                  std::to_string(h.cupsHeight) + " lines";
        break;
      }
      ok = feed.Row(row.data());
    }
    if (!failure.empty()) break;
    ok = ok && feed.EndPage();
  }
  if (raster) cupsRasterClose(raster);
  close(source.fd);
  // The whole pages before the damage print, as the filter prints them.
  const bool printed = feed.Finish();
  if (!cut.empty()) return Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The document was cut short: " + cut);
  if (!failure.empty()) return Fail(job, reason, failure);
  return ok && printed && !papplJobIsCanceled(job);
}

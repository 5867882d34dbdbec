#include "app/raster_input.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "app/job_limits.h"
#include "app/label_feed.h"
#include "app/label_render.h"
#include "app/page_fit.h"
#include "app/document_spool.h"
#include "app/raster_rows.h"
#include "imaging/scale_common.h"
#include "pages/raster_format.h"

namespace {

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

// One page of a raster document.
struct RasterPage {
  cups_raster_t* raster;
  RasterSource& source;
  const cups_page_header2_t& header;
  unsigned number;
};

// Why a page cannot be read whole; empty when it was.
std::string ReadPageRows(const RasterPage& p, const std::function<bool(uint32_t y, const uint8_t* row)>& take) {
  const cups_page_header2_t& h = p.header;
  const auto cut = [&](uint32_t y) {
    return "Page " + std::to_string(p.number) + " ends after " + std::to_string(y) + " of " +
           std::to_string(h.cupsHeight) + " lines";
  };
  // Compressed pages are unpacked here, the rest by the raster library.
  std::optional<PackedRows> packed;
  if (PackedRows::Handles(p.source, h)) packed.emplace(p.source, h);
  std::vector<uint8_t> row(packed ? 0 : h.cupsBytesPerLine);
  for (uint32_t y = 0; y < h.cupsHeight; ++y) {
    const uint8_t* got = row.data();
    if (packed)
      got = packed->Next();
    else if (cupsRasterReadPixels(p.raster, row.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine)
      got = nullptr;
    if (!got) return cut(y);
    if (!take(y, got)) break;
  }
  return "";
}

// A page lying across its label (or asked to turn) is read whole as gray,
// turned and placed on the label by the job's orientation-requested and
// print-scaling, as pictures are. False when the driver refused; *failure
// says why a page could not be read.
bool PrintTurnedPage(LabelFeed& feed, const RasterPage& p, Turn turn, std::string* failure, pappl_jreason_t* reason) {
  const cups_page_header2_t& h = p.header;
  uint32_t labelWidth = 0, labelHeight = 0;
  if (!feed.LabelSize(&labelWidth, &labelHeight)) return false;
  PageLayout layout;
  const char* why = "";
  if (!CheckPageHeader(h, &layout, &why)) {
    *failure = "Page " + std::to_string(p.number) + " is not printed: " + why;
    *reason = PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR;
    return true;
  }
  std::vector<uint8_t> gray(size_t{h.cupsWidth} * h.cupsHeight);
  std::vector<uint8_t> pixels(layout.stride);
  *failure = ReadPageRows(p, [&](uint32_t y, const uint8_t* row) {
    ConvertRow(row, layout, pixels.data());
    uint8_t* out = gray.data() + size_t{y} * h.cupsWidth;
    if (layout.bitsPerPixel == 24) {
      for (uint32_t x = 0; x < h.cupsWidth; ++x)
        out[x] = scale::Gray(pixels[3 * x], pixels[3 * x + 1], pixels[3 * x + 2]);
    } else {
      std::copy(pixels.begin(), pixels.begin() + h.cupsWidth, out);
    }
    return true;
  });
  if (!failure->empty()) return true;
  const int dpi = feed.dpi();
  const double ownWidth = double(h.cupsWidth) * dpi / h.HWResolution[0];
  const double ownHeight = double(h.cupsHeight) * dpi / h.HWResolution[1];
  const bool quarter = IsQuarterTurn(turn);
  const Placement at = PlaceOnLabel(quarter ? ownHeight : ownWidth, quarter ? ownWidth : ownHeight, labelWidth,
                                    labelHeight, ScalingOf(feed.options().print_scaling));
  papplLogJob(feed.job(), PAPPL_LOGLEVEL_INFO, "Page %u of %u x %u pixels, %s, %u x %u dots at (%lld, %lld) on a "
              "label of %u x %u dots", p.number, h.cupsWidth, h.cupsHeight, TurnName(turn), at.width, at.height,
              static_cast<long long>(at.x), static_cast<long long>(at.y), labelWidth, labelHeight);
  if (!feed.StartGrayPage(labelWidth, labelHeight)) return false;
  const PlacedPicture placed(gray.data(), h.cupsWidth, h.cupsHeight, at, labelWidth, turn);
  std::vector<uint8_t> row(labelWidth);
  bool ok = true;
  for (uint32_t y = 0; ok && y < labelHeight; ++y) {
    placed.Row(y, row.data());
    ok = feed.Row(row.data());
  }
  return ok && feed.EndPage();
}

// How the job wants a page of this size turned on its label.
Turn TurnOnLabel(const LabelFeed& feed, const cups_page_header2_t& h) {
  const pappl_media_col_t& m = feed.options().media;
  const uint32_t labelWidth = LabelDots(m.size_width, feed.dpi()), labelHeight = LabelDots(m.size_length, feed.dpi());
  if (labelWidth == 0 || labelHeight == 0) return Turn::kNone;
  return TurnFor(feed.orientation(), double(h.cupsWidth) * feed.dpi() / h.HWResolution[0],
                 double(h.cupsHeight) * feed.dpi() / h.HWResolution[1], labelWidth, labelHeight);
}

}  // namespace

bool PrintRasterJob(pappl_job_t* job, pappl_device_t* device, void*) {
  const char* name = papplJobGetFilename(job);
  const std::string cut = name ? TakeCutReason(name) : "";
  const int fd = name ? open(name, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    return Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                cut.empty() ? "The raster document cannot be read" : "The raster document was not received: " + cut);
  }
  RasterSource source(fd);
  cups_raster_t* raster = cupsRasterOpenIO(RasterSource::Read, &source, CUPS_RASTER_READ);
  LabelFeed feed(job, device);
  bool ok = raster && feed.ok() && feed.Start();
  std::string failure;  // why the document is not printed whole
  pappl_jreason_t reason = PAPPL_JREASON_DOCUMENT_FORMAT_ERROR;
  if (!raster) failure = "The document is not a PWG or Apple raster";
  unsigned page = 0;
  while (ok && failure.empty() && !papplJobIsCanceled(job)) {
    cups_page_header2_t h;
    if (page > 0 && source.AllUsed()) break;
    if (!cupsRasterReadHeader2(raster, &h)) {
      failure = page == 0 ? "The raster document holds no page"
                          : "The page header after page " + std::to_string(page) + " is damaged";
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
    // A page is printed at its own size, the label its client drew it for;
    // one wider than the print head that lies across its label is turned
    // to stand on it and fitted, as pictures are.
    const double across = double(h.cupsWidth) * feed.dpi() / h.HWResolution[0];
    const Turn turn = feed.headDots() && across > feed.headDots() + 0.5 ? TurnOnLabel(feed, h) : Turn::kNone;
    if (turn != Turn::kNone) {
      ok = PrintTurnedPage(feed, RasterPage{raster, source, h, page}, turn, &failure, &reason);
      continue;
    }
    if (feed.headDots() && across > feed.headDots() + 0.5) {
      char sizes[96];
      std::snprintf(sizes, sizeof sizes, "%.2f in wide) is wider than the printer's print head (%.2f in)",
                    across / feed.dpi(), double(feed.headDots()) / feed.dpi());
      failure = "Page " + std::to_string(page) + " (" + sizes;
      reason = PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR;
      break;
    }
    // The driver checks the page's pixel format and says why it refuses one.
    if (!feed.StartPage(h)) {
      ok = false;
      break;
    }
    failure = ReadPageRows(RasterPage{raster, source, h, page}, [&](uint32_t, const uint8_t* row) { return ok = feed.Row(row); });
    if (!failure.empty()) break;
    ok = ok && feed.EndPage();
  }
  if (raster) cupsRasterClose(raster);
  close(fd);
  // The whole pages before the damage print, as the filter prints them.
  const bool printed = feed.Finish();
  if (!cut.empty()) return Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The document was cut short: " + cut);
  if (!failure.empty()) return Fail(job, reason, failure);
  return ok && printed && !papplJobIsCanceled(job);
}

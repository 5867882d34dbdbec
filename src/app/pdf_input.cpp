#include "app/pdf_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/job_limits.h"
#include "app/label_feed.h"
#include "app/label_render.h"
#include "app/page_fit.h"
#include "app/printer_monitor.h"
#include "pages/netpbm_header.h"
#include "pages/pdf_tools.h"
#include "pages/tool_run.h"

namespace {

std::mutex g_limitsMu;
PdfJobLimits g_limits;

#ifndef KYV_GS_PROGRAM
#define KYV_GS_PROGRAM "/usr/bin/gs"
#endif

// The tools write no file of their own; a font cache is the most they may
// need to write. The renderer holds one page bitmap of at most the bound.
constexpr uint64_t kToolMaxFileBytes = uint64_t{64} << 20;
constexpr uint64_t kToolAddressSpace = uint64_t{1} << 30;
// Pages are rendered at no more dots than this; the label's own bound is
// smaller, and a page larger than its label is rendered smaller.
constexpr uint64_t kMaxRenderDots = 2 * kMaxLabelDots;
// The renderer sets up no halftone screen at 1 dpi and draws nothing: a page
// that many times its label's size is rendered at 2 dpi and scaled down.
constexpr long kMinRenderDpi = 2;
constexpr int kPdfinfoMaxMs = 30 * 1000;
// A label page renders in well under a second; a minute of silence is a
// document that does not end.
constexpr int kRendererIdleMs = 60 * 1000;
// pdfinfo's lines: the document's own strings, then five per page.
constexpr size_t kPdfinfoBaseOutput = 1 << 20;
constexpr size_t kPdfinfoOutputPerPage = 512;

using Clock = std::chrono::steady_clock;

PdfJobLimits Limits() {
  std::lock_guard<std::mutex> lock(g_limitsMu);
  return g_limits;
}

bool Fail(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
  return FailJob(job, reason, message.c_str());
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 1;
}

ToolCommand Command(pappl_job_t* job, std::vector<std::string> args, int timeoutMs) {
  ToolCommand command;
  command.args = std::move(args);
  command.timeoutMs = timeoutMs;
  command.canceled = [job] { return JobIsToStop(job); };
  command.maxFileBytes = kToolMaxFileBytes;
  command.maxAddressSpace = kToolAddressSpace;
  return command;
}

// The renderer's pages, one PGM after another, drawn onto labels and handed
// to the driver as the bytes arrive. A page rendered at the size it takes
// on the label streams through row by row; one that must still be scaled
// is held whole (it is never larger than the render bound) and drawn then.
class PgmLabels {
 public:
  PgmLabels(LabelFeed* feed, uint32_t labelWidth, uint32_t labelHeight, const Placement& at, Turn turn,
            unsigned pages)
      : feed_(feed), labelWidth_(labelWidth), labelHeight_(labelHeight), at_(at), turn_(turn), pagesLeft_(pages),
        row_(labelWidth, 255) {}

  bool Take(const uint8_t* data, size_t n) {
    while (ok_ && n > 0) {
      if (!inPage_) {
        if (pagesLeft_ == 0) return Stop("the renderer sent more pages than asked for");
        // Byte by byte: the header ends where the pixels begin.
        header_.push_back(static_cast<char>(*data++));
        --n;
        uint32_t w = 0, h = 0;
        size_t used = 0;
        const PpmHeader got = ReadPgmHeader(reinterpret_cast<const uint8_t*>(header_.data()), header_.size(),
                                            kMaxRenderDots, &w, &h, &used);
        if (got == PpmHeader::kUsable) {
          StartPage(w, h);
        } else if (got == PpmHeader::kTooLarge) {
          return Stop("the renderer drew a page beyond the bound");
        } else if (got == PpmHeader::kBad || header_.size() > kMaxHeader) {
          return Stop("the renderer's output is no image");
        }
        continue;
      }
      const size_t take = std::min(n, page_.size() - filled_);
      std::memcpy(page_.data() + filled_, data, take);
      filled_ += take;
      data += take;
      n -= take;
      if (filled_ < page_.size()) continue;
      filled_ = 0;
      if (streaming_) {
        ok_ = PutRow(page_.data());
        if (ok_ && ++y_ == height_) EndPage();
      } else {
        EndPage();
      }
    }
    return ok_;
  }

  bool ok() const { return ok_; }
  bool complete() const { return ok_ && pagesLeft_ == 0 && !inPage_; }
  const std::string& error() const { return error_; }

 private:
  static constexpr size_t kMaxHeader = 1024;

  bool Stop(const char* why) {
    error_ = why;
    ok_ = false;
    return false;
  }

  // One rendered row at the label's row y_ of the placement.
  bool PutRow(const uint8_t* src) {
    const int64_t x0 = std::max<int64_t>(at_.x, 0);
    const int64_t x1 = std::min<int64_t>(at_.x + at_.width, labelWidth_);
    if (x1 > x0) std::memcpy(row_.data() + x0, src + (x0 - at_.x), static_cast<size_t>(x1 - x0));
    const int64_t y = at_.y + y_;
    return y < 0 || y >= labelHeight_ || feed_->Row(row_.data());
  }

  bool WhiteRows(int64_t count) {
    std::vector<uint8_t> white(labelWidth_, 255);
    for (int64_t i = 0; ok_ && i < count; ++i) ok_ = feed_->Row(white.data());
    return ok_;
  }

  void StartPage(uint32_t width, uint32_t height) {
    header_.clear();
    --pagesLeft_;
    inPage_ = true;
    y_ = 0;
    filled_ = 0;
    width_ = width;
    height_ = height;
    std::fill(row_.begin(), row_.end(), 255);
    streaming_ = turn_ == Turn::kNone && width == at_.width && height == at_.height;
    page_.assign(streaming_ ? width : size_t{width} * height, 255);
    ok_ = feed_->StartGrayPage(labelWidth_, labelHeight_) && (!streaming_ || WhiteRows(at_.y));
  }

  void EndPage() {
    inPage_ = false;
    if (streaming_) {
      ok_ = ok_ && WhiteRows(int64_t{labelHeight_} - at_.y - at_.height);
    } else {
      const PlacedPicture placed(page_.data(), width_, height_, at_, labelWidth_, turn_);
      for (uint32_t y = 0; ok_ && y < labelHeight_; ++y) {
        placed.Row(y, row_.data());
        ok_ = feed_->Row(row_.data());
      }
    }
    page_ = std::vector<uint8_t>();
    ok_ = ok_ && feed_->EndPage();
  }

  LabelFeed* feed_;
  uint32_t labelWidth_, labelHeight_;
  Placement at_;
  Turn turn_;
  unsigned pagesLeft_;
  std::vector<uint8_t> row_;
  std::vector<uint8_t> page_;  // one row, or the whole page when it is scaled or turned
  std::string header_;
  bool ok_ = true;
  bool inPage_ = false;
  bool streaming_ = true;
  size_t filled_ = 0;
  uint32_t width_ = 0, height_ = 0, y_ = 0;
  std::string error_;
};

bool SameShape(const PdfPageGeometry& a, const PdfPageGeometry& b) {
  return a.rotation == b.rotation && std::fabs(a.width() - b.width()) < 0.01 &&
         std::fabs(a.height() - b.height()) < 0.01;
}

}  // namespace

bool IsPdfHeader(const unsigned char* head, size_t size) { return size >= 5 && std::memcmp(head, "%PDF-", 5) == 0; }

void SetPdfJobLimits(const PdfJobLimits& limits) {
  std::lock_guard<std::mutex> lock(g_limitsMu);
  g_limits = limits;
}

bool PrintPdfJob(pappl_job_t* job, pappl_device_t* device, void*) {
  const PdfJobLimits limits = Limits();
  const auto deadline = Clock::now() + std::chrono::seconds(limits.maxSeconds);
  const char* file = papplJobGetFilename(job);
  unsigned char head[1024];
  ssize_t got = -1;
  if (const int fd = file ? open(file, O_RDONLY | O_CLOEXEC) : -1; fd >= 0) {
    got = read(fd, head, sizeof head);
    close(fd);
  }
  if (got < 0) return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The job's document cannot be read");
  if (!IsPdfHeader(head, static_cast<size_t>(got)))
    return Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The document is not a PDF; only PDF files are rendered");

  // The page count and every page's boxes, for at most one page more than
  // the bound, so that a longer document is refused before any page prints.
  const std::string lastAsked = std::to_string(limits.maxPages + 1);
  const ToolRun info =
      RunTool(Command(job, {"pdfinfo", "-box", "-f", "1", "-l", lastAsked, file}, std::min(kPdfinfoMaxMs, RemainingMs(deadline))),
              kPdfinfoBaseOutput + kPdfinfoOutputPerPage * (limits.maxPages + 1));
  if (!info.started) return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The PDF reader could not be started");
  const std::optional<unsigned> pages = info.exitStatus == 0 ? ParsePdfPageCount(info.out) : std::nullopt;
  if (!pages) return Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The PDF cannot be read");
  if (*pages > limits.maxPages)
    return Fail(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                "The PDF has " + std::to_string(*pages) + " pages; a job prints at most " +
                    std::to_string(limits.maxPages) + " (server option pdf-max-pages)");
  std::vector<PdfPageGeometry> geometry;
  for (unsigned p = 1; p <= *pages; ++p) {
    const std::optional<PdfPageGeometry> g = ParsePdfPageGeometry(info.out, p);
    if (!g) return Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "Page " + std::to_string(p) + " of the PDF has no size");
    geometry.push_back(*g);
  }
  // The pages the job chose: the printer offers one range of page-ranges.
  unsigned firstPage = 1, lastPage = *pages;
  if (ipp_attribute_t* ranges = papplJobGetAttribute(job, "page-ranges");
      ranges && ippGetValueTag(ranges) == IPP_TAG_RANGE) {
    int upper = 0;
    const int lower = ippGetRange(ranges, 0, &upper);
    if (lower < 1 || upper < lower || static_cast<unsigned>(lower) > *pages)
      return Fail(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                  "The PDF has " + std::to_string(*pages) + " pages; page-ranges " + std::to_string(lower) + "-" +
                      std::to_string(upper) + " selects none of them");
    firstPage = static_cast<unsigned>(lower);
    lastPage = std::min(*pages, static_cast<unsigned>(upper));
  }
  papplJobSetImpressions(job, static_cast<int>(lastPage - firstPage + 1));

  LabelFeed feed(job, device);
  if (!feed.ok()) return Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Out of memory for the job's options");
  const int dpi = feed.dpi();
  uint32_t labelWidth = 0, labelHeight = 0;
  if (!feed.LabelSize(&labelWidth, &labelHeight)) return false;
  const Scaling scaling = ScalingOf(feed.options().print_scaling);
  if (!feed.Start()) return false;

  std::string failure;
  pappl_jreason_t reason = PAPPL_JREASON_DOCUMENT_FORMAT_ERROR;
  // Pages of one shape render in one run of the renderer.
  for (unsigned first = firstPage; first <= lastPage && failure.empty() && !papplJobIsCanceled(job);) {
    const PdfPageGeometry& g = geometry[first - 1];
    unsigned last = first;
    while (last < lastPage && SameShape(geometry[last], g)) ++last;
    const double naturalWidth = g.width() * dpi / 72.0, naturalHeight = g.height() * dpi / 72.0;
    const Turn turn = TurnFor(feed.orientation(), naturalWidth, naturalHeight, labelWidth, labelHeight);
    const bool quarter = IsQuarterTurn(turn);
    const Placement at = PlaceOnLabel(quarter ? naturalHeight : naturalWidth, quarter ? naturalWidth : naturalHeight,
                                      labelWidth, labelHeight, scaling);
    // Rendered at the size the page takes on the label, within the bound.
    double resolution = dpi * (quarter ? at.height : at.width) / naturalWidth;
    const double rendered = g.width() * g.height() * resolution * resolution / (72.0 * 72.0);
    if (rendered > kMaxRenderDots) resolution *= std::sqrt(kMaxRenderDots / rendered);
    const long r = std::max(kMinRenderDpi, std::lround(std::floor(resolution)));
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG,
                "Pages %u-%u at %ld dpi, %s: %u x %u dots at (%lld, %lld) on a label of %u x %u", first, last, r,
                TurnName(turn), at.width, at.height, static_cast<long long>(at.x), static_cast<long long>(at.y),
                labelWidth, labelHeight);
    std::vector<std::string> args = {KYV_GS_PROGRAM, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE",
                                     "-dUseCropBox", "-sDEVICE=pgmraw", "-r" + std::to_string(r),
                                     "-dFirstPage=" + std::to_string(first), "-dLastPage=" + std::to_string(last),
                                     "-sOutputFile=-", "-f", file};
    ToolCommand command = Command(job, std::move(args), RemainingMs(deadline));
    command.idleTimeoutMs = kRendererIdleMs;
    PgmLabels labels(&feed, labelWidth, labelHeight, at, turn, last - first + 1);
    const ToolRun run = RunTool(command, [&labels](const uint8_t* data, size_t n) { return labels.Take(data, n); });
    if (papplJobIsCanceled(job)) break;
    if (!run.started) {
      failure = "The PDF renderer could not be started";
      reason = PAPPL_JREASON_ABORTED_BY_SYSTEM;
    } else if (run.timedOut && Clock::now() >= deadline) {
      failure = "The PDF took longer than " + std::to_string(limits.maxSeconds) +
                " seconds to print (server option pdf-max-seconds)";
      reason = PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR;
    } else if (run.timedOut) {
      failure = "The PDF renderer stopped producing pages";
    } else if (!labels.ok() && !labels.error().empty()) {
      failure = "The PDF could not be rendered: " + labels.error();
    } else if (labels.ok() && (run.exitStatus != 0 || !labels.complete())) {
      failure = "The PDF could not be rendered from page " + std::to_string(first);
    } else if (!labels.ok()) {
      break;  // the driver failed the page and said why
    }
    first = last + 1;
  }
  const bool printed = feed.Finish();
  if (!failure.empty()) return Fail(job, reason, failure);
  return printed && !papplJobIsCanceled(job);
}

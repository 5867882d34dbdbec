#include "app/picture_input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/job_limits.h"
#include "app/label_feed.h"
#include "app/label_render.h"
#include "app/page_fit.h"
#include "common/checked_size.h"
#include "common/page_image.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The picture's resolution along one axis, or the printer's with a message
// when the picture gives none a label printer can print from.
double PictureDpi(pappl_job_t* job, double stated, int printer, const char* axis) {
  if (UsableResolution(stated, printer)) return stated;
  if (stated > 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                "The picture's %s resolution (%.0f dpi) is not one a label printer prints from; taking the "
                "printer's %d dpi",
                axis, stated, printer);
    papplJobSetMessage(job, "The picture's resolution (%.0f dpi) was replaced by the printer's %d dpi", stated,
                       printer);
  }
  return printer;
}

// Where the picture lands on the label, decided from its header. A picture
// that lands at its own size, upright, is drawn into the label's page as its
// rows are decoded, and is never held whole beside the page; any other is
// decoded whole and placed by PlacedPicture.
class PictureOnLabel : public PictureRowSink {
 public:
  PictureOnLabel(pappl_job_t* job, const LabelFeed& feed, uint32_t labelWidth, uint32_t labelHeight)
      : job_(job), feed_(feed), labelWidth_(labelWidth), labelHeight_(labelHeight) {}

  bool Begin(uint32_t width, uint32_t height, double xdpi, double ydpi, bool inOrder) override {
    const int dpi = feed_.dpi();
    xdpi = PictureDpi(job_, xdpi, dpi, "horizontal");
    ydpi = PictureDpi(job_, ydpi, dpi, "vertical");
    // The picture's own size in dots, turned as the job asks.
    const double ownWidth = width * dpi / xdpi, ownHeight = height * dpi / ydpi;
    turn_ = TurnFor(feed_.orientation(), ownWidth, ownHeight, labelWidth_, labelHeight_);
    const bool quarter = IsQuarterTurn(turn_);
    at_ = PlaceOnLabel(quarter ? ownHeight : ownWidth, quarter ? ownWidth : ownHeight, labelWidth_, labelHeight_,
                       ScalingOf(feed_.options().print_scaling));
    papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "Picture of %u x %u pixels at %.0f x %.0f dpi, %s, %u x %u dots at (%lld, "
                "%lld) on a label of %u x %u dots",
                width, height, xdpi, ydpi, TurnName(turn_), at_.width, at_.height, static_cast<long long>(at_.x),
                static_cast<long long>(at_.y), labelWidth_, labelHeight_);
    if (!inOrder || turn_ != Turn::kNone || at_.width != width || at_.height != height) return false;
    // Each dot is one pixel: the page is white with the picture's rows
    // copied in where they land.
    const std::optional<uint64_t> bytes = PaddedImageBytes(labelWidth_, labelHeight_, 8, kMaxPageBytes);
    if (!bytes) return false;
    stride_ = static_cast<uint32_t>(*PaddedRowBytes(labelWidth_, 8));
    page_.capacity = PageBlockBytes(ConvertibleBytes(labelWidth_, labelHeight_, stride_, 8));
    page_.pixels.reset(static_cast<unsigned char*>(std::malloc(page_.capacity)));
    if (!page_.pixels) return false;
    std::memset(page_.pixels.get(), 255, *bytes);
    return true;
  }

  void Row(uint32_t y, const uint8_t* gray) override {
    const int64_t row = at_.y + y;
    const int64_t first = std::max<int64_t>(at_.x, 0), end = std::min<int64_t>(at_.x + at_.width, labelWidth_);
    if (row < 0 || row >= labelHeight_ || first >= end) return;
    std::memcpy(page_.pixels.get() + static_cast<size_t>(row) * stride_ + first, gray + (first - at_.x),
                static_cast<size_t>(end - first));
  }

  const Placement& at() const { return at_; }
  Turn turn() const { return turn_; }
  // The page the rows were drawn into; empty when the picture was decoded
  // whole.
  bool drawn() const { return static_cast<bool>(page_.pixels); }
  PageImage TakePage() {
    page_.width = labelWidth_;
    page_.height = labelHeight_;
    page_.stride = stride_;
    page_.bitsPerPixel = 8;
    page_.xdpi = page_.ydpi = static_cast<uint32_t>(feed_.dpi());
    return std::move(page_);
  }

 private:
  pappl_job_t* job_;
  const LabelFeed& feed_;
  uint32_t labelWidth_, labelHeight_;
  Placement at_;
  Turn turn_ = Turn::kNone;
  uint32_t stride_ = 0;
  PageImage page_;
};

}  // namespace

bool PrintPictureJob(pappl_job_t* job, pappl_device_t* device, void*) {
  papplJobSetImpressions(job, 1);
  const char* name = papplJobGetFilename(job);
  std::unique_ptr<FILE, FileCloser> file(name ? std::fopen(name, "rb") : nullptr);
  if (!file) return FailJob(job, PAPPL_JREASON_DOCUMENT_PERMISSION_ERROR, "The picture cannot be read");
  unsigned char head[8] = {0};
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  std::rewind(file.get());
  const PictureKind kind = SniffPicture(head, got);
  if (kind == PictureKind::kUnknown)
    return FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The document is neither a PNG nor a JPEG picture");

  LabelFeed feed(job, device);
  if (!feed.ok()) return FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Out of memory for the job's options");
  uint32_t labelWidth = 0, labelHeight = 0;
  if (!feed.LabelSize(&labelWidth, &labelHeight)) return false;

  PictureOnLabel place(job, feed, labelWidth, labelHeight);
  GrayPicture picture;
  std::string why;
  if (!DecodePicture(kind, file.get(), AppPictureLimits(), &picture, &why, &place))
    return FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, ("The picture was not printed: " + why).c_str());
  file.reset();

  if (!feed.Start()) return false;
  if (place.drawn()) {
    const bool ok = feed.GrayPage(place.TakePage());
    return feed.Finish() && ok;
  }
  bool ok = feed.StartGrayPage(labelWidth, labelHeight);
  {
    const PlacedPicture placed(picture.pixels.data(), picture.width, picture.height, place.at(), labelWidth,
                               place.turn());
    std::vector<uint8_t> row(labelWidth);
    for (uint32_t y = 0; ok && y < labelHeight; ++y) {
      placed.Row(y, row.data());
      ok = feed.Row(row.data());
    }
  }
  // The decoded picture is not needed while the label renders.
  picture = GrayPicture{};
  if (ok) ok = feed.EndPage();
  return feed.Finish() && ok;
}

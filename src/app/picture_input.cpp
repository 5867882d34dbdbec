#include "app/picture_input.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/job_limits.h"
#include "app/label_feed.h"
#include "app/label_render.h"
#include "app/page_fit.h"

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

  GrayPicture picture;
  std::string why;
  if (!DecodePicture(kind, file.get(), AppPictureLimits(), &picture, &why))
    return FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, ("The picture was not printed: " + why).c_str());
  file.reset();

  LabelFeed feed(job, device);
  if (!feed.ok()) return FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Out of memory for the job's options");
  const int dpi = feed.dpi();
  uint32_t labelWidth = 0, labelHeight = 0;
  if (!feed.LabelSize(&labelWidth, &labelHeight)) return false;
  const double xdpi = PictureDpi(job, picture.xdpi, dpi, "horizontal");
  const double ydpi = PictureDpi(job, picture.ydpi, dpi, "vertical");
  // The picture's own size in dots, turned as the job asks.
  const double ownWidth = picture.width * dpi / xdpi, ownHeight = picture.height * dpi / ydpi;
  const Turn turn = TurnFor(feed.orientation(), ownWidth, ownHeight, labelWidth, labelHeight);
  const bool quarter = IsQuarterTurn(turn);
  const Placement at = PlaceOnLabel(quarter ? ownHeight : ownWidth, quarter ? ownWidth : ownHeight, labelWidth,
                                    labelHeight, ScalingOf(feed.options().print_scaling));
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Picture of %u x %u pixels at %.0f x %.0f dpi, %s, %u x %u dots at (%lld, %lld) "
              "on a label of %u x %u dots",
              picture.width, picture.height, xdpi, ydpi, TurnName(turn), at.width, at.height,
              static_cast<long long>(at.x), static_cast<long long>(at.y), labelWidth, labelHeight);

  if (!feed.Start()) return false;
  bool ok = feed.StartGrayPage(labelWidth, labelHeight);
  {
    const PlacedPicture placed(picture.pixels.data(), picture.width, picture.height, at, labelWidth, turn);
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

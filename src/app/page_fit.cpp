/*
 * Sizes and turns content for a label and draws its rows in gray. PlaceOnLabel sizes and centres
 * the content in dots, after LabelDots has turned the media's hundredths of a millimetre into
 * dots, and TurnFor picks a quarter or half turn from orientation-requested or from the shapes.
 * PlacedPicture is built once from the picture, the Placement and the Turn: it works out for each
 * label column which pixels of the turned picture it covers, and Row then fills each label row,
 * copying pixels where a dot covers one and averaging a rectangle where it covers more.
 */
#include "app/page_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Rounds to a whole dot count of at least 1, NaN included, since the comparison fails for it, and
// caps the count at 4e9 so it fits in uint32_t.
uint32_t Dots(double v) {
  const double r = std::round(v);
  if (!(r >= 1)) return 1;
  return r > 4e9 ? 4000000000u : static_cast<uint32_t>(r);
}

}  // namespace

Placement PlaceOnLabel(double naturalWidth, double naturalHeight, uint32_t labelWidth, uint32_t labelHeight,
                       Scaling scaling) {
  // Sides below one dot count as one, so none of the ratios below divides by zero.
  const double w = std::max(naturalWidth, 1.0), h = std::max(naturalHeight, 1.0);
  double scale = 1;
  // The smaller ratio keeps both sides inside: 1600 x 800 on 812 x 1218 gives min(0.5075, 1.5225)
  // = 0.5075, so 812 x 406 at x 0, y 406.
  const double fit = std::min(labelWidth / w, labelHeight / h);
  switch (scaling) {
    case Scaling::kNone:
      break;
    case Scaling::kFit:
      scale = fit;
      break;
    case Scaling::kFill:
      // The larger ratio covers the label: the same content at 1.5225 becomes 2436 x 1218 at x
      // -812, and Row cuts what lies outside.
      scale = std::max(labelWidth / w, labelHeight / h);
      break;
    case Scaling::kAuto:
    case Scaling::kAutoFit:
      // Half a dot of rounding in the content's own size is not too large.
      if (w > labelWidth + 0.5 || h > labelHeight + 0.5) scale = fit;
      break;
  }
  Placement p;
  p.width = Dots(w * scale);
  p.height = Dots(h * scale);
  // Signed, so content larger than the label gets a negative offset; the division truncates toward
  // zero, so 812 - 813 gives 0.
  p.x = (static_cast<int64_t>(labelWidth) - p.width) / 2;
  p.y = (static_cast<int64_t>(labelHeight) - p.height) / 2;
  return p;
}

uint32_t LabelDots(int hundredthsMm, int dpi) {
  if (hundredthsMm <= 0 || dpi <= 0) return 0;
  // Rounds half up in 64 bits: 10160 at 203 dpi is (2062480 + 1270) / 2540 = 812. A side or
  // resolution of zero or less gives 0.
  return static_cast<uint32_t>((static_cast<int64_t>(hundredthsMm) * dpi + 1270) / 2540);
}

Turn TurnFor(int orientationRequested, double contentWidth, double contentHeight, uint32_t labelWidth,
             uint32_t labelHeight) {
  switch (orientationRequested) {
    case 3:  // portrait
      return Turn::kNone;
    case 4:  // landscape
      return Turn::kCounterClockwise;
    case 5:  // reverse-landscape
      return Turn::kClockwise;
    case 6:  // reverse-portrait
      return Turn::kHalf;
    default: {
      // A square picture or a square label is never turned here.
      const bool wideContent = contentWidth > contentHeight, tallContent = contentHeight > contentWidth;
      const bool wideLabel = labelWidth > labelHeight, tallLabel = labelHeight > labelWidth;
      return (wideContent && tallLabel) || (tallContent && wideLabel) ? Turn::kCounterClockwise : Turn::kNone;
    }
  }
}

const char* TurnName(Turn t) {
  switch (t) {
    case Turn::kCounterClockwise:
      return "turned counter-clockwise";
    case Turn::kClockwise:
      return "turned clockwise";
    case Turn::kHalf:
      return "turned upside down";
    case Turn::kNone:
      break;
  }
  return "upright";
}

PlacedPicture::Span PlacedPicture::Covered(int64_t dot, const int64_t origin, uint32_t placed, uint32_t source) {
  // Maps a dot to the source pixels under it: 800 pixels placed on 406 dots give [1, 3) for dot 1.
  // When enlarged, 100 on 200 gives [0, 1) for dot 1, so each span holds at least one pixel and
  // starts below source.
  const uint64_t d = static_cast<uint64_t>(dot - origin);
  uint32_t first = static_cast<uint32_t>(d * source / placed);
  uint32_t end = static_cast<uint32_t>((d + 1) * source / placed);
  first = std::min(first, source - 1);
  end = std::max(std::min(end, source), first + 1);
  return {first, end};
}

PlacedPicture::PlacedPicture(const uint8_t* pixels, uint32_t width, uint32_t height, const Placement& placement,
                             uint32_t labelWidth, Turn turn)
    : pixels_(pixels),
      width_(width),
      height_(height),
      turnedWidth_(IsQuarterTurn(turn) ? height : width),
      turnedHeight_(IsQuarterTurn(turn) ? width : height),
      turn_(turn),
      placement_(placement),
      labelWidth_(labelWidth) {
  const int64_t first = std::max<int64_t>(placement.x, 0);
  const int64_t end = std::min<int64_t>(placement.x + placement.width, labelWidth);
  // Leaving columns_ empty makes every row white, which covers a picture entirely off the label or
  // one with no pixels.
  if (first >= end || width == 0 || height == 0) return;
  firstColumn_ = static_cast<uint32_t>(first);
  endColumn_ = static_cast<uint32_t>(end);
  columns_.reserve(endColumn_ - firstColumn_);
  // Columns count along the turned picture, so a quarter turn spans the picture's height.
  for (int64_t x = first; x < end; ++x) columns_.push_back(Covered(x, placement.x, placement.width, turnedWidth_));
  singleColumns_ = runColumns_ = true;
  for (size_t i = 0; i < columns_.size(); ++i) {
    singleColumns_ = singleColumns_ && columns_[i].end == columns_[i].first + 1;
    runColumns_ = runColumns_ && columns_[i].first == columns_[0].first + i;
  }
  runColumns_ = runColumns_ && singleColumns_;
}

// A row whose dots each cover one pixel, which sits at the same place of
// the rectangle the general case averages over.
void PlacedPicture::CopyRow(uint32_t row, uint8_t* out) const {
  const size_t n = columns_.size();
  const size_t w = width_;
  switch (turn_) {
    case Turn::kNone: {
      // With no turn, row r of the turned picture is source row r.
      const uint8_t* src = pixels_ + row * w;
      if (runColumns_) {
        std::memcpy(out, src + columns_[0].first, n);
        return;
      }
      for (size_t i = 0; i < n; ++i) out[i] = src[columns_[i].first];
      return;
    }
    case Turn::kHalf: {
      // Half turned, turned row r is source row height - 1 - r, read from its right end backwards.
      const uint8_t* src = pixels_ + (height_ - 1 - row) * w + (w - 1);
      for (size_t i = 0; i < n; ++i) out[i] = *(src - columns_[i].first);
      return;
    }
    case Turn::kCounterClockwise: {
      // Counter-clockwise, turned row r is source column width - 1 - r, and turned column c is
      // source row c.
      const uint8_t* src = pixels_ + (w - 1 - row);
      for (size_t i = 0; i < n; ++i) out[i] = src[columns_[i].first * w];
      return;
    }
    case Turn::kClockwise: {
      // Clockwise, turned row r is source column r, and turned column c is source row height - 1 -
      // c.
      const uint8_t* src = pixels_ + row;
      for (size_t i = 0; i < n; ++i) out[i] = src[(height_ - 1 - columns_[i].first) * w];
      return;
    }
  }
}

void PlacedPicture::Row(uint32_t y, uint8_t* out) const {
  // The whole row starts white, so dots outside the placement stay 255.
  std::memset(out, 255, labelWidth_);
  const int64_t dy = static_cast<int64_t>(y);
  if (columns_.empty() || dy < placement_.y || dy >= placement_.y + placement_.height) return;
  const Span rows = Covered(dy, placement_.y, placement_.height, turnedHeight_);
  // When every dot covers exactly one pixel both across and down, the row is a copy.
  if (singleColumns_ && rows.end == rows.first + 1) {
    CopyRow(rows.first, out + firstColumn_);
    return;
  }
  for (uint32_t i = 0; i < columns_.size(); ++i) {
    const Span& c = columns_[i];
    // The turned picture's span of columns and rows is, in the picture's
    // own pixels, a rectangle [x0, x1) x [y0, y1).
    uint32_t x0 = c.first, x1 = c.end, y0 = rows.first, y1 = rows.end;
    switch (turn_) {
      case Turn::kNone:
        break;
      case Turn::kCounterClockwise:  // the picture's right edge is on top
        x0 = width_ - rows.end, x1 = width_ - rows.first, y0 = c.first, y1 = c.end;
        break;
      case Turn::kClockwise:  // the picture's left edge is on top
        x0 = rows.first, x1 = rows.end, y0 = height_ - c.end, y1 = height_ - c.first;
        break;
      case Turn::kHalf:
        x0 = width_ - c.end, x1 = width_ - c.first, y0 = height_ - rows.end, y1 = height_ - rows.first;
        break;
    }
    uint64_t sum = 0;
    for (uint32_t v = y0; v < y1; ++v) {
      const uint8_t* src = pixels_ + static_cast<size_t>(v) * width_;
      for (uint32_t u = x0; u < x1; ++u) sum += src[u];
    }
    const uint64_t n = uint64_t{y1 - y0} * (x1 - x0);
    // Adding half the pixel count first rounds the mean to the nearest gray: sum 5 over 2 pixels
    // gives 3.
    out[firstColumn_ + i] = static_cast<uint8_t>((sum + n / 2) / n);
  }
}

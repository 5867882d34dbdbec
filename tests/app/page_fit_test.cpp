// Where content lands on the label for each print-scaling, and the dots
// drawn there.
#include "app/page_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(PlaceOnLabel, ScalingTable) {
  struct Case {
    const char* name;
    double w, h;
    Scaling scaling;
    int64_t x, y;
    uint32_t width, height;
  } cases[] = {
      // A 812 x 406 label.
      {"fits: auto keeps it", 400, 200, Scaling::kAuto, 206, 103, 400, 200},
      {"fits: auto-fit keeps it", 400, 200, Scaling::kAutoFit, 206, 103, 400, 200},
      {"fits: fit enlarges", 400, 200, Scaling::kFit, 0, 0, 812, 406},
      {"too large: auto fits", 1624, 406, Scaling::kAuto, 0, 101, 812, 203},
      {"too large: none cuts", 1624, 406, Scaling::kNone, -406, 0, 1624, 406},
      {"fill covers", 812, 812, Scaling::kFill, 0, -203, 812, 812},
      {"letter page on the label", 1726, 2233, Scaling::kAuto, 249, 0, 314, 406},
      {"one pixel", 1, 1, Scaling::kAuto, 405, 202, 1, 1},
      {"exactly the label", 812, 406, Scaling::kAuto, 0, 0, 812, 406},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Placement p = PlaceOnLabel(c.w, c.h, 812, 406, c.scaling);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
  }
  EXPECT_EQ(LabelDots(10160, 203), 812u);  // 4 in
  EXPECT_EQ(LabelDots(0, 203), 0u);
}

TEST(PlacedPicture, CopiesAtOwnSizeAndAveragesWhenSmaller) {
  // 4 x 2: columns 0 1 2 3 = 0 100 200 255.
  const std::vector<uint8_t> px = {0, 100, 200, 255, 0, 100, 200, 255};
  std::vector<uint8_t> row(6);
  Placement same;
  same.x = 1;
  same.y = 0;
  same.width = 4;
  same.height = 2;
  PlacedPicture copy(px.data(), 4, 2, same, 6);
  copy.Row(1, row.data());
  EXPECT_EQ(row, (std::vector<uint8_t>{255, 0, 100, 200, 255, 255}));
  copy.Row(2, row.data());
  EXPECT_EQ(row, std::vector<uint8_t>(6, 255));

  Placement half = same;
  half.width = 2;
  half.height = 1;
  PlacedPicture shrunk(px.data(), 4, 2, half, 6);
  shrunk.Row(0, row.data());
  EXPECT_EQ(row, (std::vector<uint8_t>{255, 50, 228, 255, 255, 255}));

  Placement over;
  over.x = -2;
  over.y = 0;
  over.width = 8;
  over.height = 4;
  PlacedPicture cut(px.data(), 4, 2, over, 6);
  cut.Row(3, row.data());
  EXPECT_EQ(row, (std::vector<uint8_t>{100, 100, 200, 200, 255, 255}));
}

// orientation-requested: the named turns whatever the shapes; none turns
// content lying across a label that stands (and the other way round) only.
TEST(TurnFor, OrientationTable) {
  struct Case {
    const char* name;
    int orientation;
    double w, h;
    uint32_t labelWidth, labelHeight;
    Turn turn;
  } cases[] = {
      {"portrait keeps a wide page", 3, 1218, 812, 812, 1218, Turn::kNone},
      {"landscape", 4, 812, 1218, 812, 1218, Turn::kCounterClockwise},
      {"reverse-landscape", 5, 1218, 812, 812, 1218, Turn::kClockwise},
      {"reverse-portrait", 6, 812, 1218, 812, 1218, Turn::kHalf},
      {"none: wide page, standing label", 7, 1218, 812, 812, 1218, Turn::kCounterClockwise},
      {"none: tall page, wide label", 7, 812, 1218, 812, 406, Turn::kCounterClockwise},
      {"none: same shape", 7, 406, 812, 812, 1218, Turn::kNone},
      {"none: square label", 7, 1218, 812, 812, 812, Turn::kNone},
      {"none: square page", 7, 500, 500, 812, 1218, Turn::kNone},
      {"unknown value is none", 0, 1218, 812, 812, 1218, Turn::kCounterClockwise},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TurnFor(c.orientation, c.w, c.h, c.labelWidth, c.labelHeight), c.turn);
  }
}

// A 3 x 2 picture turned each way at its own size: every pixel lands where
// the turn puts it.
TEST(PlacedPicture, TurnsThePicture) {
  const std::vector<uint8_t> px = {10, 20, 30, 40, 50, 60};
  struct Case {
    const char* name;
    Turn turn;
    std::vector<std::vector<uint8_t>> rows;
  } cases[] = {
      {"none", Turn::kNone, {{10, 20, 30}, {40, 50, 60}}},
      {"counter-clockwise: the right edge on top", Turn::kCounterClockwise, {{30, 60}, {20, 50}, {10, 40}}},
      {"clockwise: the left edge on top", Turn::kClockwise, {{40, 10}, {50, 20}, {60, 30}}},
      {"half", Turn::kHalf, {{60, 50, 40}, {30, 20, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement at;
    at.width = static_cast<uint32_t>(c.rows[0].size());
    at.height = static_cast<uint32_t>(c.rows.size());
    const PlacedPicture placed(px.data(), 3, 2, at, at.width, c.turn);
    for (uint32_t y = 0; y < at.height; ++y) {
      std::vector<uint8_t> row(at.width);
      placed.Row(y, row.data());
      EXPECT_EQ(row, c.rows[y]) << "row " << y;
    }
  }
  // Turned and halved: the 3 x 2 picture as a 1 x 1 dot is its mean.
  Placement dot;
  uint8_t out = 0;
  PlacedPicture(px.data(), 3, 2, dot, 1, Turn::kClockwise).Row(0, &out);
  EXPECT_EQ(out, 35);
}

// Every placement, turn and size against the plain rule: each dot is the
// rounded mean of the turned picture's pixels it covers. Pictures at their
// own size and enlarged ones take a quicker way; their dots must not differ.
TEST(PlacedPicture, EveryDotIsTheMeanOfThePixelsItCovers) {
  const uint32_t w = 5, h = 3;
  std::vector<uint8_t> px(w * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37 % 251);
  // The pixel of the turned picture (tw x th) at column u, row v.
  auto turned = [&](Turn t, uint32_t u, uint32_t v) -> uint8_t {
    switch (t) {
      case Turn::kNone:
        return px[v * w + u];
      case Turn::kCounterClockwise:
        return px[u * w + (w - 1 - v)];
      case Turn::kClockwise:
        return px[(h - 1 - u) * w + v];
      case Turn::kHalf:
        break;
    }
    return px[(h - 1 - v) * w + (w - 1 - u)];
  };
  struct Case {
    const char* name;
    int64_t x, y;
    uint32_t width, height;  // of the turned picture on the label
  } cases[] = {
      {"own size, inside", 1, 1, 0, 0},
      {"own size, cut on the left and top", -2, -1, 0, 0},
      {"own size, cut on the right", 4, 0, 0, 0},
      {"enlarged 3x", 0, 0, 3, 3},
      {"enlarged unevenly, overhanging", -3, 2, 7, 5},
      {"shrunk", 1, 0, 2, 1},
      {"wider, shorter", 0, 0, 2, 0},
  };
  const Turn turns[] = {Turn::kNone, Turn::kCounterClockwise, Turn::kClockwise, Turn::kHalf};
  const uint32_t labelWidth = 9, labelHeight = 8;
  for (const Case& c : cases) {
    for (Turn t : turns) {
      SCOPED_TRACE(std::string(c.name) + ", " + TurnName(t));
      const uint32_t tw = IsQuarterTurn(t) ? h : w, th = IsQuarterTurn(t) ? w : h;
      Placement at;
      at.x = c.x;
      at.y = c.y;
      // 0: the turned picture's own size; otherwise a multiple of it.
      at.width = c.width == 0 ? tw : c.width * tw / 2 + 1;
      at.height = c.height == 0 ? th : c.height * th / 2 + 1;
      const PlacedPicture placed(px.data(), w, h, at, labelWidth, t);
      for (uint32_t y = 0; y < labelHeight; ++y) {
        std::vector<uint8_t> row(labelWidth, 0), want(labelWidth, 255);
        placed.Row(y, row.data());
        for (uint32_t x = 0; x < labelWidth; ++x) {
          const int64_t dx = int64_t{x} - at.x, dy = int64_t{y} - at.y;
          if (dx < 0 || dy < 0 || dx >= at.width || dy >= at.height) continue;
          const uint32_t u0 = std::min<uint32_t>(dx * tw / at.width, tw - 1);
          const uint32_t u1 = std::max<uint32_t>(std::min<uint32_t>((dx + 1) * tw / at.width, tw), u0 + 1);
          const uint32_t v0 = std::min<uint32_t>(dy * th / at.height, th - 1);
          const uint32_t v1 = std::max<uint32_t>(std::min<uint32_t>((dy + 1) * th / at.height, th), v0 + 1);
          uint32_t sum = 0, n = 0;
          for (uint32_t v = v0; v < v1; ++v)
            for (uint32_t u = u0; u < u1; ++u, ++n) sum += turned(t, u, v);
          want[x] = static_cast<uint8_t>((sum + n / 2) / n);
        }
        EXPECT_EQ(row, want) << "row " << y;
      }
    }
  }
}

}  // namespace

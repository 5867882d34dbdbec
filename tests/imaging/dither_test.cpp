#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "common/win_types.h"
#include "imaging/bmp_processing.h"

namespace {

constexpr uint8_t kDark = 0;
constexpr uint8_t kLight = 255;

struct Plane {
  uint32_t rows, width, stride;
  std::vector<uint8_t> px;
  Plane(uint32_t r, uint32_t w, uint8_t fill = 255)
      : rows(r), width(w), stride(BitmapStride(w, 8)), px(static_cast<size_t>(r) * stride, fill) {}
  uint8_t& at(uint32_t y, uint32_t x) { return px[static_cast<size_t>(y) * stride + x]; }
};

// The destination as the renderer hands it over: same layout, all 255.
Plane RunDither(int method, Plane& src, bool invert = false) {
  Plane dst(src.rows, src.width, 255);
  CBmpProcessing p;
  EXPECT_EQ(p.Dither(method, src.px.data(), dst.px.data(), src.rows, src.width, src.stride, 0, invert), 1);
  return dst;
}

Plane RandomPlane(uint32_t rows, uint32_t width, unsigned seed) {
  Plane p(rows, width);
  std::mt19937 rng(seed);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x) p.at(y, x) = static_cast<uint8_t>(rng() & 0xFF);
  return p;
}

// One pixel of value v at (row, col) on an otherwise irrelevant plane.
struct PixelCase {
  const char* name;
  int method;
  uint8_t value;
  uint32_t row, col;
  uint8_t expected;
};

const PixelCase kPixelCases[] = {
    {"m1 128 is dark", 1, 128, 0, 0, kDark},
    {"m1 129 is light", 1, 129, 0, 0, kLight},
    {"m3 0 dark on the lowest cell", 3, 0, 0, 0, kDark},
    {"m3 250 light on a 255 cell", 3, 250, 7, 6, kLight},
    {"m3 249 dark on a 255 cell", 3, 249, 7, 6, kDark},
    {"m3 161 reaches its 161 cell", 3, 161, 0, 1, kLight},
    {"m3 160 misses the 161 cell", 3, 160, 0, 1, kDark},
    {"m3 repeats every 16 columns", 3, 161, 16, 17, kLight},
    {"m5 0 dark on the lowest cell", 5, 0, 0, 0, kDark},
    {"m5 250 light on a 255 cell", 5, 250, 2, 6, kLight},
    {"m5 154 reaches its 154 cell", 5, 154, 0, 1, kLight},
    {"m5 153 misses the 154 cell", 5, 153, 40, 41, kDark},
    {"m7 255 light on the 15 cell", 7, 255, 0, 10, kLight},
    {"m7 254 (level 15) dark on the 15 cell", 7, 254, 0, 10, kDark},
    {"m7 level 8 light above 7", 7, 128, 0, 11, kLight},
    {"m7 level 8 dark on 8", 7, 128, 0, 8, kDark},
    {"m7 row 14 is used (9)", 7, 128, 14, 0, kDark},
    {"m7 row 14 is used (7)", 7, 128, 14, 2, kLight},
    {"m7 row 29 repeats row 14", 7, 128, 29, 2, kLight},
    {"m8 255 light on the 15 cell", 8, 255, 3, 0, kLight},
    {"m8 254 (level 15) dark on the 15 cell", 8, 254, 3, 0, kDark},
    {"m8 16 (level 1) light on 0", 8, 16, 0, 0, kLight},
    {"m8 16 (level 1) dark on 1", 8, 16, 2, 2, kDark},
    {"m8 15 (level 0) dark on 0", 8, 15, 0, 0, kDark},
    {"m9 0 dark on the lowest cell", 9, 0, 2, 11, kDark},
    {"m9 255 light on the 128 cell", 9, 255, 0, 0, kLight},
    {"m9 254 (level 127) dark on 127", 9, 254, 0, 15, kDark},
    {"m9 254 (level 127) light on 8", 9, 254, 0, 7, kLight},
    {"m9 row 8 shifts by 8: col 7 reads 127", 9, 254, 8, 7, kDark},
    {"m9 row 8 shifts by 8: col 8 reads 128", 9, 254, 8, 8, kDark},
    {"m9 row 8 shifts by 8: col 0 reads 15", 9, 254, 8, 0, kLight},
    {"m9 row 16 is unshifted again", 9, 254, 16, 7, kLight},
    {"m10 0 dark on the 0 cell", 10, 0, 0, 0, kDark},
    {"m10 241 light on the 240 cell", 10, 241, 0, 3, kLight},
    {"m10 240 dark on the 240 cell", 10, 240, 0, 3, kDark},
};

TEST(Dither, SinglePixelRules) {
  for (const auto& c : kPixelCases) {
    SCOPED_TRACE(c.name);
    Plane src(c.row + 1, c.col + 1, 77);
    src.at(c.row, c.col) = c.value;
    Plane dst = RunDither(c.method, src);
    EXPECT_EQ(dst.at(c.row, c.col), c.expected);
    Plane inv = RunDither(c.method, src, true);
    EXPECT_EQ(inv.at(c.row, c.col), 255 - c.expected);
  }
}

TEST(Dither, WhitePaperStaysWhiteWithEveryScreen) {
  // The clustered-dot screen used to print one dot per cell on white.
  for (int method : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
    SCOPED_TRACE(method);
    Plane src(40, 80, 255);
    Plane dst = RunDither(method, src);
    for (uint8_t v : dst.px) ASSERT_EQ(v, kLight);
  }
}

TEST(Dither, OrderedMethodsAreMonotoneInTheGrayLevel) {
  // A lighter uniform plane never has a dark pixel where a darker one is light.
  for (int method : {1, 3, 5, 7, 8, 9, 10}) {
    SCOPED_TRACE(method);
    std::vector<uint8_t> previous;
    for (int v = 0; v < 256; ++v) {
      Plane src(80, 80, static_cast<uint8_t>(v));
      Plane dst = RunDither(method, src);
      for (size_t i = 0; i < previous.size(); ++i) {
        ASSERT_FALSE(previous[i] == kLight && dst.px[i] == kDark) << v;
      }
      previous = dst.px;
    }
  }
}

TEST(Dither, FifteenLevelScreenIsEvenOverItsTile) {
  // Every threshold level occurs fifteen times in the 15 x 15 tile, so a
  // uniform plane at level L lights 15 dots per threshold level below L.
  const int levels[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int v = 0; v < 255; ++v) {
    const int level = static_cast<int>(v / 255.0 * 15 + 0.5);
    int below = 0;
    for (int l : levels) below += l < level;
    Plane src(15, 15, static_cast<uint8_t>(v));
    Plane dst = RunDither(7, src);
    int light = 0;
    for (uint32_t y = 0; y < 15; ++y)
      for (uint32_t x = 0; x < 15; ++x) light += dst.at(y, x) == kLight;
    EXPECT_EQ(light, 15 * below) << v;
  }
}

TEST(Dither, SixteenthsDiffusionCarriesTruncatedShares) {
  // 2 x 2 plane of 128: (0,0) is dark and hands 56 right, 40 down and 8
  // down-right; (0,1) then holds 184, is light, e = -71: -13 down-left and
  // -22 down; (1,0) then holds 155, is light, e = -100: -43 right.
  Plane src(2, 2, 128);
  Plane dst = RunDither(2, src);
  EXPECT_EQ(dst.at(0, 0), kDark);
  EXPECT_EQ(dst.at(0, 1), kLight);
  EXPECT_EQ(src.at(0, 1), 184);
  EXPECT_EQ(src.at(1, 0), 128 + 40 - 13);
  EXPECT_EQ(src.at(1, 1), 128 + 8 - 22 - 43);
  // Received error is clamped at once: 250 + 56 stays 255.
  Plane clamp(1, 2, 128);
  clamp.at(0, 1) = 250;
  RunDither(2, clamp);
  EXPECT_EQ(clamp.at(0, 1), 255);
}

int LightInTopLeft(int method, int gray) {
  Plane src(66, 66, static_cast<uint8_t>(gray));
  Plane dst = RunDither(method, src);
  int light = 0;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) light += dst.at(y, x) == kLight;
  return light;
}

TEST(Dither, SixteenthsDiffusionKeepsTheMeanGray) {
  for (int v : {32, 128, 200}) EXPECT_NEAR(LightInTopLeft(2, v) / 4096.0, v / 255.0, 0.03) << v;
}

TEST(Dither, FortySecondsDiffusionGrowsWithTheGray) {
  // Its truncated shares drop part of the error, so only the order holds.
  EXPECT_LT(LightInTopLeft(6, 32), LightInTopLeft(6, 128));
  EXPECT_LT(LightInTopLeft(6, 128), LightInTopLeft(6, 200));
}

TEST(Dither, FortySecondsDiffusionLeavesLastTwoRowsAndColumns) {
  Plane twoRows(2, 9, 0);
  Plane none = RunDither(6, twoRows);
  for (uint8_t v : none.px) EXPECT_EQ(v, 255);

  Plane black(5, 6, 0);
  Plane dst = RunDither(6, black);
  Plane white(5, 6, 255);
  Plane inv = RunDither(6, white, true);
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 6; ++x) {
      const bool decided = y < 3 && x < 4;
      EXPECT_EQ(dst.at(y, x), decided ? kDark : 255) << y << "," << x;
      EXPECT_EQ(inv.at(y, x), decided ? 0 : 255) << y << "," << x;
    }
}

TEST(Dither, InvertSwapsEveryMethodAndPaddingIsLeftAlone) {
  // Width 37 leaves three padding bytes per row.
  for (int method = 0; method <= 10; ++method) {
    SCOPED_TRACE(method);
    Plane a = RandomPlane(70, 37, 5), b = a;
    Plane normal = RunDither(method, a);
    Plane inverted = RunDither(method, b, true);
    for (uint32_t y = 0; y < a.rows; ++y)
      for (uint32_t x = 0; x < a.stride; ++x) {
        const bool decided = x < a.width && method != 0 && (method != 6 || (y + 2 < a.rows && x + 2 < a.width));
        if (decided) {
          ASSERT_EQ(inverted.at(y, x), 255 - normal.at(y, x)) << y << "," << x;
        } else {
          ASSERT_TRUE(normal.at(y, x) == 255 && inverted.at(y, x) == 255) << y << "," << x;
        }
      }
  }
}

TEST(Dither, UnknownMethodsLeaveTheDestination) {
  for (int method : {-1, 11, 1000}) {
    Plane src(4, 4, 0);
    Plane dst = RunDither(method, src);
    for (uint8_t v : dst.px) EXPECT_EQ(v, 255) << method;
  }
}

struct ThresholdCase {
  const char* name;
  std::vector<std::pair<uint8_t, int>> levels;  // level, pixel count
  int expected;
};

TEST(OptimalThreshold, HistogramCases) {
  // Two equal classes at 20 and 200: within-variance and entropy tie on every
  // candidate (first one, 20, wins), minimum error has no candidate with both
  // variances positive, the moment balance is best at 110: (20 + 20 + 110) / 3.
  const ThresholdCase cases[] = {
      {"only paper white", {{255, 64}}, 0},
      {"single level 100", {{100, 64}}, 99},
      {"single level 0", {{0, 64}}, 0},
      {"two equal classes", {{20, 32}, {200, 32}}, 50},
      {"adjacent levels give the middle", {{100, 32}, {101, 32}}, 100},
  };
  CBmpProcessing p;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> px;
    for (auto [level, n] : c.levels) px.insert(px.end(), static_cast<size_t>(n), level);
    const uint32_t width = 8, height = static_cast<uint32_t>(px.size() / width);
    EXPECT_EQ(p.OptimalThreshold(px.data(), static_cast<uint32_t>(px.size()), width, height, 0, nullptr), c.expected);
  }
}

TEST(OptimalThreshold, RegionRowsRunFromBottomToTopAndEmptyIsRejected) {
  // Rows 0-1 hold 50, rows 2-3 hold 150 (8 columns each).
  std::vector<uint8_t> px(32, 50);
  std::fill(px.begin() + 16, px.end(), 150);
  CBmpProcessing p;
  tagRECT lower{0, 4, 8, 2};  // columns [0, 8), rows [2, 4)
  EXPECT_EQ(p.OptimalThreshold(px.data(), 32, 8, 4, 0, &lower), 149);
  tagRECT empty{3, 4, 3, 0};
  EXPECT_EQ(p.OptimalThreshold(px.data(), 32, 8, 4, 0, &empty), -1);
  tagRECT outside{0, 10, 8, 6};
  EXPECT_EQ(p.OptimalThreshold(px.data(), 32, 8, 4, 0, &outside), -1);
  // Criteria 1-4 on their own for two equal classes at 20 and 200: the first
  // and third pick 20 and the second none, which all fall back to the middle
  // 110; the moment balance finds 110 itself.
  std::vector<uint8_t> two(64, 20);
  std::fill(two.begin() + 32, two.end(), 200);
  const int expected[] = {110, 110, 110, 110};
  const int byCriterion[] = {p.OptimalThreshold(two.data(), 64, 8, 8, 1, nullptr),
                             p.OptimalThreshold(two.data(), 64, 8, 8, 2, nullptr),
                             p.OptimalThreshold(two.data(), 64, 8, 8, 3, nullptr),
                             p.OptimalThreshold(two.data(), 64, 8, 8, 4, nullptr)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(byCriterion[i], expected[i]) << "criterion " << i + 1;
}

TEST(AdThresholdImgLocal, NarrowLastBlockHasItsOwnThreshold) {
  // 100 x 70: block columns of 64 and 36 pixels, block rows of 64 and 6.
  // Left blocks hold 10 and 90, the right ones 150 and 250, in stripes.
  Plane src(70, 100);
  for (uint32_t y = 0; y < src.rows; ++y)
    for (uint32_t x = 0; x < src.width; ++x)
      src.at(y, x) = x < 64 ? (x % 2 ? 10 : 90) : (x % 2 ? 150 : 250);
  Plane input = src;
  const Plane dst = RunDither(4, input);
  CBmpProcessing p;
  const uint32_t size = src.stride * src.rows;
  const int global = p.OptimalThreshold(src.px.data(), size, src.width, src.rows, 0, nullptr);
  for (uint32_t by = 0; by < 2; ++by)
    for (uint32_t bx = 0; bx < 2; ++bx) {
      tagRECT r{static_cast<int32_t>(64 * bx), static_cast<int32_t>(64 * by + 64), static_cast<int32_t>(64 * bx + 64),
                static_cast<int32_t>(64 * by)};
      const int local = p.OptimalThreshold(src.px.data(), size, src.width, src.rows, 0, &r);
      // Left blocks split 10 from 90, the right ones (36 columns) 150 from 250.
      if (bx == 0) {
        EXPECT_LT(local, 90);
      } else {
        EXPECT_GT(local, 150);
      }
      const int t = static_cast<int>(0.5f * global + 0.5f * local);
      for (uint32_t y = 64 * by; y < std::min(64 * by + 64, src.rows); ++y)
        for (uint32_t x = 64 * bx; x < std::min(64 * bx + 64, src.width); ++x)
          ASSERT_EQ(dst.px[y * dst.stride + x], src.at(y, x) > t ? kLight : kDark) << y << "," << x;
    }
}

}  // namespace

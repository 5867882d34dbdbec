/*
 * Tests InvoicResampleImg2 and the sampling operations of CBmpProcessing that it is built on. The
 * Resample helpers prefill a destination with 0xEE, let the resampler write into it in place at
 * the same bit depth, and expect a return of 1. The sampling tests first run a same-size resample
 * on the very processor they then query, since that call is what loads the source those reads see;
 * before any load, reads fall back to the caller's colour or white. Most expectations come from
 * images whose values encode where each pixel sits, so each result can be traced back to its
 * source.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/bmp_processing.h"
#include "image_builder.h"

namespace {

using P = CBmpProcessing;
constexpr tagColorCFG kPlain{0, 0, 0, 0, 0};
constexpr tagRECT kNoRect{0, 0, 0, 0};

// The destination's own buffer is handed over as the output pointer, with its full padded size as
// capacity. Any byte still 0xEE afterwards was never written. The image is returned even when the
// call fails, so later checks still run.
TestImage Resample(CBmpProcessing& p, TestImage& src, uint32_t dw, uint32_t dh, tagColorCFG cfg = kPlain) {
  TestImage dst(dw, dh, src.bits, 0xEE);
  uint8_t* out = dst.bytes.data();
  EXPECT_EQ(p.InvoicResampleImg2(src.width, src.height, src.bits, src.Stride(), src.bytes.data(), dw, dh, src.bits,
                                 &out, dst.Size(), cfg, 0, kNoRect),
            1);
  return dst;
}

// Uses a fresh processor, so no levels, light table or loaded source carry over from an earlier
// call.
TestImage Resample(TestImage& src, uint32_t dw, uint32_t dh) {
  CBmpProcessing p;
  return Resample(p, src, dw, dh);
}

// A gray row 0, 1, 2, ... tells which source column every pixel came from.
TestImage Ramp(uint32_t w, uint32_t h) {
  // Values stay distinct only while 10 * x + 100 * y stays below 256, as it does for the 3 x 3 and
  // 3 x 2 ramps used here, whose largest value is 220.
  TestImage img(w, h, 8);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) *img.At(x, y) = static_cast<uint8_t>(10 * x + 100 * y);
  return img;
}

// Each destination centre maps to (x + 0.5) * from / to - 0.5. For doubling these are -0.25, 0.25,
// 0.75 and 1.25, which pick 0, 0, 1, 1. For tripling, 0.33 still picks 0 and 0.67 picks 1.
TEST(Resample, GrowingPicksTheNearestPixel) {
  struct Case {
    const char* name;
    uint32_t from, to;
    std::vector<int> picks;
  };
  const Case cases[] = {
      {"doubling", 2, 4, {0, 0, 1, 1}},
      {"tripling: the first centre maps to -0.33", 2, 6, {0, 0, 0, 1, 1, 1}},
      {"same size", 3, 3, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage src = Ramp(c.from, c.from);
    TestImage dst = Resample(src, c.to, c.to);
    for (uint32_t y = 0; y < c.to; ++y)
      for (uint32_t x = 0; x < c.to; ++x)
        EXPECT_EQ(*dst.At(x, y), 10 * c.picks[x] + 100 * c.picks[y]) << x << "," << y;
  }
}

TEST(Resample, NearWhiteReadsAsWhite) {
  TestImage colour(1, 1, 24);
  colour.Set(0, 0, {251, 252, 253});
  TestImage big = Resample(colour, 2, 2);
  // Every channel of 251, 252, 253 comes out as 255.
  for (uint32_t b = 0; b < 3; ++b) EXPECT_EQ(big.At(1, 1)[b], 255);
  TestImage gray(2, 1, 8);
  gray.Set(0, 0, {251});
  gray.Set(1, 0, {250});
  TestImage out = Resample(gray, 4, 1);
  // For gray, 251 becomes white but 250 is kept, so the cut lies between those two levels.
  EXPECT_EQ(out.Rows(), (std::vector<std::vector<int>>{{255, 255, 250, 250}}));
  CBmpProcessing p;
  Resample(p, colour, 1, 1);
  // (0, 0) lies inside the 1 x 1 source, so this is a real pixel read. It yields white, which
  // means the near-white source pixel itself reads as white.
  EXPECT_EQ(p.GetPixelColorWithOverflow(0, 0, P::EdgeColor, nullptr), 0x00FFFFFFu);
}

TEST(Resample, HalfWidthDoubleHeightAveragesPairs) {
  // Destination (0, 0) covers [-0.5, 1.5] x [-0.5, 0]: source pixels 0 and 1
  // half each, pixel 2 touches with zero area. The second row covers
  // [0, 0.5] of the same source row.
  TestImage src(4, 1, 8);
  src.Set(0, 0, {10});
  src.Set(1, 0, {30});
  src.Set(2, 0, {200});
  src.Set(3, 0, {250});
  // The horizontal scale is 4 / 2 = 2 and the vertical scale is 1 / 2, so each output pixel
  // averages a pair of source columns.
  TestImage dst = Resample(src, 2, 2);
  // 20 = (10 + 30) / 2 and 225 = (200 + 250) / 2. Both rows agree because they read the same
  // single source row.
  EXPECT_EQ(dst.Rows(), (std::vector<std::vector<int>>{{20, 225}, {20, 225}}));
}

TEST(Resample, ConstantImageStaysConstant) {
  // Page scalings of a 4 x 6 in label (widths at 300, 203 and 600 dpi; few
  // rows to keep it quick, except where the rows carry the large
  // coordinates), in both depths. Dividing by the nominal area turned most
  // of these pixels one level darker.
  const uint32_t sizes[][4] = {{1200, 60, 812, 41}, {812, 41, 1200, 60}, {2400, 60, 812, 20},
                               {100, 10, 50, 20},   {12, 3600, 6, 1218}, {3600, 5, 1218, 10}};
  for (uint32_t bits : {8u, 24u}) {
    for (const auto& s : sizes) {
      for (int v : {1, 77, 128, 250}) {
        SCOPED_TRACE(testing::Message() << bits << " bits " << s[0] << "x" << s[1] << " to " << s[2] << "x" << s[3]
                                        << " level " << v);
        TestImage src(s[0], s[1], bits, static_cast<uint8_t>(v));
        TestImage dst = Resample(src, s[2], s[3]);
        for (uint32_t y = 0; y < dst.height; ++y)
          for (uint32_t x = 0; x < dst.width * bits / 8; ++x) ASSERT_EQ(dst.bytes[y * dst.Stride() + x], v) << x;
      }
    }
  }
}

TEST(Resample, EqualsPerPixelSampling) {
  // The resample precomputes its spans and weights; every pixel must still
  // be what the sampling operations give for its centre.
  std::mt19937 rng(11);
  const uint32_t sizes[][4] = {{30, 20, 20, 14}, {20, 14, 30, 21}, {60, 30, 20, 10}, {30, 12, 15, 25},
                               {12, 30, 25, 15}, {17, 19, 5, 7},   {7, 5, 17, 19}};
  for (uint32_t bits : {8u, 24u}) {
    for (const auto& s : sizes) {
      SCOPED_TRACE(testing::Message() << bits << " bits " << s[0] << "x" << s[1] << " to " << s[2] << "x" << s[3]);
      TestImage src(s[0], s[1], bits);
      // About a quarter of the bytes are 252, a near-white level, so the whitening path is
      // compared as well.
      for (auto& b : src.bytes) b = static_cast<uint8_t>(rng() % 4 == 0 ? 252 : rng());
      CBmpProcessing p;
      TestImage dst = Resample(p, src, s[2], s[3]);
      const float xs = static_cast<float>(s[0]) / static_cast<float>(s[2]);
      const float ys = static_cast<float>(s[1]) / static_cast<float>(s[3]);
      for (uint32_t y = 0; y < s[3]; ++y)
        for (uint32_t x = 0; x < s[2]; ++x) {
          const float cx = (static_cast<float>(x) + 0.5f) * xs - 0.5f;
          const float cy = (static_cast<float>(y) + 0.5f) * ys - 0.5f;
          // Either scale above 1 selects area sampling over the cell, as a shrinking pass needs.
          // Otherwise a single nearest read at the centre is used.
          const uint32_t c = xs > 1 || ys > 1
                                 ? p.GetAreaColorInterpolated(cx, cy, xs, ys, P::InterpNearest, P::EdgeRepeat, nullptr)
                                 : p.GetPixelColorInterpolated(cx, cy, P::InterpNearest, P::EdgeRepeat, nullptr);
          // The colour comes back with its channels packed from the low byte up.
          const int b0 = c & 0xFF, b1 = (c >> 8) & 0xFF, b2 = (c >> 16) & 0xFF;
          if (bits == 8) {
            // The weights 5, 16 and 11 sum to 32, so a gray pixel g gives (32 * g) >> 5 = g.
            ASSERT_EQ(*dst.At(x, y), (5 * b0 + 16 * b1 + 11 * b2) >> 5) << x << "," << y;
          } else {
            const uint8_t* d = dst.At(x, y);
            ASSERT_EQ((std::vector<int>{d[0], d[1], d[2]}), (std::vector<int>{b0, b1, b2})) << x << "," << y;
          }
        }
    }
  }
}

TEST(Resample, TonePipeline) {
  // The levels and light table set below stay on p for all three resamples. Each expectation
  // therefore depends on those settings together with the colour configuration passed with that
  // call.
  CBmpProcessing p;
  COLORLEVELSITEM gamma2{2.0f, 0, 255, 0, 255};
  p.SetColorLevelsData(&gamma2, 0);
  p.SetLightTable(10, 0);
  TestImage src(2, 2, 8, 128);
  EXPECT_EQ(*Resample(p, src, 4, 4, tagColorCFG{0, 0, 200, 0, 0}).At(3, 3), 64);
  EXPECT_EQ(*Resample(p, src, 1, 1, tagColorCFG{0, 0, 100, 0, 0}).At(0, 0), 128);
  EXPECT_EQ(*Resample(p, src, 4, 4, tagColorCFG{10, 0, 0, 0, 0}).At(0, 0), 138);
}

TEST(Resample, RefusesWhatItCannotWrite) {
  CBmpProcessing p;
  TestImage src(4, 4, 24, 0);
  TestImage dst(2, 2, 24, 0xEE);
  uint8_t* out = dst.bytes.data();
  // Rows of 4 bytes cannot hold two 24-bit pixels.
  EXPECT_EQ(p.InvoicResampleImg2(4, 4, 24, src.Stride(), src.bytes.data(), 2, 2, 24, &out, 8, kPlain, 0, kNoRect), 0);
  // A null output pointer is refused.
  EXPECT_EQ(p.InvoicResampleImg2(4, 4, 24, src.Stride(), src.bytes.data(), 2, 2, 24, nullptr, 16, kPlain, 0, kNoRect),
            0);
  // A zero-height destination reports success.
  EXPECT_EQ(p.InvoicResampleImg2(4, 4, 24, src.Stride(), src.bytes.data(), 2, 0, 24, &out, 16, kPlain, 0, kNoRect), 1);
  // Covers all three calls: none of them wrote into the destination.
  for (uint8_t b : dst.bytes) EXPECT_EQ(b, 0xEE);
}

TEST(CxRect2, CrossSection) {
  struct Case {
    const char* name;
    P::CxRect2 a, b, expected;
  };
  const Case cases[] = {
      {"apart", {0, 0, 1, 1}, {2, 0, 3, 1}, {0, 0, 0, 0}},
      {"overlapping corners", {0, 0, 2, 2}, {1, 1, 3, 3}, {1, 1, 2, 2}},
      {"touching edges overlap with zero extent", {0, 0, 1, 1}, {1, 0, 2, 1}, {1, 0, 1, 1}},
      {"inside", {0, 0, 4, 4}, {1, 2, 3, 3}, {1, 2, 3, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Intersection of the two rectangles. Disjoint ones give all zeros, while ones that touch give
    // a rectangle of zero width.
    const P::CxRect2 r = c.a.CrossSection(c.b);
    EXPECT_EQ((std::vector<float>{r.left, r.top, r.right, r.bottom}),
              (std::vector<float>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}));
  }
  // (2 - 1) * (3 - 1) = 2.
  EXPECT_EQ((P::CxRect2{1, 1, 2, 3}.Surface()), 2.0f);
}

TEST(OverflowCoordinates, EdgeMethods) {
  struct Case {
    const char* name;
    P::OverflowMethod edge;
    int x, y, ex, ey;
  };
  // Source of 10 x 5.
  const Case cases[] = {
      {"mirror left", P::EdgeMirror, -3, 2, 3, 2},
      {"mirror right", P::EdgeMirror, 12, 2, 7, 2},
      {"mirror each coordinate on its own", P::EdgeMirror, 4, -1, 4, 1},
      {"wrap left", P::EdgeWrap, -3, 2, 7, 2},
      {"wrap right", P::EdgeWrap, 12, 2, 2, 2},
      {"wrap below", P::EdgeWrap, 1, 7, 1, 2},
      {"repeat clamps", P::EdgeRepeat, -3, 9, 0, 4},
      {"repeat right", P::EdgeRepeat, 12, 0, 9, 0},
      {"inside is untouched", P::EdgeMirror, 5, 3, 5, 3},
      {"colour leaves it", P::EdgeColor, -3, 12, -3, 12},
      {"background leaves it", P::EdgeBackground, -3, 12, -3, 12},
      {"clear leaves it", P::EdgeClear, 12, -1, 12, -1},
  };
  CBmpProcessing p;
  TestImage src(10, 5, 8);
  // Loads the 10 x 5 source so that the processor knows the bounds the cases fold against.
  Resample(p, src, 10, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int x = c.x, y = c.y;
    // Expected folds: wrap adds or subtracts the size (-3 becomes 7, 12 becomes 2). Repeat clamps
    // into 0..9 and 0..4. Mirror maps -3 to 3 and 12 to 7. Colour, background and clear leave the
    // coordinates alone.
    p.OverflowCoordinates(x, y, c.edge);
    EXPECT_EQ(x, c.ex);
    EXPECT_EQ(y, c.ey);
  }
}

TEST(Sampling, OutOfRangeReads) {
  CBmpProcessing p;
  const tagRGBQUAD blue{200, 10, 20, 7};
  tagRGBQUAD caller = blue;
  // Nothing loaded yet: the caller's colour, or white.
  EXPECT_EQ(p.GetPixelColorWithOverflow(0, 0, P::EdgeRepeat, &caller), 0x07140AC8u);
  EXPECT_EQ(p.GetPixelColorWithOverflow(0, 0, P::EdgeRepeat, nullptr), 0x00FFFFFFu);

  TestImage src = Ramp(3, 2);  // row 0: 0 10 20, row 1: 100 110 120
  Resample(p, src, 3, 2);
  struct Case {
    const char* name;
    int x, y;
    P::OverflowMethod edge;
    tagRGBQUAD* colour;
    uint32_t expected;
  };
  // Copies the level into the three colour bytes and leaves the reserved byte zero.
  auto gray = [](uint32_t v) { return v | v << 8 | v << 16; };
  // With the 3 x 2 ramp: repeat clamps (5, 5) to (2, 1), giving 120. Wrap moves (4, 0) to (1, 0),
  // giving 10. Mirror sends (-1, -1) to (1, 1), giving 110.
  const Case cases[] = {
      {"inside", 1, 1, P::EdgeColor, nullptr, gray(110)},
      {"colour: the caller's", -1, 0, P::EdgeColor, &caller, 0x07140AC8u},
      {"colour: white without one", 3, 0, P::EdgeColor, nullptr, 0x00FFFFFFu},
      {"method 0 acts as colour", 3, 0, static_cast<P::OverflowMethod>(0), &caller, 0x07140AC8u},
      {"background keeps the reserved byte", 0, 5, P::EdgeBackground, &caller, 0x07FFFFFFu},
      {"clear as background", 0, -5, P::EdgeClear, nullptr, 0x00FFFFFFu},
      {"repeat", 5, 5, P::EdgeRepeat, nullptr, gray(120)},
      {"wrap", 4, 0, P::EdgeWrap, nullptr, gray(10)},
      {"mirror", -1, -1, P::EdgeMirror, nullptr, gray(110)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p.GetPixelColorWithOverflow(c.x, c.y, c.edge, c.colour), c.expected);
  }
}

TEST(Sampling, AreaCases) {
  CBmpProcessing p;
  TestImage src(4, 4, 8, 200);
  src.Set(1, 1, {0});
  src.Set(2, 2, {100});
  Resample(p, src, 4, 4);
  const auto area = [&](float x, float y, float w, float h) {
    // The source is gray, so the low byte carries the level.
    return p.GetAreaColorInterpolated(x, y, w, h, P::InterpNearest, P::EdgeRepeat, nullptr) & 0xFF;
  };
  // Both sides at most 1: one pixel.
  EXPECT_EQ(area(1.2f, 0.9f, 1.0f, 0.5f), 0u);
  // Grid case: [0.5, 2.5]^2 covers pixels 1-2 fully, column and row 3 touch
  // with zero width: (0 + 200 + 200 + 100) / 4.
  EXPECT_EQ(area(1.5f, 1.5f, 2.0f, 2.0f), 125u);
  // One side at most 1: [0.5, 2.5] x [1, 1.5] is half of row 1, columns 1-2.
  EXPECT_EQ(area(1.5f, 1.25f, 2.0f, 0.5f), 100u);
  // An area reaching left of -0.5 loses the sliver beyond the first pixel;
  // the mean is over what was covered, so a flat tint does not darken there.
  TestImage flat(4, 4, 8, 200);
  Resample(p, flat, 4, 4);
  // The area spans [-0.7, 1.7] on each axis.
  EXPECT_EQ(area(0.5f, 0.5f, 2.4f, 2.4f), 200u);
}

TEST(Sampling, InterpolatedMethods) {
  CBmpProcessing p;
  TestImage src(2, 2, 8);
  src.Set(0, 0, {0});
  src.Set(1, 0, {200});
  src.Set(0, 1, {0});
  src.Set(1, 1, {200});
  Resample(p, src, 2, 2);
  EXPECT_EQ(p.GetPixelColorInterpolated(0.49f, 0, P::InterpNearest, P::EdgeRepeat, nullptr) & 0xFF, 0u);
  // A centre exactly halfway between columns 0 and 1 rounds to column 1.
  EXPECT_EQ(p.GetPixelColorInterpolated(0.5f, 0, P::InterpNearest, P::EdgeRepeat, nullptr) & 0xFF, 200u);
  // Bilinear serves the default, the kernel methods and unknown numbers.
  for (int m : {0, 2, 3, 6, 18, 40}) {
    SCOPED_TRACE(m);
    const auto method = static_cast<P::InterpolationMethod>(m);
    EXPECT_EQ(p.GetPixelColorInterpolated(0.5f, 0.5f, method, P::EdgeRepeat, nullptr) & 0xFF, 100u);
    // 0.75 * 0 + 0.25 * 200 = 50, and the row makes no difference because both rows are equal.
    EXPECT_EQ(p.GetPixelColorInterpolated(0.25f, 0.0f, method, P::EdgeRepeat, nullptr) & 0xFF, 50u);
    // Far outside with a colour edge: the out-of-range colour.
    EXPECT_EQ(p.GetPixelColorInterpolated(-5.0f, 0.0f, method, P::EdgeColor, nullptr), 0x00FFFFFFu);
  }
}

}  // namespace

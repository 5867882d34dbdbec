// Automatic halftoning: black-and-white content is method 1's threshold to the
// pixel, gray regions keep their tone, and the two meet without stray dots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bmp_processing.h"

namespace {

struct Plane {
  uint32_t width, rows, stride;
  std::vector<uint8_t> px;

  Plane(uint32_t w, uint32_t h, uint8_t fill = 255) : width(w), rows(h), stride((w + 3) / 4 * 4) {
    px.assign(static_cast<size_t>(stride) * h, fill);
  }
  uint8_t& At(uint32_t x, uint32_t y) { return px[static_cast<size_t>(y) * stride + x]; }
  uint8_t At(uint32_t x, uint32_t y) const { return px[static_cast<size_t>(y) * stride + x]; }
  void Fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t v) {
    for (uint32_t y = y0; y < std::min(y1, rows); ++y)
      for (uint32_t x = x0; x < std::min(x1, width); ++x) At(x, y) = v;
  }
  // Share of dark pixels in [x0, x1) x [y0, y1).
  double DarkShare(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
    long dark = 0, all = 0;
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x, ++all) dark += At(x, y) == 0;
    return all ? static_cast<double>(dark) / all : 0;
  }
};

Plane Auto(const Plane& src, bool invert = false) {
  Plane in = src, out = src;
  std::fill(out.px.begin(), out.px.end(), 255);
  CBmpProcessing p;
  EXPECT_EQ(p.AutoHalftone(in.px.data(), out.px.data(), in.rows, in.width, in.stride, invert), 1);
  EXPECT_EQ(in.px, src.px) << "the source is only read";
  // Written over its own source, the picture comes out the same (the row
  // padding then keeps the source's bytes).
  Plane over = src;
  EXPECT_EQ(p.AutoHalftone(over.px.data(), over.px.data(), over.rows, over.width, over.stride, invert), 1);
  for (uint32_t y = 0; y < src.rows; ++y) {
    const auto row = static_cast<std::ptrdiff_t>(y * src.stride);
    EXPECT_TRUE(std::equal(over.px.begin() + row, over.px.begin() + row + src.width, out.px.begin() + row))
        << "in place, row " << y;
  }
  return out;
}

Plane Threshold(const Plane& src) {
  Plane in = src, out = src;
  std::fill(out.px.begin(), out.px.end(), 255);
  CBmpProcessing p;
  p.Dither(1, in.px.data(), out.px.data(), in.rows, in.width, in.stride, 0, false);
  return out;
}

// Text-like black content: glyph cells, bars of several widths, a matrix of
// modules, from a fixed pseudo-random sequence.
Plane BlackAndWhiteLabel(uint32_t w, uint32_t h) {
  Plane p(w, h);
  uint32_t seed = 7;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (uint32_t y = 4; y + 3 < h / 3; y += 14)
    for (uint32_t x = 4; x + 3 < w; x += 3)
      if (next() % 3 == 0) p.Fill(x, y, x + 2, y + 3, 0);
  for (uint32_t x = 6; x < w - 8;) {
    const uint32_t bar = 1 + next() % 4;
    p.Fill(x, h / 3, x + bar, h / 3 + h / 4, 0);
    x += bar + 1 + next() % 4;
  }
  for (uint32_t y = 2 * h / 3; y + 4 <= h; y += 4)
    for (uint32_t x = 0; x + 4 <= w / 2; x += 4)
      if (next() % 2) p.Fill(x, y, x + 4, y + 4, 0);
  return p;
}

// The same picture drawn a third of a pixel off the grid: every edge gets a
// rim of grays, as a smoothing rasteriser or a resolution change leaves it.
Plane AntiAliased(const Plane& bw) {
  Plane p(bw.width, bw.rows);
  for (uint32_t y = 0; y < bw.rows; ++y)
    for (uint32_t x = 0; x < bw.width; ++x) {
      // Box of 1 x 1 at (x + 1/3, y + 1/3): weights 4, 2, 2, 1 over 9.
      auto v = [&](uint32_t xx, uint32_t yy) { return xx < bw.width && yy < bw.rows ? bw.At(xx, yy) : 255; };
      p.At(x, y) = static_cast<uint8_t>((4 * v(x, y) + 2 * v(x + 1, y) + 2 * v(x, y + 1) + v(x + 1, y + 1) + 4) / 9);
    }
  return p;
}

TEST(AutoHalftone, BlackAndWhiteContentIsMethodOnesThreshold) {
  const Plane bw = BlackAndWhiteLabel(203, 180);
  EXPECT_EQ(Auto(bw).px, Threshold(bw).px);
  // Anti-aliased rims alone do not make a region gray.
  const Plane aa = AntiAliased(bw);
  ASSERT_NE(aa.px, bw.px);
  EXPECT_EQ(Auto(aa).px, Threshold(aa).px);
}

// A 16-step ramp in several placements; every step's share of dark dots is
// the step's darkness.
TEST(AutoHalftone, GrayRampKeepsEveryStepsDarkness) {
  struct Case {
    const char* name;
    bool across;      // steps side by side (else stacked)
    uint32_t offset;  // first step this far from the image's corner
    uint32_t step;    // step size along the ramp
    double tolerance;
  };
  // Whole screens per step give the darkness to half a level of 256; steps
  // that end inside a screen take its uneven columns with them.
  const Case kCases[] = {{"across, on the grid", true, 0, 48, 0.003},
                         {"stacked, on the grid", false, 0, 48, 0.003},
                         {"across, off the grid", true, 5, 37, 0.02},
                         {"stacked, off the grid", false, 11, 29, 0.02}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const uint32_t breadth = 64, length = 16 * c.step;
    Plane p(c.across ? length + 2 * c.offset : breadth + 2 * c.offset,
            c.across ? breadth + 2 * c.offset : length + 2 * c.offset);
    for (uint32_t k = 0; k < 16; ++k) {
      const uint8_t level = static_cast<uint8_t>(255 - (k * 255 + 7) / 15);
      const uint32_t a = c.offset + k * c.step, b = a + c.step;
      if (c.across)
        p.Fill(a, c.offset, b, c.offset + breadth, level);
      else
        p.Fill(c.offset, a, c.offset + breadth, b, level);
    }
    const Plane out = Auto(p);
    double worst = 0;
    for (uint32_t k = 0; k < 16; ++k) {
      const uint32_t a = c.offset + k * c.step, b = a + c.step;
      const double share = c.across ? out.DarkShare(a, c.offset, b, c.offset + breadth)
                                    : out.DarkShare(c.offset, a, c.offset + breadth, b);
      const double darkness = k / 15.0;
      worst = std::max(worst, std::fabs(share - darkness));
      EXPECT_NEAR(share, darkness, c.tolerance) << "step " << k;
    }
    RecordProperty(std::string("worst_step_error ") + c.name, std::to_string(worst));
  }
}

// A flat tint is printed as clustered dots: most dark dots touch another.
TEST(AutoHalftone, TintIsClusteredDots) {
  for (uint8_t level : {230, 190, 128, 64}) {
    SCOPED_TRACE(static_cast<int>(level));
    Plane p(128, 128, level);
    const Plane out = Auto(p);
    long dark = 0, lonely = 0;
    for (uint32_t y = 1; y + 1 < 128; ++y)
      for (uint32_t x = 1; x + 1 < 128; ++x) {
        if (out.At(x, y) != 0) continue;
        ++dark;
        lonely += out.At(x - 1, y) && out.At(x + 1, y) && out.At(x, y - 1) && out.At(x, y + 1);
      }
    ASSERT_GT(dark, 0);
    EXPECT_LT(static_cast<double>(lonely) / dark, 0.3);
  }
}

// Photographs are textured rather than flat: a grainy region is still gray,
// not cut into threshold noise, and keeps its mean darkness.
TEST(AutoHalftone, GrainyPhotoKeepsItsTone) {
  for (int mean : {70, 128, 180}) {
    for (int grain : {10, 40}) {
      SCOPED_TRACE(std::to_string(mean) + " +- " + std::to_string(grain));
      Plane p(192, 160);
      uint32_t seed = 99;
      long sum = 0;
      for (uint32_t y = 16; y < 144; ++y)
        for (uint32_t x = 16; x < 176; ++x) {
          seed = seed * 1103515245u + 12345u;
          const int v = mean - grain + static_cast<int>((seed >> 16) % static_cast<uint32_t>(2 * grain + 1));
          p.At(x, y) = static_cast<uint8_t>(v);
          sum += v;
        }
      const double darkness = 1.0 - sum / (128.0 * 160) / 255.0;
      EXPECT_NEAR(Auto(p).DarkShare(16, 16, 176, 144), darkness, 0.03);
    }
  }
}

// A pixel is flat when every neighbour lies within 24 levels of it, each on
// its own side: one 16 above and one 9 below leave it flat, one 25 away does
// not. Tiles too sparsely toned to be gray on that count alone (11 of 16
// rows) are screened only when enough of their pixels are flat.
TEST(AutoHalftone, FlatnessIsEachNeighboursOwnDistance) {
  struct Case {
    const char* name;
    uint8_t pattern[3];  // repeated along the rows
    bool screened;
  } const cases[] = {
      {"16 above, 9 below", {128, 119, 144}, true},
      {"25 away", {128, 103, 153}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plane p(96, 64);
    for (uint32_t band = 0; band < 64; band += 16)
      for (uint32_t y = band; y < band + 11; ++y)
        for (uint32_t x = 0; x < 96; ++x) p.At(x, y) = c.pattern[x % 3];
    // The tiles away from the plane's edges, where the edge pixel repeats.
    const Plane out = Auto(p), cut = Threshold(p);
    bool differs = false;
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 32; x < 64; ++x) differs |= out.At(x, y) != cut.At(x, y);
    EXPECT_EQ(differs, c.screened);
  }
}

// Tints with hard and with smoothed edges on paper: no dot strays outside,
// the edge is no solid outline, and the tint keeps its darkness up to it.
TEST(AutoHalftone, TintBordersAreClean) {
  for (uint8_t level : {200, 140, 70}) {
    for (bool smooth : {false, true}) {
      SCOPED_TRACE(std::to_string(level) + (smooth ? " smoothed" : " hard"));
      Plane p(160, 120);
      p.Fill(37, 29, 123, 91, level);
      if (smooth) p = AntiAliased(p);
      const Plane out = Auto(p);
      // Paper around the tint, including the smoothed rim's outer half.
      EXPECT_EQ(out.DarkShare(0, 0, 160, 28), 0);
      EXPECT_EQ(out.DarkShare(0, 92, 160, 120), 0);
      EXPECT_EQ(out.DarkShare(0, 0, 36, 120), 0);
      EXPECT_EQ(out.DarkShare(124, 0, 160, 120), 0);
      const double darkness = (255 - level) / 255.0;
      EXPECT_NEAR(out.DarkShare(40, 32, 120, 88), darkness, 0.02);
      // The tint's first column and row: dotted, not a solid line.
      EXPECT_LT(out.DarkShare(38, 32, 39, 88), std::min(1.0, darkness + 0.3));
      EXPECT_LT(out.DarkShare(40, 30, 120, 31), std::min(1.0, darkness + 0.3));
    }
  }
}

// Black text and bars set on a tint keep their threshold shape: ink stays
// ink, their smoothed rims are cut at 128, only the tint around is screened.
TEST(AutoHalftone, InkOnATintStaysSharp) {
  Plane bw(160, 96);
  bw.Fill(0, 0, 160, 96, 200);
  for (uint32_t x = 20; x < 140; x += 9) bw.Fill(x, 20, x + 1 + x % 4, 76, 0);
  const Plane aa = AntiAliased(bw);
  const Plane out = Auto(aa), ref = Threshold(aa);
  long rims = 0;
  for (uint32_t y = 0; y < aa.rows; ++y)
    for (uint32_t x = 0; x < aa.width; ++x) {
      const int v = aa.At(x, y);
      const bool nearInk = (x > 0 && aa.At(x - 1, y) < 100) || (x + 1 < aa.width && aa.At(x + 1, y) < 100) ||
                           v < 100;
      if (!nearInk || v >= 200) continue;
      ++rims;
      EXPECT_EQ(out.At(x, y), ref.At(x, y)) << x << "," << y << " level " << v;
    }
  EXPECT_GT(rims, 200);
  EXPECT_NEAR(out.DarkShare(0, 0, 160, 16), 55 / 255.0, 0.03);
}

TEST(AutoHalftone, InvertSwapsAndPaddingIsKept) {
  Plane p(37, 40, 150);
  p.Fill(0, 0, 10, 10, 0);
  const Plane out = Auto(p), inv = Auto(p, true);
  for (uint32_t y = 0; y < p.rows; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) ASSERT_EQ(out.At(x, y), 255 - inv.At(x, y));
    for (uint32_t x = p.width; x < p.stride; ++x) ASSERT_EQ(out.At(x, y), 255) << "padding";
  }
}

TEST(AutoHalftone, TinyAndDegeneratePlanes) {
  for (uint32_t w : {1u, 2u, 17u})
    for (uint32_t h : {1u, 2u, 17u}) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
      Plane p(w, h, 120);
      const Plane out = Auto(p);
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) ASSERT_TRUE(out.At(x, y) == 0 || out.At(x, y) == 255);
    }
  CBmpProcessing proc;
  uint8_t one = 0, dst = 7;
  EXPECT_EQ(proc.AutoHalftone(nullptr, &dst, 1, 1, 4, false), 1);
  EXPECT_EQ(proc.AutoHalftone(&one, &dst, 1, 5, 4, false), 1);  // width beyond the stride
  EXPECT_EQ(dst, 7);
}

}  // namespace

/*
 * Tests CBmpProcessing::InvoicQIShrinkImg2, which shrinks an 8- or 24-bit image by averaging each
 * destination pixel over a cell of source pixels and can pass the result through tone tables. Each
 * test builds a TestImage source and shrinks it through the Shrink helpers into a destination
 * prefilled with 0xEE. It then compares pixels with values worked out by hand or by an independent
 * cell formula. Both the cell test and the mean test rely on the same split: source column x falls
 * in cell ceil(x*dw/sw)-1 (0 for x=0), and row cell k ends at source row ceil((k+1)*sh/dh)-1.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/bmp_processing.h"
#include "common/cpu_features.h"
#include "image_builder.h"

namespace {

// Zero colour settings: per TonePipelineSwitches, zero brightness, contrast and levels leave both
// the light table and table 0 out, so shrunk pixels are plain means.
constexpr tagColorCFG kPlain{0, 0, 0, 0, 0};
constexpr tagRECT kNoRegion{0, 0, 0, 0};

// Runs one shrink on the caller's processor, so tone tables set on it apply. No second source or
// second output is passed. The call's return value goes to *result only when result is given.
TestImage Shrink(CBmpProcessing& p, TestImage& src, uint32_t dw, uint32_t dh, uint32_t dbits,
                 tagColorCFG cfg = kPlain, int* result = nullptr) {
  TestImage dst(dw, dh, dbits, 0xEE);
  uint8_t* out = dst.bytes.data();
  const int r = p.InvoicQIShrinkImg2(src.width, src.height, src.bits, src.Stride(), src.bytes.data(), nullptr, dw,
                                     dh, dbits, &out, nullptr, dst.Size(), cfg, kPlain, kNoRegion);
  if (result) *result = r;
  return dst;
}

// A fresh processor, so no table set by another test applies; 8-bit destination unless dbits says
// otherwise.
TestImage Shrink(TestImage& src, uint32_t dw, uint32_t dh, uint32_t dbits = 8) {
  CBmpProcessing p;
  return Shrink(p, src, dw, dh, dbits);
}

// One split of from source columns or rows into to cells; cellOfSource is written by hand, so it
// checks the shrink rather than restating its formula.
struct CellCase {
  const char* name;
  uint32_t from, to;
  std::vector<int> cellOfSource;  // destination cell of every source column or row
};

TEST(Shrink, CellBoundariesOfColumnsAndRows) {
  // One dark source column (or row) at a time: it darkens exactly the cell
  // that holds it, by 255 / the cell's size.
  const CellCase columns[] = {
      {"10 to 5 columns", 10, 5, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4}},
      {"10 to 4 columns", 10, 4, {0, 0, 0, 1, 1, 1, 2, 2, 3, 3}},
  };
  // Rows and columns split differently: 10 to 5 columns gives cell 0 three columns and cell 4 one,
  // while 10 to 5 rows pair up evenly, as the two formulas in EveryPixelIsTheMeanOfItsCell give.
  const CellCase rows[] = {
      {"10 to 5 rows", 10, 5, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}},
      {"10 to 4 rows", 10, 4, {0, 0, 0, 1, 1, 2, 2, 2, 3, 3}},
  };
  // Counts the source lines in a cell, e.g. 3 for cell 0 of "10 to 4 columns".
  auto cellSize = [](const CellCase& c, int cell) {
    int n = 0;
    for (int k : c.cellOfSource) n += k == cell;
    return n;
  };
  for (bool alongRows : {false, true}) {
    for (const CellCase& c : alongRows ? rows : columns) {
      SCOPED_TRACE(c.name);
      for (uint32_t s = 0; s < c.from; ++s) {
        // A white line of from pixels with just source pixel s black.
        TestImage src = alongRows ? TestImage(1, c.from, 8, 255) : TestImage(c.from, 1, 8, 255);
        *(alongRows ? src.At(0, s) : src.At(s, 0)) = 0;
        TestImage dst = alongRows ? Shrink(src, 1, c.to) : Shrink(src, c.to, 1);
        for (uint32_t d = 0; d < c.to; ++d) {
          const int n = cellSize(c, static_cast<int>(d));
          // The dark cell's mean: cell 0 of 10 to 4 columns holds three pixels, 255*2/3 = 170; a
          // two-pixel cell gives 255/2 = 127 with integer division.
          const int expected = static_cast<int>(d) == c.cellOfSource[s] ? 255 * (n - 1) / n : 255;
          EXPECT_EQ(*(alongRows ? dst.At(0, d) : dst.At(d, 0)), expected) << "source " << s << " cell " << d;
        }
      }
    }
  }
}

TEST(Shrink, FourByFourToTwoByTwo) {
  // Destination column 0 averages source columns 0-2, column 1 column 3 alone;
  // rows pair up. The top-left cell holds 0, 0 and four 255s: 170.
  TestImage src(4, 4, 8, 255);
  // Set takes column then row, so column 0 rows 0-1 are dark, and column 3 rows 2-3 hold 40 and
  // 60, whose mean 50 fills the bottom-right cell.
  src.Set(0, 0, {0});
  src.Set(0, 1, {0});
  src.Set(3, 2, {40});
  src.Set(3, 3, {60});
  TestImage dst = Shrink(src, 2, 2);
  EXPECT_EQ(dst.Rows(), (std::vector<std::vector<int>>{{170, 255}, {255, 50}}));
}

TEST(Shrink, EveryPixelIsTheMeanOfItsCell) {
  // Independent statement of the cells: column x goes to ceil(x*dw/sw) - 1,
  // destination row k closes after source row ceil((k+1)*sh/dh) - 1. Each
  // channel of a 24-bit pixel is the mean of its own bytes. The sizes take
  // cells of one to three columns and of up to 16 pixels (the vector form's
  // reach) and beyond, with rows that end in part of a vector; every size is
  // also shrunk one pixel at a time.
  std::mt19937 rng(7);
  const uint32_t sizes[][4] = {{8, 6, 4, 3},       {300, 200, 203, 135}, {37, 41, 12, 40},  {10, 10, 5, 5},
                               {1201, 37, 813, 25}, {601, 40, 203, 14},   {95, 70, 94, 41}, {47, 64, 16, 4},
                               {61, 33, 17, 9}};
  // The same checks run under both kernel levels, so wide and baseline kernels must give identical
  // bytes.
  for (kyv::VectorLevel kernels : {kyv::VectorLevel::kWide, kyv::VectorLevel::kBaseline}) {
    kyv::LimitVectorKernels(kernels);
    const int vectors = static_cast<int>(kernels);
    for (uint32_t bits : {8u, 24u})
      for (const auto& sz : sizes) {
        const uint32_t sw = sz[0], sh = sz[1], dw = sz[2], dh = sz[3], channels = bits / 8;
        SCOPED_TRACE(testing::Message() << sw << "x" << sh << " to " << dw << "x" << dh << ", " << bits
                                        << " bits, vectors " << vectors);
        TestImage src(sw, sh, bits);
        // Fixed seed: the same random bytes every run, for every byte of the buffer.
        for (auto& b : src.bytes) b = static_cast<uint8_t>(rng());
        CBmpProcessing p;
        TestImage dst = Shrink(p, src, dw, dh, bits);
        // Example: sw 10, dw 4, x 3 gives (12 + 9) / 10 - 1 = 1, i.e. ceil(1.2) - 1. x 0 is taken
        // apart because the formula would give 0 - 1, wrapping the unsigned value.
        auto colCell = [&](uint32_t x) { return x == 0 ? 0u : (x * dw + sw - 1) / sw - 1; };
        uint32_t firstRow = 0;
        for (uint32_t k = 0; k < dh; ++k) {
          // Example: sh 10, dh 4, k 0 gives (10 + 3) / 4 - 1 = 2, so row cell 0 covers rows 0-2
          // and firstRow then moves to 3.
          const uint32_t lastRow = ((k + 1) * sh + dh - 1) / dh - 1;
          // Sums per destination column and channel; n counts the pixels of each column cell over
          // all rows of this row cell.
          std::vector<uint32_t> sum(size_t{dw} * channels), n(dw);
          for (uint32_t y = firstRow; y <= lastRow; ++y)
            for (uint32_t x = 0; x < sw; ++x) {
              const uint32_t j = colCell(x);
              for (uint32_t c = 0; c < channels; ++c) sum[j * channels + c] += src.At(x, y)[c];
              ++n[j];
            }
          for (uint32_t j = 0; j < dw; ++j)
            for (uint32_t c = 0; c < channels; ++c)
              ASSERT_EQ(dst.At(j, k)[c], sum[j * channels + c] / n[j]) << j << "," << k << " channel " << c;
          firstRow = lastRow + 1;
        }
      }
  }
  // Puts the limit back at kWide, so tests that run after this one are not left on baseline
  // kernels.
  kyv::LimitVectorKernels(kyv::VectorLevel::kWide);
}

TEST(Shrink, ConstantImageStaysConstant) {
  for (uint32_t bits : {8u, 24u}) {
    // Sizes that don't divide evenly give cells of different sizes; a constant input must still
    // give 77 everywhere.
    TestImage src(1200, 90, bits, 77);
    TestImage dst = Shrink(src, 812, 61, bits);
    // x stops at width times channels so row padding, still 0xEE, is not checked.
    for (uint32_t y = 0; y < dst.height; ++y)
      for (uint32_t x = 0; x < dst.width * (bits / 8); ++x) ASSERT_EQ(dst.bytes[y * dst.Stride() + x], 77);
  }
}

TEST(Shrink, ColourToGray) {
  // Means 10, 100, 200 of the three bytes: (5*10 + 16*100 + 11*200) >> 5.
  TestImage src(2, 2, 24);
  src.Set(0, 0, {0, 90, 190});
  src.Set(1, 0, {20, 110, 210});
  src.Set(0, 1, {10, 100, 200});
  src.Set(1, 1, {10, 100, 200});
  // 3850 >> 5 = 120.
  EXPECT_EQ(*Shrink(src, 1, 1, 8).At(0, 0), (5 * 10 + 16 * 100 + 11 * 200) >> 5);
  const TestImage dst = Shrink(src, 1, 1, 24);
  const uint8_t* colour = dst.At(0, 0);
  // A 24-bit destination keeps each channel's own mean instead of mixing them.
  EXPECT_EQ((std::vector<int>{colour[0], colour[1], colour[2]}), (std::vector<int>{10, 100, 200}));
}

TEST(Shrink, TonePipelineSwitches) {
  // Table 0 holds gamma 2 (128 -> 64); the light table adds 10.
  struct Case {
    const char* name;
    tagColorCFG cfg;
    uint8_t in;
    uint32_t bits;
    int expected;
  };
  // The first three cfg fields act as brightness, contrast and levels here. The light table set
  // below does nothing until brightness or contrast is nonzero.
  const Case cases[] = {
      {"levels 0 leaves table 0 out", {0, 0, 0, 0, 0}, 128, 8, 128},
      {"levels 100 leaves table 0 out", {0, 0, 100, 0, 0}, 128, 8, 128},
      {"other levels map through table 0", {0, 0, 200, 0, 0}, 128, 8, 64},
      {"table 0 on colour", {0, 0, 200, 0, 0}, 128, 24, 64},
      {"brightness switches the light table on", {10, 0, 0, 0, 0}, 100, 8, 110},
      {"contrast switches it on as well", {0, 5, 0, 0, 0}, 100, 8, 110},
      {"near white snaps to white before the table", {10, 0, 0, 0, 0}, 251, 8, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CBmpProcessing p;
    // Every case gets the same gamma 2 table and +10 light table; only cfg decides which of them
    // applies.
    COLORLEVELSITEM gamma2{2.0f, 0, 255, 0, 255};
    p.SetColorLevelsData(&gamma2, 0);
    p.SetLightTable(10, 0);
    TestImage src(2, 2, c.bits == 24 ? 24 : 8, c.in);
    TestImage dst = Shrink(p, src, 1, 1, c.bits, c.cfg);
    for (uint32_t b = 0; b < c.bits / 8; ++b) EXPECT_EQ(dst.At(0, 0)[b], c.expected);
  }
}

TEST(Shrink, RefusesWhatItCannotWrite) {
  CBmpProcessing p;
  TestImage src(4, 4, 8, 0);
  TestImage dst(2, 2, 8, 0xEE);
  uint8_t* out = dst.bytes.data();
  uint8_t* none = nullptr;
  // A null source is refused with 0.
  EXPECT_EQ(p.InvoicQIShrinkImg2(4, 4, 8, 4, nullptr, nullptr, 2, 2, 8, &out, nullptr, 8, kPlain, kPlain, kNoRegion), 0);
  EXPECT_EQ(p.InvoicQIShrinkImg2(4, 4, 8, 4, src.bytes.data(), nullptr, 2, 2, 8, &none, nullptr, 8, kPlain, kPlain,
                                 kNoRegion),
            0);
  // Room for rows of 1 byte only: two 24-bit pixels would overrun it.
  EXPECT_EQ(p.InvoicQIShrinkImg2(4, 4, 8, 4, src.bytes.data(), nullptr, 2, 2, 24, &out, nullptr, 2, kPlain, kPlain,
                                 kNoRegion),
            0);
  // No destination rows: nothing to do, and no division by zero.
  EXPECT_EQ(p.InvoicQIShrinkImg2(4, 4, 8, 4, src.bytes.data(), nullptr, 2, 0, 8, &out, nullptr, 8, kPlain, kPlain,
                                 kNoRegion),
            1);
  // None of the refused or empty calls wrote a single destination byte.
  for (uint8_t b : dst.bytes) EXPECT_EQ(b, 0xEE);
}

TEST(Shrink, SecondSourceIsAveragedWithItsOwnTone) {
  CBmpProcessing p;
  COLORLEVELSITEM gamma2{2.0f, 0, 255, 0, 255};
  p.SetColorLevelsData(&gamma2, 0);
  TestImage src(2, 2, 8, 128), src2(2, 2, 8, 128);
  TestImage dst(1, 1, 8, 0), dst2(1, 1, 8, 0);
  uint8_t* out = dst.bytes.data();
  uint8_t* out2 = dst2.bytes.data();
  // Both sources hold 128 and share the processor's tables; only the second cfg has levels 50, so
  // only dst2 goes through table 0's gamma 2.
  EXPECT_EQ(p.InvoicQIShrinkImg2(2, 2, 8, 4, src.bytes.data(), src2.bytes.data(), 1, 1, 8, &out, &out2, 4, kPlain,
                                 tagColorCFG{0, 0, 50, 0, 0}, kNoRegion),
            1);
  EXPECT_EQ(*dst.At(0, 0), 128);
  EXPECT_EQ(*dst2.At(0, 0), 64);
}

}  // namespace

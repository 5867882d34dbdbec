/*
 * Tests CBmpProcessing::CoverBMP2OutputFormat, which turns an 8- or 24-bit source into an 8-bit
 * gray plane that is optionally turned, cropped to a byte-aligned box around its content, and can
 * drop columns past a limit. The Convert helpers call it with identity levels and let it allocate
 * the result, which Converted then owns. ReferenceConvert restates the conversion pixel by pixel,
 * and the randomized test checks it against every vector kernel level. ConvertOver runs the call
 * with the source buffer as the destination, to check how it behaves in place and how it refuses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "common/cpu_features.h"
#include "image_builder.h"
#include "imaging/bmp_processing.h"

namespace {

// Passed as the column limit; the reference casts it to unsigned, where -1 becomes UINT_MAX, so
// std::min always picks the real column count.
constexpr int kNoLimit = -1;
// Orientation 3 leaves every pixel where it is; the first test shows -1 does the same.
constexpr int kUnchanged = 3;

// Holds one call's outputs. The header starts as the source header and comes back with the output
// geometry.
struct Converted {
  int result = -1;
  tagBITMAPINFOHEADER hdr{};
  // The -9 sentinels make any rect the call leaves unwritten fail ExpectRect.
  tagRECT rect{-9, -9, -9, -9};
  OwnedBuffer out;
  uint32_t outSize = 0;
  TestImage Image() const {
    // Reads the width and height from the rewritten header, so it is only meaningful when the call
    // succeeded with a non-null buffer.
    return ViewResult(out.get(), static_cast<uint32_t>(hdr.biWidth), static_cast<uint32_t>(hdr.biHeight), 8);
  }
};

// out starts null and the call hands back its own buffer, which c.out then owns. The levels item
// {1.0, 0, 255, 0, 255} is the identity tone curve.
Converted Convert(CBmpProcessing& bp, const TestImage& src, int orientation, int columnLimit = kNoLimit,
                  short skipWhite = 1, int brightness = 0, int contrast = 0) {
  Converted c;
  c.hdr = src.Header();
  uint8_t* out = nullptr;
  c.result = bp.CoverBMP2OutputFormat(src.bytes.data(), src.Size(), &out, &c.outSize, &c.hdr, &c.rect,
                                      orientation, 0, 0, COLORLEVELSITEM{1.0f, 0, 255, 0, 255}, false,
                                      brightness, contrast, columnLimit, skipWhite);
  c.out.reset(out);
  return c;
}

// Uses a fresh CBmpProcessing, so no light or level table is set.
Converted Convert(const TestImage& src, int orientation, int columnLimit = kNoLimit, short skipWhite = 1) {
  CBmpProcessing bp;
  return Convert(bp, src, orientation, columnLimit, skipWhite);
}

// The conversion written over its own source, in a buffer of `capacity`
// bytes that starts with the source: the result code, and the buffer.
std::pair<int, std::vector<uint8_t>> ConvertOver(CBmpProcessing& bp, const TestImage& src, int orientation,
                                                 int columnLimit, short skipWhite, int brightness, size_t capacity) {
  // The buffer is at least as large as the source so the copy fits even when capacity is smaller.
  // The 0xAB fill past the source shows untouched bytes.
  std::vector<uint8_t> buf(std::max<size_t>(capacity, src.Size()), 0xAB);
  std::copy(src.bytes.begin(), src.bytes.end(), buf.begin());
  tagBITMAPINFOHEADER hdr = src.Header();
  tagRECT rect{};
  uint8_t* out = buf.data();
  // out already points at buf and size is the capacity, so the call must write into the same
  // memory it reads.
  uint32_t size = static_cast<uint32_t>(capacity);
  const int result = bp.CoverBMP2OutputFormat(buf.data(), src.Size(), &out, &size, &hdr, &rect, orientation, 0, 0,
                                              COLORLEVELSITEM{1.0f, 0, 255, 0, 255}, false, brightness, 0,
                                              columnLimit, skipWhite);
  // A caller buffer must never be swapped for a new allocation.
  EXPECT_EQ(out, buf.data());
  return {result, buf};
}

void ExpectRect(const tagRECT& r, int left, int top, int right, int bottom) {
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.top, top);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(r.bottom, bottom);
}

// The conversion stated pixel by pixel, as plainly as possible: the oracle
// for the optimised loops (identity tone tables, no brightness or contrast).
struct Reference {
  // The rect is in oriented-plane coordinates. bytes holds width times height values, row by row.
  tagRECT rect{0, 0, 0, 0};
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
};

// Lays out the oriented plane at full size, then crops it to the content box.
Reference ReferenceConvert(const TestImage& src, int orientation, int columnLimit, bool skipWhite) {
  const int W = static_cast<int>(src.width), H = static_cast<int>(src.height);
  // The quarter turns (0 and 2) swap axes: a W x H source gives W rows of H columns.
  const bool turned = orientation == 0 || orientation == 2;
  const int R = turned ? W : H, ncol = turned ? H : W;
  // A limit of 0 gives cmax 0, so no column is stored and the box ends up empty.
  const int cmax = static_cast<int>(std::min<unsigned>(ncol, static_cast<unsigned>(columnLimit)));
  // Stride rounded up to 4 bytes; for example cmax 13 gives (104 + 31) / 32 * 4 = 16.
  const int P = (cmax * 8 + 31) / 32 * 4;
  // Starts white, so places that receive no pixel read as 255.
  std::vector<uint8_t> plane(static_cast<size_t>(R) * P, 255);
  int cLo = INT_MAX, cHi = -1, rLo = INT_MAX, rHi = -1;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      int col = x, row = y;
      // Counter-clockwise quarter turn. In the 3 x 2 Asymmetric image, c at (2, 0) goes to column
      // 0, row 0, the top-left 30 of the expected rows.
      if (orientation == 0) { col = y; row = W - 1 - x; }
      if (orientation == 1) { col = W - 1 - x; row = H - 1 - y; }
      if (orientation == 2) { col = H - 1 - y; row = x; }
      const uint8_t* p = src.At(x, y);
      // An 8-bit pixel uses its one byte for all three channels.
      const int b0 = p[0], b1 = src.bits == 24 ? p[1] : p[0], b2 = src.bits == 24 ? p[2] : p[0];
      int gray;
      // A pixel is near white only if all three bytes are at least 250. It is skipped entirely, or
      // kept as 255 when skipWhite is off.
      if (b0 >= 250 && b1 >= 250 && b2 >= 250) {
        if (skipWhite) continue;
        gray = 255;
      } else {
        // Weights 5, 16 and 11 sum to 32, applied in storage order, so {200, 0, 100} gives (1000 +
        // 1100) >> 5 = 65.
        gray = (5 * b0 + 16 * b1 + 11 * b2) >> 5;
      }
      // A column past the limit is neither stored nor counted in the column range, but the lines
      // below still count its row.
      if (col < cmax) {
        cLo = std::min(cLo, col);
        cHi = std::max(cHi, col);
        plane[static_cast<size_t>(row) * P + col] = static_cast<uint8_t>(gray);
      }
      rLo = std::min(rLo, row);
      rHi = std::max(rHi, row);
    }
  }
  Reference r;
  // With no stored column or no row, the result is empty: zero rect and width 0.
  if (cHi < 0 || rHi < 0) return r;
  // The left edge is rounded down to a multiple of 8 and the width up: a lone pixel at column 13
  // gives left 8, width 8, rect columns 8..15.
  const int left = cLo / 8 * 8;
  r.width = (cHi - left + 1 + 7) / 8 * 8;
  r.height = rHi - rLo + 1;
  r.rect = {left, rLo, left + r.width - 1, rHi};
  r.bytes.assign(static_cast<size_t>(r.width) * r.height, 255);
  // Box columns past the plane's stride stay white. With limit 100, P is 100, so content at column
  // 96 gives width 104 and columns 100..103 stay white.
  for (int i = 0; i < r.height; ++i)
    for (int j = 0; j < r.width && left + j < P; ++j)
      r.bytes[static_cast<size_t>(i) * r.width + j] = plane[static_cast<size_t>(rLo + i) * P + left + j];
  return r;
}

// Source 3 x 2, values a..f (10..60):   a b c
//                                       d e f
TestImage Asymmetric(uint32_t bits) {
  // Distinct values make every misplaced pixel visible.
  TestImage img(3, 2, bits);
  uint8_t v = 10;
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x, v += 10) {
      if (bits == 8) img.Set(x, y, {v});
      else img.Set(x, y, {v, v, v});
    }
  return img;
}

TEST(CoverBMP2OutputFormat, EveryOrientationPlacesEveryPixel) {
  struct Case { const char* name; int orientation; std::vector<std::vector<int>> rows; };
  const std::vector<Case> kCases = {
      {"quarter turn counter-clockwise", 0, {{30, 60}, {20, 50}, {10, 40}}},
      {"half turn", 1, {{60, 50, 40}, {30, 20, 10}}},
      {"quarter turn clockwise", 2, {{40, 10}, {50, 20}, {60, 30}}},
      {"unchanged (3)", 3, {{10, 20, 30}, {40, 50, 60}}},
      {"unchanged (-1)", -1, {{10, 20, 30}, {40, 50, 60}}},
  };
  // Both depths must produce the same gray because each pixel's channels are equal.
  for (uint32_t bits : {8u, 24u}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (bits == 8 ? " 8-bit" : " 24-bit"));
      const Converted r = Convert(Asymmetric(bits), c.orientation);
      ASSERT_EQ(r.result, 1);
      const int rows = static_cast<int>(c.rows.size()), cols = static_cast<int>(c.rows[0].size());
      // The box is rounded to whole bytes: 8 columns, the rest white.
      EXPECT_EQ(Of(r.hdr).biWidth, 8);
      EXPECT_EQ(Of(r.hdr).biHeight, rows);
      EXPECT_EQ(Of(r.hdr).biBitCount, 8);
      EXPECT_EQ(Of(r.hdr).biSizeImage, 8u * rows);
      EXPECT_EQ(r.outSize, 8u * rows);
      ExpectRect(r.rect, 0, 0, 7, rows - 1);
      std::vector<std::vector<int>> got = r.Image().Rows();
      for (auto& row : got) {
        // Columns past the real content are the byte-rounding padding and must be white.
        EXPECT_TRUE(std::all_of(row.begin() + cols, row.end(), [](int v) { return v == 255; }));
        row.resize(cols);
      }
      EXPECT_EQ(got, c.rows);
    }
  }
}

// Swapping the first and third bytes changes the result, which proves the weights follow storage
// order rather than channel names.
TEST(CoverBMP2OutputFormat, GrayWeightsFollowStorageOrder) {
  TestImage img(1, 1, 24);
  img.Set(0, 0, {200, 0, 100});  // (5*200 + 16*0 + 11*100) >> 5
  EXPECT_EQ(*Convert(img, kUnchanged).out.get(), 65);
  img.Set(0, 0, {0, 100, 200});  // (0 + 1600 + 2200) >> 5
  EXPECT_EQ(*Convert(img, kUnchanged).out.get(), 118);
}

// An image with no content still succeeds (result 1), with a null buffer, a zero box and an 8-bit
// header of size 0.
TEST(CoverBMP2OutputFormat, WhitePageIsEmpty) {
  TestImage img(16, 4, 24);
  img.Set(3, 2, {250, 250, 250});  // near white is no content
  Converted r = Convert(img, 0);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.out, nullptr);
  EXPECT_EQ(r.outSize, 0u);
  ExpectRect(r.rect, 0, 0, 0, 0);
  EXPECT_EQ(Of(r.hdr).biWidth, 0);
  EXPECT_EQ(Of(r.hdr).biHeight, 0);
  EXPECT_EQ(Of(r.hdr).biBitCount, 8);
  EXPECT_EQ(Of(r.hdr).biSizeImage, 0u);

  img.Set(3, 2, {249, 255, 255});  // one byte below 250 is content
  r = Convert(img, kUnchanged);
  // Content at column 3 rounds the box to columns 0..7 on row 2 only.
  ExpectRect(r.rect, 0, 2, 7, 2);
  EXPECT_EQ(r.Image().Rows()[0][3], (5 * 249 + 16 * 255 + 11 * 255) >> 5);
}

// With skipWhite 0, near white counts as 255 content. A 10-wide row then fills a box rounded to
// 16, and the quarter turn gives 3 columns rounded to 8 over 10 rows.
TEST(CoverBMP2OutputFormat, SkipWhiteOffKeepsTheWholeOrientedImage) {
  const TestImage img(10, 3, 24);
  const Converted r = Convert(img, kUnchanged, kNoLimit, 0);
  ASSERT_EQ(r.result, 1);
  ExpectRect(r.rect, 0, 0, 15, 2);
  EXPECT_EQ(Of(r.hdr).biWidth, 16);
  for (const auto& row : r.Image().Rows())
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](int v) { return v == 255; }));
  const Converted turned = Convert(img, 2, kNoLimit, 0);
  ExpectRect(turned.rect, 0, 0, 7, 9);
}

TEST(CoverBMP2OutputFormat, BoxStartsOnAByte) {
  TestImage img(20, 10, 8);
  img.Set(13, 5, {0});
  const Converted r = Convert(img, kUnchanged);
  ExpectRect(r.rect, 8, 5, 15, 5);
  EXPECT_EQ(Of(r.hdr).biWidth, 8);
  EXPECT_EQ(Of(r.hdr).biHeight, 1);
  EXPECT_EQ(r.Image().Rows()[0], (std::vector<int>{255, 255, 255, 255, 255, 0, 255, 255}));
}

TEST(CoverBMP2OutputFormat, ColumnLimitDropsColumnsButKeepsRows) {
  TestImage img(120, 8, 8);
  img.Set(0, 1, {0});
  img.Set(96, 2, {0});
  img.Set(110, 6, {0});  // beyond the limit: not stored, yet its row counts
  const Converted r = Convert(img, kUnchanged, 100);
  ASSERT_EQ(r.result, 1);
  // Stored columns run from 0 to 96, so the width rounds to 104. The rows run from 1 to 6 because
  // the dropped pixel on row 6 still counts.
  ExpectRect(r.rect, 0, 1, 103, 6);
  EXPECT_EQ(Of(r.hdr).biWidth, 104);
  EXPECT_EQ(Of(r.hdr).biHeight, 6);
  const auto rows = r.Image().Rows();
  EXPECT_EQ(rows[0][0], 0);
  EXPECT_EQ(rows[1][96], 0);
  for (int c = 97; c < 104; ++c) EXPECT_EQ(rows[1][c], 255) << c;  // 100-103 lie beyond the plane
  EXPECT_TRUE(std::all_of(rows[5].begin(), rows[5].end(), [](int v) { return v == 255; }));
}

// The only content lies past a limit of 16, so no column is stored and the result is empty even
// though its row counted.
TEST(CoverBMP2OutputFormat, ContentOnlyBeyondTheLimitIsEmpty) {
  TestImage img(40, 4, 24);
  img.Set(35, 1, {0, 0, 0});
  const Converted r = Convert(img, kUnchanged, 16);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.out, nullptr);
  EXPECT_EQ(Of(r.hdr).biWidth, 0);
}

// Rows of up to 150 pixels take the kernels' 32 and 16 pixels at a time and
// their tails; every row is converted with each set of vector instructions.
TEST(CoverBMP2OutputFormat, MatchesThePixelByPixelReference) {
  // A fixed seed makes every failing trial reproducible from the trace.
  std::mt19937 rng(7);
  // Limits of 0, odd values and 100 exercise the empty plane, stride padding and the
  // dropped-columns path.
  const int kLimits[] = {kNoLimit, 0, 1, 5, 9, 13, 100};
  for (int trial = 0; trial < 240; ++trial) {
    const uint32_t bits = trial % 2 ? 24 : 8;
    // Half the trials use narrow rows, half wider ones.
    const uint32_t width = trial % 4 < 2 ? 1 + rng() % 23 : 20 + rng() % 131;
    TestImage img(width, 1 + rng() % 19, bits);
    // Sparse content, some of it near white, so that boxes vary.
    const int density = static_cast<int>(rng() % 4);
    for (auto& b : img.bytes) {
      // Each byte is dark with chance density/16, near white (245..255) with chance 1/16, and
      // otherwise 255.
      const uint32_t roll = rng() % 16;
      b = roll < static_cast<uint32_t>(density) ? static_cast<uint8_t>(rng() % 250)
          : roll == 15                          ? static_cast<uint8_t>(245 + rng() % 11)
                                                : 255;
    }
    // Value 4 takes no mapping branch in the reference, so it is compared as unchanged.
    const int orientation = static_cast<int>(rng() % 5);
    const int limit = kLimits[rng() % 7];
    const bool skip = rng() % 4 != 0;
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " " << img.width << "x" << img.height << "x"
                                      << bits << " orientation " << orientation << " limit " << limit
                                      << " skip " << skip);
    const Reference want = ReferenceConvert(img, orientation, limit, skip);
    for (kyv::VectorLevel kernels :
         {kyv::VectorLevel::kWide, kyv::VectorLevel::kByteShuffles, kyv::VectorLevel::kBaseline}) {
      SCOPED_TRACE(::testing::Message() << "kernels " << static_cast<int>(kernels));
      kyv::LimitVectorKernels(kernels);
      const Converted got = Convert(img, orientation, limit, skip ? 1 : 0);
      // The widest level is restored before any ASSERT can return early, so later tests do not run
      // with limited kernels.
      kyv::LimitVectorKernels(kyv::VectorLevel::kWide);
      ASSERT_EQ(got.result, 1);
      ExpectRect(got.rect, want.rect.left, want.rect.top, want.rect.right, want.rect.bottom);
      ASSERT_EQ(Of(got.hdr).biWidth, want.width);
      ASSERT_EQ(Of(got.hdr).biHeight, want.height);
      // An empty box must come back as a null buffer; there are no bytes to compare.
      if (want.width == 0) {
        EXPECT_EQ(got.out, nullptr);
        continue;
      }
      ASSERT_NE(got.out, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(got.out.get(), got.out.get() + got.outSize), want.bytes);
      // Over its own source, with tones that go pixel by pixel as well: the
      // same result where rows keep their order (the result may be larger
      // than the source), refused with the source untouched after a half
      // turn, and refused whole when the buffer is too small.
      for (const int brightness : {0, 20}) {
        // A fresh object per brightness keeps one Light table from leaking into the next run.
        CBmpProcessing bp;
        if (brightness != 0) bp.SetLightTable(brightness, 0);
        // Converting into a separate buffer gives both the expected bytes and the exact size
        // needed in place.
        const Converted apart = Convert(bp, img, orientation, limit, skip ? 1 : 0, brightness);
        const size_t need = apart.outSize;
        const auto [result, buf] = ConvertOver(bp, img, orientation, limit, skip ? 1 : 0, brightness, need);
        // A half turn in place is refused with result 0, and the source bytes are left as they
        // were.
        if (orientation == 1) {
          EXPECT_EQ(result, 0);
          EXPECT_TRUE(std::equal(img.bytes.begin(), img.bytes.end(), buf.begin()));
          continue;
        }
        ASSERT_EQ(result, 1) << "brightness " << brightness;
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(need), apart.out.get()))
            << "brightness " << brightness;
        // One byte short must refuse the whole conversion and leave the source intact.
        if (need > 1) {
          const auto [small, kept] = ConvertOver(bp, img, orientation, limit, skip ? 1 : 0, brightness, need - 1);
          EXPECT_EQ(small, 0);
          EXPECT_TRUE(std::equal(img.bytes.begin(), img.bytes.end(), kept.begin()));
        }
      }
    }
  }
}

// A gray of -1 means no output is expected. The near-white test looks at the source bytes before
// Light, so 251..253 are skipped even with -200. A value lifted to 250 or more becomes 255. Gamma
// 2.0 maps 128 to 64, and 118 + 10 reaches that same 128 first.
TEST(CoverBMP2OutputFormat, TonePipeline) {
  struct Case { const char* name; uint8_t px[3]; int brightness; float gamma; int gray; };
  const Case kCases[] = {
      {"black stays black through Light", {0, 0, 0}, 50, 1.0f, 0},
      {"near white never reaches Light", {251, 252, 253}, -200, 1.0f, -1},
      {"Light lifting to 251 gives white", {241, 241, 241}, 10, 1.0f, 255},
      {"lifted to exactly 250 is white", {240, 240, 240}, 10, 1.0f, 255},
      {"lifted to 249 is gray", {239, 239, 239}, 10, 1.0f, 249},
      {"level table 0 applies", {128, 128, 128}, 0, 2.0f, 64},
      {"Light then levels", {118, 118, 118}, 10, 2.0f, 64},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CBmpProcessing bp;
    // The tables are set on the object and the brightness is also passed to the call; the cases
    // rely on both.
    if (c.brightness != 0) bp.SetLightTable(c.brightness, 0);
    COLORLEVELSITEM item{c.gamma, 0, 255, 0, 255};
    if (c.gamma != 1.0f) bp.SetColorLevelsData(&item, 0);
    TestImage img(1, 1, 24);
    img.Set(0, 0, {c.px[0], c.px[1], c.px[2]});
    const Converted r = Convert(bp, img, kUnchanged, kNoLimit, 1, c.brightness, 0);
    ASSERT_EQ(r.result, 1);
    if (c.gray < 0) {
      EXPECT_EQ(r.out, nullptr);
    } else {
      ASSERT_NE(r.out, nullptr);
      EXPECT_EQ(r.out.get()[0], c.gray);
    }
  }
}

TEST(CoverBMP2OutputFormat, CallerBuffer) {
  TestImage img(20, 10, 8);
  img.Set(13, 5, {0});
  img.Set(9, 6, {0});
  CBmpProcessing bp;
  // Pixels at (13, 5) and (9, 6) give box columns 8..15 and rows 5..6.
  const uint32_t kNeeded = 16;  // 8 columns x 2 rows
  struct Case { const char* name; uint32_t capacity; int result; };
  const Case kCases[] = {{"too small", kNeeded - 1, 0}, {"exact", kNeeded, 1}, {"roomy", kNeeded + 8, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buf(kNeeded + 8, 0xAB);
    uint8_t* out = buf.data();
    uint32_t size = c.capacity;
    tagBITMAPINFOHEADER hdr = img.Header();
    tagRECT rect{};
    EXPECT_EQ(bp.CoverBMP2OutputFormat(img.bytes.data(), img.Size(), &out, &size, &hdr, &rect, kUnchanged, 0,
                                       0, COLORLEVELSITEM{1.0f, 0, 255, 0, 255}, false, 0, 0, kNoLimit, 1),
              c.result);
    // Pointer and size come back as given whether or not the buffer is accepted.
    EXPECT_EQ(out, buf.data());
    EXPECT_EQ(size, c.capacity);
    ExpectRect(rect, 8, 5, 15, 6);  // described even when the buffer is refused
    // The header gives the needed size even when the call refuses.
    EXPECT_EQ(Of(hdr).biSizeImage, kNeeded);
    if (c.result == 0) {
      EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xAB; }));
    } else {
      // Row 0 holds column 13 at offset 13 - 8 = 5; row 1 holds column 9 at 8 + (9 - 8).
      EXPECT_EQ(buf[5], 0);
      EXPECT_EQ(buf[8 + 1], 0);
      EXPECT_EQ(buf[0], 255);
      EXPECT_EQ(buf[kNeeded], 0xAB) << "nothing written past the result";
    }
  }
}

// Refused inputs: a null source, a null output pointer, depth 1, a negative width and a size too
// large for 32 bits. Each returns 0.
TEST(CoverBMP2OutputFormat, RefusesUnusableInput) {
  TestImage img(4, 4, 8, 0);
  CBmpProcessing bp;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  tagRECT rect{};
  const COLORLEVELSITEM levels{1.0f, 0, 255, 0, 255};
  auto call = [&](const uint8_t* src, uint32_t srcSize, tagBITMAPINFOHEADER hdr) {
    return bp.CoverBMP2OutputFormat(src, srcSize, &out, &size, &hdr, &rect, kUnchanged, 0, 0, levels, false, 0,
                                    0, kNoLimit, 1);
  };
  EXPECT_EQ(call(nullptr, img.Size(), img.Header()), 0);
  tagBITMAPINFOHEADER hdr = img.Header();
  EXPECT_EQ(bp.CoverBMP2OutputFormat(img.bytes.data(), img.Size(), nullptr, &size, &hdr, &rect, 3, 0, 0, levels,
                                     false, 0, 0, kNoLimit, 1),
            0);
  hdr.biBitCount = 1;
  EXPECT_EQ(call(img.bytes.data(), img.Size(), hdr), 0);
  hdr = img.Header();
  hdr.biWidth = -4;
  EXPECT_EQ(call(img.bytes.data(), img.Size(), hdr), 0);
  // A plane this large does not fit the 32-bit sizes: refused before allocating.
  hdr = img.Header();
  hdr.biWidth = INT32_MAX;
  hdr.biHeight = INT32_MAX;
  EXPECT_EQ(call(img.bytes.data(), img.Size(), hdr), 0);
  // A refusal never hands back a buffer.
  EXPECT_EQ(out, nullptr);
}

TEST(CoverBMP2OutputFormat, ReadsOnlyTheRowsTheSourceHolds) {
  // The header claims 6 rows, the buffer holds 2 (a later page stored with a
  // smaller geometry): only those rows are read.
  TestImage img(8, 2, 8, 0);
  tagBITMAPINFOHEADER hdr = img.Header();
  hdr.biHeight = 6;
  CBmpProcessing bp;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  tagRECT rect{};
  // skipWhite 0 makes every pixel content, so the box shows exactly how many rows were read.
  ASSERT_EQ(bp.CoverBMP2OutputFormat(img.bytes.data(), img.Size(), &out, &size, &hdr, &rect, kUnchanged, 0, 0,
                                     COLORLEVELSITEM{1.0f, 0, 255, 0, 255}, false, 0, 0, kNoLimit, 0),
            1);
  // Adopts the buffer so it is freed.
  OwnedBuffer owned(out);
  ExpectRect(rect, 0, 0, 7, 1);
  // The header is rewritten to the rows actually read.
  EXPECT_EQ(Of(hdr).biHeight, 2);
}

}  // namespace

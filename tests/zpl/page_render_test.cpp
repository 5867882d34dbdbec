// Page rendering pieces that the end-to-end tests reach only awkwardly: the
// packing of the plane into the one-bit graphic (bit phase, mirroring, bounds),
// the dashing of long runs (the counter across rows, column 0), and the
// renderer's own exits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/cpu_features.h"
#include "zpl/page_steps.h"
#include "z64_decode.h"
#include "zpl_test_support.h"

namespace {

using kyv::render::DashLongRuns;
using kyv::render::DashRule;
using kyv::render::HexText;
using kyv::render::PackedGraphic;
using kyv::render::PackPlane;
using kyv::render::PackPlaneInPlace;

// A white plane of w x h pixels with 4-byte padded rows.
struct Plane {
  uint32_t w, h, stride;
  std::vector<uint8_t> px;
  Plane(uint32_t width, uint32_t height)
      : w(width), h(height), stride((width + 3) / 4 * 4), px(static_cast<size_t>(stride) * height, 255) {}
  uint8_t& at(uint32_t x, uint32_t y) { return px[static_cast<size_t>(y) * stride + x]; }
  // Columns of row y that are black, as a string of '#' and '.'.
  std::string Row(uint32_t y) const {
    std::string s;
    for (uint32_t x = 0; x < w; ++x) s += px[static_cast<size_t>(y) * stride + x] == 255 ? '.' : '#';
    return s;
  }
};

// Bits of graphic row y as '#' and '.', all bytesPerRow x 8 of them.
std::string Bits(const PackedGraphic& g, uint32_t y) {
  std::string s;
  for (uint32_t i = 0; i < g.bytesPerRow * 8; ++i)
    s += (g.bits[y * g.bytesPerRow + i / 8] & (0x80 >> (i % 8))) ? '#' : '.';
  return s;
}

TEST(PackPlane, FirstPixelLandsAtTheBitOfItsColumn) {
  struct Case {
    const char* name;
    int32_t left;
    int32_t origin;
    uint32_t bytesPerRow;
    uint8_t firstByte;
  } cases[] = {
      {"byte aligned", 16, 16, 1, 0x80},
      // Content at column 13: the graphic starts at 8 and its first pixel is bit 5 (mask 0x04).
      {"column 13", 13, 8, 2, 0x04},
      {"column 7", 7, 0, 2, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plane p(8, 1);
    p.at(0, 0) = 0;
    const tagRECT box{c.left, 0, c.left + 7, 0};
    const PackedGraphic g = PackPlane(p.px.data(), p.px.size(), p.w, p.h, p.stride, box, 0);
    EXPECT_EQ(g.originX, c.origin);
    EXPECT_EQ(g.bytesPerRow, c.bytesPerRow);
    EXPECT_EQ(g.widthDots, c.left + 7 - c.origin + 1);
    EXPECT_EQ(g.rows, 1u);
    EXPECT_EQ(g.bits[0], c.firstByte);
  }
}

TEST(PackPlane, EveryRowKeepsItsLastPartialByte) {
  Plane p(12, 2);
  for (uint32_t x = 0; x < 12; ++x) p.at(x, 1) = 0;
  p.at(11, 0) = 0;
  const PackedGraphic g = PackPlane(p.px.data(), p.px.size(), p.w, p.h, p.stride, {0, 0, 11, 1}, 0);
  ASSERT_EQ(g.bytesPerRow, 2u);
  EXPECT_EQ(Bits(g, 0), "...........#....");
  EXPECT_EQ(Bits(g, 1), "############....");
  const std::vector<uint8_t> hex = HexText(g.bits);
  EXPECT_EQ(std::string(hex.begin(), hex.end()), "0010FFF0");
}

// A box taller and wider than the plane (as after the fit, whose rectangle
// ends one past the image) packs what the plane holds and stays inside both.
TEST(PackPlane, BoxBeyondThePlaneReadsOnlyThePlane) {
  Plane p(8, 2);
  p.at(7, 1) = 0;
  std::vector<uint8_t> exact(p.px.begin(), p.px.end());  // no slack after the last row
  const PackedGraphic g = PackPlane(exact.data(), exact.size(), p.w, p.h, p.stride, {0, 0, 8, 2}, 0);
  EXPECT_EQ(g.bytesPerRow, 2u);
  EXPECT_EQ(g.rows, 3u);
  EXPECT_EQ(Bits(g, 1), ".......#........");
  EXPECT_EQ(Bits(g, 2), "................");
  // A plane buffer shorter than its rows claim is read only as far as it goes.
  const PackedGraphic cut = PackPlane(exact.data(), p.stride, p.w, p.h, p.stride, {0, 0, 7, 1}, 0);
  EXPECT_EQ(Bits(cut, 1), "........");
}

// Mirroring reflects each row about the label width: column c goes to
// width - 1 - c, so the graphic starts at the reflected right edge and no
// pixel is lost, whatever the bit phase.
TEST(PackPlane, MirrorReflectsAboutTheLabelWidth) {
  Plane p(16, 1);
  p.at(0, 0) = 0;   // label column 8
  p.at(3, 0) = 0;   // label column 11
  p.at(13, 0) = 0;  // label column 21
  const tagRECT box{8, 0, 23, 0};
  const PackedGraphic plain = PackPlane(p.px.data(), p.px.size(), p.w, p.h, p.stride, box, 0);
  EXPECT_EQ(plain.originX, 8);
  EXPECT_EQ(Bits(plain, 0), "#..#.........#..");
  // Label 41 wide: 8 -> 32, 11 -> 29, 21 -> 19; the box [8, 23] becomes [17, 32].
  const PackedGraphic m = PackPlane(p.px.data(), p.px.size(), p.w, p.h, p.stride, box, 41);
  EXPECT_EQ(m.originX, 16);
  EXPECT_EQ(m.widthDots, 32 - 16 + 1);
  EXPECT_EQ(Bits(m, 0), "...#.........#..#.......");
  // A label narrower than the box is widened to it instead of losing columns.
  const PackedGraphic narrow = PackPlane(p.px.data(), p.px.size(), p.w, p.h, p.stride, box, 4);
  EXPECT_EQ(narrow.originX, 0);
  EXPECT_EQ(Bits(narrow, 0), "..#.........#..#");
}

// Rows long enough for the packing's 16 pixels at a time, from every bit
// phase, plain and mirrored: each set of vector instructions packs the bits
// the baseline packs.
TEST(PackPlane, EveryKernelPacksAlike) {
  std::mt19937 rng(3);
  for (uint32_t width : {15u, 16u, 17u, 31u, 33u, 100u, 131u})
    for (int32_t left : {0, 3, 8, 13})
      for (bool mirror : {false, true}) {
        SCOPED_TRACE(testing::Message() << width << " wide from " << left << (mirror ? ", mirrored" : ""));
        Plane p(width, 3);
        for (uint32_t y = 0; y < p.h; ++y)
          for (uint32_t x = 0; x < p.w; ++x) p.at(x, y) = rng() % 3 == 0 ? 0 : rng() % 4 == 0 ? 254 : 255;
        const tagRECT box{left, 0, left + static_cast<int32_t>(width) - 1, 2};
        const int32_t mirrorWidth = mirror ? left + static_cast<int32_t>(width) + 5 : 0;
        kyv::LimitVectorKernels(kyv::VectorLevel::kBaseline);
        const PackedGraphic want = PackPlane(p.px.data(), p.px.size(), p.w, p.h, p.stride, box, mirrorWidth);
        for (kyv::VectorLevel kernels : {kyv::VectorLevel::kByteShuffles, kyv::VectorLevel::kWide}) {
          kyv::LimitVectorKernels(kernels);
          const PackedGraphic got = PackPlane(p.px.data(), p.px.size(), p.w, p.h, p.stride, box, mirrorWidth);
          EXPECT_EQ(got.bits, want.bits) << "kernels " << static_cast<int>(kernels);
        }
        kyv::LimitVectorKernels(kyv::VectorLevel::kWide);
      }
}

// Packed into the plane's own block, the graphic is the one packed beside
// it, for narrow and wide rows, every bit phase, mirrored or not, and a box
// beyond the plane (which does not fit in the block and is packed beside).
TEST(PackPlane, InItsOwnBlockPacksAsBeside) {
  std::mt19937 rng(7);
  for (uint32_t width : {1u, 2u, 7u, 9u, 17u, 100u})
    for (int32_t left : {0, 5, 8})
      for (bool mirror : {false, true})
        for (int32_t beyond : {0, 1, 40}) {
          SCOPED_TRACE(testing::Message() << width << " wide from " << left << (mirror ? ", mirrored" : "")
                                          << ", box " << beyond << " beyond");
          Plane p(width, 4);
          for (uint32_t y = 0; y < p.h; ++y)
            for (uint32_t x = 0; x < p.w; ++x) p.at(x, y) = rng() % 3 == 0 ? 0 : 255;
          const tagRECT box{left, 0, left + static_cast<int32_t>(width) - 1 + beyond, 3 + beyond};
          const int32_t mirrorWidth = mirror ? left + static_cast<int32_t>(width) + 11 : 0;
          const PackedGraphic want = PackPlane(p.px.data(), p.px.size(), p.w, p.h, p.stride, box, mirrorWidth);
          MallocBytes block(static_cast<unsigned char*>(std::malloc(p.px.size())));
          ASSERT_TRUE(block);
          std::memcpy(block.get(), p.px.data(), p.px.size());
          const PackedGraphic got = PackPlaneInPlace(block, p.px.size(), p.w, p.h, p.stride, box, mirrorWidth);
          EXPECT_EQ(got.bits, want.bits);
          EXPECT_EQ(got.bytesPerRow, want.bytesPerRow);
          EXPECT_EQ(got.rows, want.rows);
          EXPECT_EQ(got.originX, want.originX);
          // The block went to the graphic, unless the graphic did not fit in it.
          EXPECT_EQ(block == nullptr, want.bits.size() <= p.px.size() && want.bytesPerRow <= p.stride);
        }
}

// Dashing with 1 mm dashes and gaps at 203 dpi (8 dots each) and a 10 mm
// minimum: an 80-dot run (10.01 mm) is dashed, a 40-dot one (5 mm) is not.
const DashRule kRule{203, 10, 8, 8};

TEST(DashLongRuns, OnlyRunsOfTheMinimumLengthAreDashed) {
  CBmpProcessing proc;
  Plane p(120, 3);
  for (uint32_t x = 10; x < 90; ++x) p.at(x, 0) = 0;
  for (uint32_t x = 10; x < 50; ++x) p.at(x, 1) = 0;
  for (uint32_t x = 10; x < 89; ++x) p.at(x, 2) = 0;  // 79 dots: 9.88 mm, rounds to 10
  DashLongRuns(proc, p.px.data(), p.w, p.h, p.stride, kRule);
  EXPECT_EQ(p.Row(0).substr(10, 80), std::string(8, '#') + std::string(8, '.') + std::string(8, '#') +
                                         std::string(8, '.') + std::string(8, '#') + std::string(8, '.') +
                                         std::string(8, '#') + std::string(8, '.') + std::string(16, '#'));
  EXPECT_EQ(p.Row(1).substr(10, 40), std::string(40, '#'));
  EXPECT_NE(p.Row(2).substr(10, 79), std::string(79, '#'));
}

// Column 0 is never counted: a run that starts there is measured from column
// 1, so 80 black dots from column 0 count 79 (still 10 mm), 77 count 76 (9.5,
// rounded to 10), 76 count 75 (9.38 mm: not dashed).
TEST(DashLongRuns, RunFromColumnZeroIsCountedFromColumnOne) {
  CBmpProcessing proc;
  Plane p(100, 2);
  for (uint32_t x = 0; x < 77; ++x) p.at(x, 0) = 0;
  for (uint32_t x = 0; x < 76; ++x) p.at(x, 1) = 0;
  DashLongRuns(proc, p.px.data(), p.w, p.h, p.stride, kRule);
  // Dashes are laid from column 1: black 1..8, white 9..16.
  EXPECT_EQ(p.Row(0).substr(0, 18), "#########........#");
  EXPECT_EQ(p.Row(1).substr(0, 76), std::string(76, '#'));
}

// A run that reaches the end of a row is closed at the start of the next row,
// in its own row; a run still open after the last row stays as it is.
TEST(DashLongRuns, RunAtTheRowEndIsDashedInItsOwnRow) {
  CBmpProcessing proc;
  Plane p(90, 2);
  for (uint32_t x = 5; x < 90; ++x) p.at(x, 0) = 0;  // 85 dots up to the row's end
  for (uint32_t x = 0; x < 90; ++x) p.at(x, 1) = 0;  // open at the end of the last row
  Plane before = p;
  DashLongRuns(proc, p.px.data(), p.w, p.h, p.stride, kRule);
  EXPECT_EQ(p.Row(0).substr(5, 24), std::string(8, '#') + std::string(8, '.') + std::string(8, '#'));
  EXPECT_EQ(p.Row(1), before.Row(1));
  // The padding after each row is never touched.
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = p.w; x < p.stride; ++x) EXPECT_EQ(p.px[y * p.stride + x], 255);
}

// A gap of 0 keeps every line solid; a shortest line of 0 dashes every run
// long enough to hold a dash and a gap.
TEST(DashLongRuns, GapOfZeroAndNoShortestLine) {
  CBmpProcessing proc;
  Plane p(100, 2);
  for (uint32_t x = 10; x < 90; ++x) p.at(x, 0) = 0;
  for (uint32_t x = 10; x < 30; ++x) p.at(x, 1) = 0;
  Plane before = p;
  DashLongRuns(proc, p.px.data(), p.w, p.h, p.stride, DashRule{203, 10, 8, 0});
  EXPECT_EQ(p.px, before.px);
  DashLongRuns(proc, p.px.data(), p.w, p.h, p.stride, DashRule{203, 0, 8, 8});
  EXPECT_EQ(p.Row(1).substr(10, 20), std::string(8, '#') + std::string(8, '.') + std::string(4, '#'));
}

TEST(DashLongRuns, PeriodOfZeroLeavesThePlane) {
  CBmpProcessing proc;
  Plane p(100, 1);
  for (uint32_t x = 1; x < 100; ++x) p.at(x, 0) = 0;
  const Plane before = p;
  DashLongRuns(proc, p.px.data(), p.w, p.h, p.stride, DashRule{203, 1, 0, 0});
  EXPECT_EQ(p.px, before.px);
}

// The renderer against its records, without the driver.
struct RenderFixture : ::testing::Test {
  tagOEMCFG cfg{};
  _DEVMODE dev{};
  _OEMPDEV pdev{};
  CZPLIIRenderClass render;
  Captured out;
  uint32_t rasterDpi = 203;

  void SetUp() override {
    cfg.sOutputXDPI = cfg.sOutputYDPI = 203;
    cfg.sHalftoneMethod = 1;
    cfg.nColorLevelsAdj = 100;
    cfg.sMaxOutputWidth = 104;
    cfg.sIntervalValue = 1;
    dev.dmOrientation = 1;
    dev.dmPrintQuality = dev.dmYResolution = 203;
    pdev.sCurCopies = 1;
    render.SetOemCfgPointer(&cfg);
    render.SetDevModePointer(&dev);
    render.SetOemPdevPointer(&pdev);
    AttachCapture(render, out);
  }

  // A white 24-bit page with a black box [x0, x1) x [y0, y1).
  PageImage Page(int w, int h, int x0 = 0, int y0 = 0, int x1 = 0, int y1 = 0) {
    PageImage page;
    page.width = static_cast<uint32_t>(w);
    page.height = static_cast<uint32_t>(h);
    page.stride = BitmapStride(page.width, 24);
    page.pixels = MallocBytes(static_cast<unsigned char*>(std::malloc(page.Bytes())));
    std::memset(page.pixels.get(), 255, page.Bytes());
    for (int y = y0; y < y1; ++y)
      std::memset(page.pixels.get() + y * page.stride + x0 * 3, 0, static_cast<size_t>(x1 - x0) * 3);
    page.xdpi = page.ydpi = rasterDpi;
    return page;
  }
};

// Pages the renderer cannot read as they are: no pixels, another pixel
// format, rows laid out otherwise than padded to 32-bit words (shorter rows
// would have the steps read past the image's end).
TEST_F(RenderFixture, PagesItCannotReadAreRefusedAndWriteNothing) {
  struct Case {
    const char* name;
    void (*spoil)(PageImage&);
  } const cases[] = {
      {"no pixels", [](PageImage& p) { p = PageImage{}; }},
      {"16 bits per pixel", [](PageImage& p) { p.bitsPerPixel = 16; }},
      {"rows shorter than the width", [](PageImage& p) { p.stride -= 4; }},
      {"rows longer than padded", [](PageImage& p) { p.stride += 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageImage page = Page(64, 32, 8, 8, 40, 24);
    c.spoil(page);
    EXPECT_EQ(render.TransCommand(std::move(page), true).result, PageResult::kRefused);
    EXPECT_EQ(out.bytes, "");
  }
}

TEST_F(RenderFixture, ConvertFirstPageWithoutContentWritesNothing) {
  cfg.sPaperMode = 1;
  EXPECT_EQ(render.TransCommand(Page(64, 32), true).result, PageResult::kEmpty);
  EXPECT_EQ(out.bytes, "");
  EXPECT_EQ(pdev.dwPagePrinted, 0);
}

// Convert-last with no content still makes a label: a one-byte white graphic.
TEST_F(RenderFixture, ConvertLastPageWithoutContentPrintsABlankLabel) {
  pdev.sCurCopies = 2;
  const PageOutcome o = render.TransCommand(Page(64, 32), true);
  EXPECT_EQ(o.result, PageResult::kPrinted);
  EXPECT_EQ(o.copies, 2);
  EXPECT_NE(out.bytes.find("^PW73\r\n^LL41\r\n"), std::string::npos) << out.bytes;
  EXPECT_NE(out.bytes.find("~DGR:SSGFX000.GRF,1,1,"), std::string::npos) << out.bytes;
  EXPECT_NE(out.bytes.find("^PQ2,0,2,Y^XZ\r\n^XA\r\n^IDR:SSGFX000.GRF^XZ\r\n"), std::string::npos);
  EXPECT_EQ(pdev.dwPagePrinted, 2);
  // The copies come from the page record; the settings record, filled once
  // per job, is only read.
  EXPECT_EQ(cfg.sCopies, 0);
}

// One row of content is a label, not a blank page: 64 black dots, 8 bytes.
TEST_F(RenderFixture, OnePixelHighPagePrintsItsRow) {
  EXPECT_EQ(render.TransCommand(Page(64, 1, 0, 0, 64, 1), true).result, PageResult::kPrinted);
  EXPECT_NE(out.bytes.find("~DGR:SSGFX000.GRF,8,8,"), std::string::npos) << out.bytes;
}

// The hexadecimal form carries every byte of every row, partial ones included.
TEST_F(RenderFixture, HexGraphicCarriesTwoCharactersPerByte) {
  cfg.nGraphicDataFormat = 1;
  EXPECT_EQ(render.TransCommand(Page(64, 32, 8, 4, 20, 6), true).result, PageResult::kPrinted);
  // Content columns 8..19 are boxed to 8..23: 2 bytes a row, 2 rows.
  EXPECT_NE(out.bytes.find("~DGR:SSGFX000.GRF,4,2,\r\nFFF0FFF0"), std::string::npos) << out.bytes;
  EXPECT_NE(out.bytes.find("^FO8,4\r\n"), std::string::npos);
}

// Each page is scaled from its own resolution, whatever the job's first page
// had: the settings records are not touched by it.
TEST_F(RenderFixture, EachPageIsScaledFromItsOwnResolution) {
  struct Case {
    uint32_t dpi;
    int w, h;
    const char* size;  // whole-page label at 203 dpi: the scaled page plus 9
  } const cases[] = {{406, 128, 64, "^PW73\r\n^LL41\r\n"}, {102, 32, 16, "^PW72\r\n^LL40\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    rasterDpi = c.dpi;
    out.bytes.clear();
    EXPECT_EQ(render.TransCommand(Page(c.w, c.h, 0, 0, c.w / 2, c.h / 2), false).result, PageResult::kPrinted);
    EXPECT_NE(out.bytes.find(c.size), std::string::npos) << out.bytes;
    EXPECT_EQ(dev.dmPrintQuality, 203);
  }
}

// Pages that cannot be brought to the printer's resolution within bounds are
// refused before anything is allocated for them, and write nothing.
TEST_F(RenderFixture, PagesBeyondTheScalingBoundsAreRefused) {
  struct Case {
    uint32_t dpi, w, h;
  } const cases[] = {
      {1, 200, 200},        // 203 times larger
      {12, 40, 40},         // factor 16.9
      {100, 16000, 16000},  // 2.03 times: about 3 GB at the printer's resolution
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    rasterDpi = c.dpi;
    PageImage page;
    page.width = c.w;
    page.height = c.h;
    page.stride = BitmapStride(c.w, 24);
    page.pixels = MallocBytes(static_cast<unsigned char*>(std::calloc(1, 1)));  // never read
    page.xdpi = page.ydpi = c.dpi;
    const PageOutcome o = render.TransCommand(std::move(page), true);
    EXPECT_EQ(o.result, PageResult::kRefused);
    EXPECT_FALSE(o.reason.empty());
    EXPECT_EQ(out.bytes, "");
  }
}

// A page wider than the printer takes, with no printable width to fit it to,
// prints the first 300 mm of each row (2398 dots at 203 dpi) and no more; the
// 300 mm are counted at the printer's resolution, whatever the raster's.
TEST_F(RenderFixture, PageBeyondTheColumnLimitPrintsWhatFits) {
  cfg.sMaxOutputWidth = 0;
  for (uint32_t dpi : {203u, 100u}) {
    SCOPED_TRACE(dpi);
    rasterDpi = dpi;
    out.bytes.clear();
    const int w = dpi == 203 ? 2600 : 1300;  // 2600 or 2639 dots at 203 dpi
    EXPECT_EQ(render.TransCommand(Page(w, dpi == 203 ? 16 : 8, 0, 0, w, dpi == 203 ? 16 : 8), true).result,
              PageResult::kPrinted);
    // 2398 columns, boxed to whole bytes: 300 bytes a row, 16 rows.
    EXPECT_NE(out.bytes.find("~DGR:SSGFX000.GRF,4800,300,"), std::string::npos) << out.bytes.substr(0, 200);
  }
}

// With the page converted first and turned automatically, the content box is
// turned within itself; a box further right than down must not lose rows.
TEST_F(RenderFixture, AutoTurnOfAConvertedPageKeepsEveryRow) {
  cfg.sPaperMode = 1;
  cfg.sAutoRotate90 = 1;  // angle code 0
  cfg.sMaxOutputWidth = 0;
  // Content 40 wide and 200 tall, starting at column 100, row 8.
  EXPECT_EQ(render.TransCommand(Page(400, 300, 100, 8, 140, 208), true).result, PageResult::kPrinted);
  // Turned: 200 columns (25 bytes) by the 48 columns of the byte-aligned
  // box, and every black pixel of the page still there.
  const size_t at = out.bytes.find("~DG");
  ASSERT_NE(at, std::string::npos);
  const auto g = DecodeGraphic(out.bytes.substr(at, out.bytes.find("^XA", at) - at));
  ASSERT_TRUE(g) << out.bytes;
  EXPECT_EQ(g->bytesPerRow, 25u);
  EXPECT_EQ(g->total, 1200u);
  size_t dots = 0;
  for (unsigned char b : g->bitmap) dots += static_cast<size_t>(__builtin_popcount(b));
  EXPECT_EQ(dots, 200u * 40u);
}

// A graphic the encoder cannot take stores nothing, so nothing may recall or
// print it: the page sends no command at all.
TEST_F(RenderFixture, PageWhoseGraphicCannotBeStoredSendsNothing) {
  cfg.nGraphicDataFormat = 70000;  // no download form of that number
  const PageOutcome o = render.TransCommand(Page(64, 32, 0, 0, 32, 16), true);
  EXPECT_EQ(o.result, PageResult::kFailed);
  EXPECT_EQ(out.bytes, "");
  EXPECT_EQ(pdev.dwPagePrinted, 0);
}

// The job's set-up (and what the front end adds to it before the first
// page, the tear-off position) goes out once, just before the first page
// that is sent: pages refused, blank or failed before it leave no trace.
TEST_F(RenderFixture, JobStartGoesOutWithTheFirstPageSent) {
  cfg.sDensity = 12;
  render.StartDocCMD();
  render.OutputTearOffCMD(30);
  EXPECT_EQ(render.TransCommand(PageImage{}, false).result, PageResult::kRefused);
  cfg.sPaperMode = 1;
  EXPECT_EQ(render.TransCommand(Page(64, 32), false).result, PageResult::kEmpty);
  cfg.sPaperMode = 0;
  cfg.nGraphicDataFormat = 70000;
  EXPECT_EQ(render.TransCommand(Page(64, 32, 0, 0, 32, 16), false).result, PageResult::kFailed);
  EXPECT_EQ(out.bytes, "");

  cfg.nGraphicDataFormat = 0;
  ASSERT_EQ(render.TransCommand(Page(64, 32, 0, 0, 32, 16), false).result, PageResult::kPrinted);
  const size_t setup = out.bytes.find("^JUS~SD12\r\n^XZ\r\n~TA030\r\n");
  ASSERT_NE(setup, std::string::npos) << out.bytes;
  EXPECT_EQ(out.bytes.rfind("^XA\r\n^SZ2", 0), 0u) << out.bytes;
  EXPECT_LT(setup, out.bytes.find("~DG"));
  ASSERT_EQ(render.TransCommand(Page(64, 32, 0, 0, 32, 16), true).result, PageResult::kPrinted);
  EXPECT_EQ(out.bytes.find("^JUS"), out.bytes.rfind("^JUS")) << "once per job";
  EXPECT_EQ(out.bytes.find("~TA"), out.bytes.rfind("~TA"));
}

// A sink that stops taking data fails the page instead of counting it.
TEST_F(RenderFixture, PageWhoseOutputFailsIsNotPrinted) {
  render.SetOutputSink([](const void*, size_t) { return size_t{0}; });
  EXPECT_EQ(render.TransCommand(Page(64, 32, 0, 0, 32, 16), true).result, PageResult::kFailed);
}

}  // namespace

// A gray page is rendered as it comes, at 8 bits, and makes the label its
// widened form (three equal bytes a pixel) makes: through every scaling path,
// the turns, the fit, the tones and every kind of halftone. The picture has
// ink, paper, tints, a ramp and near-white levels on both sides of the cut.
TEST(GrayPages, MakeTheLabelsOfTheirWidenedForm) {
  struct Case {
    const char* name;
    uint32_t w, h, dpi;
    int16_t halftone, paperMode, rotate90, autoRotate, maxWidth;
    int brightness, contrast, levels;
  } const cases[] = {
      {"same resolution, automatic", 203, 151, 203, 11, 0, 0, 0, 104, 0, 0, 100},
      {"shrink, threshold", 301, 227, 300, 1, 0, 0, 0, 104, 0, 0, 100},
      {"resample up, ordered", 101, 77, 150, 3, 0, 0, 0, 104, 0, 0, 100},
      {"convert first, turned, tones", 203, 151, 203, 9, 1, 1, 0, 104, 20, -30, 150},
      {"error diffusion, levels", 207, 149, 203, 2, 0, 0, 0, 104, 0, 0, 60},
      {"fitted to 48 mm", 603, 101, 203, 11, 0, 0, 0, 48, 0, 0, 100},
      {"turned across", 101, 403, 203, 11, 0, 0, 2, 104, -10, 25, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string labels[2];
    for (int bits : {8, 24}) {
      tagOEMCFG cfg{};
      _DEVMODE dev{};
      _OEMPDEV pdev{};
      cfg.sOutputXDPI = cfg.sOutputYDPI = 203;
      cfg.sHalftoneMethod = c.halftone;
      cfg.nColorLevelsAdj = c.levels;
      cfg.nBrightness = c.brightness;
      cfg.nContrast = c.contrast;
      cfg.sMaxOutputWidth = c.maxWidth;
      cfg.sPaperMode = c.paperMode;
      cfg.sRotate90 = c.rotate90;
      cfg.sAutoRotate90 = c.autoRotate;
      cfg.sIntervalValue = 1;
      cfg.sHrzDir = cfg.sVtcDir = 2;
      dev.dmOrientation = 1;
      dev.dmPrintQuality = dev.dmYResolution = 203;
      pdev.sCurCopies = 1;
      CZPLIIRenderClass render;
      render.SetOemCfgPointer(&cfg);
      render.SetDevModePointer(&dev);
      render.SetOemPdevPointer(&pdev);
      Captured out;
      AttachCapture(render, out);

      PageImage page;
      page.width = c.w;
      page.height = c.h;
      page.bitsPerPixel = static_cast<uint16_t>(bits);
      page.stride = BitmapStride(c.w, static_cast<uint32_t>(bits));
      page.xdpi = page.ydpi = c.dpi;
      page.pixels = MallocBytes(static_cast<unsigned char*>(std::malloc(page.Bytes())));
      std::memset(page.pixels.get(), 0x5A, page.Bytes());  // padding is not paper
      const uint32_t bytes = static_cast<uint32_t>(bits / 8);
      for (uint32_t y = 0; y < c.h; ++y)
        for (uint32_t x = 0; x < c.w; ++x) {
          uint8_t v = 255;
          if (x > c.w / 8 && x < c.w / 3 && y > c.h / 6) v = static_cast<uint8_t>(255 * (y % 64) / 63);  // ramp
          if (x >= c.w / 3 && x < c.w / 2 && y > c.h / 4 && y < c.h / 2) v = 128;                   // tint
          if (x >= c.w / 2 && (x / 3 + y / 5) % 4 == 0) v = 0;                                       // strokes
          if (x >= c.w * 3 / 4 && y % 7 == 0) v = static_cast<uint8_t>(246 + x % 10);               // near white
          for (uint32_t k = 0; k < bytes; ++k) page.pixels[y * page.stride + x * bytes + k] = v;
        }
      ASSERT_EQ(render.TransCommand(std::move(page), true).result, PageResult::kPrinted);
      labels[bits == 8 ? 0 : 1] = out.bytes;
    }
    EXPECT_FALSE(labels[0].empty());
    EXPECT_EQ(labels[0], labels[1]);
  }
}

// Page header checks and the conversion of raster lines into page pixels.
#include <gtest/gtest.h>

#include <vector>

#include "pages/raster_format.h"
#include "raster_fixture.h"

namespace {

using kyv::fixture::PageShape;

// Builds a header through the fixture from width, height and depth. The colour space argument is
// applied only when the depth is not 24, so 24-bit headers keep the colour space the fixture sets.
cups_page_header2_t Header(unsigned w, unsigned h, unsigned bits, cups_cspace_t space = CUPS_CSPACE_RGB) {
  PageShape s;
  s.width = w;
  s.height = h;
  s.bitsPerPixel = bits;
  cups_page_header2_t hd = kyv::fixture::MakeHeader(s);
  if (bits != 24) hd.cupsColorSpace = space;
  return hd;
}

// Accepted cases check the derived layout. The stride is bytes per output pixel times the width,
// rounded up to four: 65 RGB pixels give 195, rounded to 196, and 65 gray or one-bit pixels give
// 68. One-bit input is widened to 8-bit gray.
TEST(CheckPageHeader, AcceptsAndRefuses) {
  struct Case {
    const char* name;
    cups_page_header2_t header;
    bool ok;
    uint16_t bits;
    uint32_t stride;
  };
  // 536870913 pixels at 24 bits is 3 × 2^32 + 24 bits, which 32-bit arithmetic reduces to 24 bits,
  // the 3 bytes set below. The check must refuse the header even though the line length matches.
  cups_page_header2_t wrap = Header(536870913u, 4, 24);
  wrap.cupsBytesPerLine = 3;  // what 32-bit arithmetic makes of the width
  // 21846 × 3 = 65538 bytes per line; times 65536 lines that is 2^32 + 131072 bytes, far over 1
  // GiB and past 32 bits.
  cups_page_header2_t huge = Header(21846, 65536, 24);
  // 64 RGB pixels need 192 bytes per line, but the header claims 195.
  cups_page_header2_t mismatch = Header(64, 4, 24);
  mismatch.cupsBytesPerLine = 195;
  // 16 pixels at 16 bits with a consistent 32-byte line, so only the depth is refused.
  cups_page_header2_t bits16 = Header(16, 4, 8);
  bits16.cupsBitsPerPixel = bits16.cupsBitsPerColor = 16;
  bits16.cupsBytesPerLine = 32;
  cups_page_header2_t cmyk = Header(16, 4, 8, CUPS_CSPACE_CMYK);
  cups_page_header2_t banded = Header(16, 4, 24);
  banded.cupsColorOrder = CUPS_ORDER_BANDED;
  const Case kCases[] = {
      {"rgb", Header(65, 4, 24), true, 24, 196},
      {"gray stays gray", Header(65, 4, 8, CUPS_CSPACE_W), true, 8, 68},
      {"ink gray", Header(65, 4, 8, CUPS_CSPACE_K), true, 8, 68},
      {"one bit becomes gray", Header(65, 4, 1, CUPS_CSPACE_SW), true, 8, 68},
      {"gray beyond the colour page's bound", Header(21846, 4096, 8, CUPS_CSPACE_W), false, 0, 0},
      {"width wraps the line length", wrap, false, 0, 0},
      {"over 1 GiB", huge, false, 0, 0},
      {"line length mismatch", mismatch, false, 0, 0},
      {"16 bits", bits16, false, 0, 0},
      {"8-bit CMYK", cmyk, false, 0, 0},
      {"banded RGB", banded, false, 0, 0},
      {"zero width", Header(0, 4, 24), false, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PageLayout layout{};
    const char* reason = nullptr;
    EXPECT_EQ(CheckPageHeader(c.header, &layout, &reason), c.ok);
    if (c.ok) {
      EXPECT_EQ(layout.bitsPerPixel, c.bits);
      EXPECT_EQ(layout.stride, c.stride);
      // The buffer holds every row at the padded stride: 196 × 4 = 784 bytes for the first case.
      EXPECT_EQ(layout.bufSize, c.stride * c.header.cupsHeight);
    } else {
      // Every refusal must name a reason.
      ASSERT_NE(reason, nullptr);
    }
  }
}

TEST(ConvertRow, ColourBecomesBlueGreenRedAndEveryGrayDepthGray) {
  struct Case {
    const char* name;
    RasterFormat format;
    uint32_t width;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  };
  // One-bit rows are read most significant bit first and stop at the width: 0xA0 0x40 yields
  // 1010000001 for ten pixels, and the six low bits of the second byte are ignored. Ink gray maps
  // v to 255 − v, so 17 becomes 238.
  const Case kCases[] = {
      {"rgb swaps red and blue", RasterFormat::kRgb24, 2, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
      {"gray", RasterFormat::kGray8, 3, {0, 200, 17}, {0, 200, 17}},
      {"ink gray inverts", RasterFormat::kInk8, 3, {0, 255, 17}, {255, 0, 238}},
      {"one bit, set is white", RasterFormat::kLight1, 10, {0xA0, 0x40}, {255, 0, 255, 0, 0, 0, 0, 0, 0, 255}},
      {"one bit ink, set is black", RasterFormat::kInk1, 10, {0xA0, 0x40}, {0, 255, 0, 255, 255, 255, 255, 255, 255, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Value-initialised, so only the format and width set below differ from zero; no stride or
    // buffer size is set for ConvertRow.
    PageLayout layout{};
    layout.format = c.format;
    layout.width = c.width;
    std::vector<uint8_t> out(c.out.size() + 1, 0xEE);  // one guard byte
    ConvertRow(c.in.data(), layout, out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.out);
    EXPECT_EQ(out.back(), 0xEE);
  }
}

}  // namespace

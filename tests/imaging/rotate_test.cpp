/*
 * Tests RotateImgData, which turns a rectangle of an image by angle code 0, 1 or 2 (a quarter
 * counter-clockwise, a half, a quarter clockwise) and rewrites the header and rectangle to
 * describe the turned block. With a null output pointer it allocates the result, and the test
 * takes ownership through OwnedBuffer. With a caller's buffer, the size argument carries in the
 * capacity and carries back the size. Other angle codes succeed without doing anything, and
 * refused input leaves the outputs untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "image_builder.h"
#include "imaging/bmp_processing.h"

namespace {

// The rectangle starts at -9 so that a call which never wrote it can be told apart. Image() reads
// the result through the header as rewritten by the call, and a null result gives a white image.
struct Rotated {
  bool ok = false;
  tagBITMAPINFOHEADER hdr{};
  tagRECT rect{-9, -9, -9, -9};
  OwnedBuffer out;
  uint32_t outSize = 0;
  TestImage Image() const {
    return ViewResult(out.get(), static_cast<uint32_t>(hdr.biWidth), static_cast<uint32_t>(hdr.biHeight),
                      hdr.biBitCount);
  }
};

// Turns the whole image, as the page renderer does.
Rotated Rotate(const TestImage& src, short angle) {
  CBmpProcessing bp;
  Rotated r;
  r.hdr = src.Header();
  // Right and bottom are inclusive, hence width - 1 and height - 1.
  const tagRECT whole{0, 0, static_cast<int32_t>(src.width) - 1, static_cast<int32_t>(src.height) - 1};
  uint8_t* out = nullptr;
  r.ok = bp.RotateImgData(src.bytes.data(), src.Size(), whole, &r.hdr, angle, &out, &r.outSize, &r.rect);
  // Ownership is taken even after a failure; resetting to null is harmless.
  r.out.reset(out);
  return r;
}

// Source 3 x 2:  1 2 3
//                4 5 6
TestImage Asymmetric() {
  TestImage img(3, 2, 8);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) img.Set(x, y, {static_cast<uint8_t>(1 + x + 3 * y)});
  return img;
}

TEST(RotateImgData, AnglesMoveEveryPixel) {
  struct Case { const char* name; short angle; std::vector<std::vector<int>> rows; };
  const std::vector<Case> kCases = {
      {"quarter turn counter-clockwise", 0, {{3, 6}, {2, 5}, {1, 4}}},
      {"half turn", 1, {{6, 5, 4}, {3, 2, 1}}},
      {"quarter turn clockwise", 2, {{4, 1}, {5, 2}, {6, 3}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Rotated r = Rotate(Asymmetric(), c.angle);
    ASSERT_TRUE(r.ok);
    const int rows = static_cast<int>(c.rows.size()), cols = static_cast<int>(c.rows[0].size());
    EXPECT_EQ(Of(r.hdr).biWidth, cols);
    EXPECT_EQ(Of(r.hdr).biHeight, rows);
    EXPECT_EQ(Of(r.hdr).biBitCount, 8);
    // Rows of two or three 8-bit pixels pad to 4 bytes, so the size is 4 per row.
    EXPECT_EQ(Of(r.hdr).biSizeImage, 4u * rows);
    EXPECT_EQ(r.outSize, 4u * rows);
    EXPECT_EQ(r.rect.left, 0);
    EXPECT_EQ(r.rect.top, 0);
    EXPECT_EQ(r.rect.right, cols - 1);
    EXPECT_EQ(r.rect.bottom, rows - 1);
    EXPECT_EQ(r.Image().Rows(), c.rows);
  }
}

TEST(RotateImgData, TwentyFourBitPixelsKeepTheirByteOrder) {
  TestImage img(5, 3, 24);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      img.Set(x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(100 + x + 10 * y)});
  struct Case { short angle; int cols; };
  for (const Case c : {Case{0, 3}, Case{1, 5}, Case{2, 3}}) {
    SCOPED_TRACE(c.angle);
    const Rotated r = Rotate(img, c.angle);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(Of(r.hdr).biWidth, c.cols);
    const TestImage got = r.Image();
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 5; ++x) {
        uint32_t col = x, row = y;
        // A counter-clockwise quarter turn sends (x, y) of the 5 x 3 source to column y, row 4 -
        // x.
        if (c.angle == 0) { col = y; row = 4 - x; }
        if (c.angle == 1) { col = 4 - x; row = 2 - y; }
        if (c.angle == 2) { col = 2 - y; row = x; }
        const uint8_t* p = got.At(col, row);
        EXPECT_EQ(p[0], x);
        EXPECT_EQ(p[1], y);
        EXPECT_EQ(p[2], 100 + x + 10 * y);
      }
  }
}

TEST(RotateImgData, TurnsComposeBackToTheSource) {
  // Larger than the copy's bands so that partial bands are exercised.
  for (uint32_t bits : {8u, 24u}) {
    TestImage img(37, 21, bits);
    // 37 pixels give strides of 40 bytes at 8 bits and 112 bytes at 24 bits, so both depths have
    // padding bytes to overwrite.
    for (size_t i = 0; i < img.bytes.size(); ++i) img.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    // Padding carries no meaning; the turns write it white.
    for (uint32_t y = 0; y < img.height; ++y)
      std::fill(img.At(0, y) + img.width * bits / 8, img.At(0, y) + img.Stride(), 255);
    struct Seq { const char* name; std::vector<short> angles; };
    const Seq kSeqs[] = {{"four quarter turns", {0, 0, 0, 0}},
                         {"there and back", {0, 2}},
                         {"two half turns", {1, 1}},
                         {"two clockwise make a half", {2, 2, 1}}};
    for (const auto& s : kSeqs) {
      SCOPED_TRACE(std::string(s.name) + (bits == 8 ? " 8-bit" : " 24-bit"));
      TestImage cur = img;
      for (short a : s.angles) {
        const Rotated r = Rotate(cur, a);
        ASSERT_TRUE(r.ok);
        cur = r.Image();
      }
      EXPECT_EQ(cur.width, img.width);
      EXPECT_EQ(cur.height, img.height);
      // The whole buffer is compared, padding included, which is why the padding was set to white
      // above.
      EXPECT_EQ(cur.bytes, img.bytes);
    }
  }
}

TEST(RotateImgData, ResultRowsArePaddedWithWhite) {
  TestImage img(10, 3, 8, 0);
  const Rotated r = Rotate(img, 2);
  ASSERT_TRUE(r.ok);
  // The turned image is 3 pixels wide and 10 rows high.
  ASSERT_EQ(r.Image().Stride(), 4u);  // ((3 * 8 + 31) / 32) * 4
  ASSERT_EQ(r.outSize, 40u);
  for (uint32_t row = 0; row < 10; ++row) {
    for (uint32_t col = 0; col < 3; ++col) EXPECT_EQ(r.out.get()[row * 4 + col], 0);
    EXPECT_EQ(r.out.get()[row * 4 + 3], 255) << "padding of row " << row;
  }
}

TEST(RotateImgData, SubRectangleOfAPage) {
  // A 3 x 2 block at (2, 1) of a 10 x 8 page; the turned rectangle keeps the
  // block's size and is placed by the page's size.
  struct Case { short angle; tagRECT rect; int width, height; };
  const Case kCases[] = {
      {0, {1, 6, 2, 8}, 2, 3},
      {1, {7, 6, 9, 7}, 3, 2},
      {2, {6, 2, 7, 4}, 2, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.angle);
    TestImage block(3, 2, 24, 0);
    tagBITMAPINFOHEADER hdr{};
    hdr.biWidth = 10;
    hdr.biHeight = 8;
    hdr.biBitCount = 24;
    CBmpProcessing bp;
    uint8_t* out = nullptr;
    uint32_t size = 0;
    tagRECT rect{};
    // The rectangle is the block's place on the 10 x 8 page given by the header. After the call
    // the header describes the turned block, not the page.
    ASSERT_TRUE(bp.RotateImgData(block.bytes.data(), block.Size(), {2, 1, 4, 2}, &hdr, c.angle, &out, &size, &rect));
    OwnedBuffer owned(out);
    EXPECT_EQ(rect.left, c.rect.left);
    EXPECT_EQ(rect.top, c.rect.top);
    EXPECT_EQ(rect.right, c.rect.right);
    EXPECT_EQ(rect.bottom, c.rect.bottom);
    EXPECT_EQ(Of(hdr).biWidth, c.width);
    EXPECT_EQ(Of(hdr).biHeight, c.height);
    EXPECT_EQ(Of(hdr).biBitCount, 24);
    EXPECT_EQ(Of(hdr).biSizeImage, size);
  }
}

TEST(RotateImgData, OtherAnglesDoNothing) {
  for (short angle : {3, -1, 90}) {
    SCOPED_TRACE(angle);
    const TestImage img = Asymmetric();
    const Rotated r = Rotate(img, angle);
    // Unsupported codes still report success, yet produce no buffer and leave the header and
    // rectangle as they were.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, nullptr);
    EXPECT_EQ(Of(r.hdr).biWidth, 3);
    EXPECT_EQ(r.rect.left, -9) << "rectangle untouched";
  }
}

TEST(RotateImgData, CallerBuffer) {
  // Quarter-turned it is 2 x 3 with a stride of 4, so 12 bytes.
  const TestImage img = Asymmetric();  // turned: 2 x 3, stride 4, 12 bytes
  CBmpProcessing bp;
  struct Case { const char* name; uint32_t capacity; bool ok; };
  const Case kCases[] = {{"too small", 11, false}, {"exact", 12, true}, {"roomy", 16, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buf(16, 0xAB);
    uint8_t* out = buf.data();
    uint32_t size = c.capacity;
    tagBITMAPINFOHEADER hdr = img.Header();
    tagRECT rect{-9, -9, -9, -9};
    EXPECT_EQ(bp.RotateImgData(img.bytes.data(), img.Size(), {0, 0, 2, 1}, &hdr, 0, &out, &size, &rect), c.ok);
    // The caller's pointer is never replaced by an allocation.
    EXPECT_EQ(out, buf.data());
    if (!c.ok) {
      // On refusal the size argument holds the required size, and the header, rectangle and buffer
      // are untouched.
      EXPECT_EQ(size, 12u) << "the needed size is reported";
      EXPECT_EQ(Of(hdr).biWidth, 3);
      EXPECT_EQ(rect.left, -9);
      EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xAB; }));
      continue;
    }
    // On success the size argument still holds the capacity passed in.
    EXPECT_EQ(size, c.capacity);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[1], 6);
    EXPECT_EQ(buf[2], 255) << "padding";
    // The caller's whole buffer is whitened first, beyond the result too.
    for (uint32_t i = 12; i < c.capacity; ++i) EXPECT_EQ(buf[i], 255) << i;
  }
}

TEST(RotateImgData, RefusesUnusableInput) {
  const TestImage img = Asymmetric();
  CBmpProcessing bp;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  tagRECT rect{};
  tagBITMAPINFOHEADER hdr = img.Header();
  // Null source data.
  EXPECT_FALSE(bp.RotateImgData(nullptr, img.Size(), {0, 0, 2, 1}, &hdr, 0, &out, &size, &rect));
  hdr.biBitCount = 1;
  // A 1-bit depth is refused.
  EXPECT_FALSE(bp.RotateImgData(img.bytes.data(), img.Size(), {0, 0, 2, 1}, &hdr, 0, &out, &size, &rect));
  // Resets the header after the 1-bit case.
  hdr = img.Header();
  // A left edge beyond the right one makes the rectangle empty.
  EXPECT_FALSE(bp.RotateImgData(img.bytes.data(), img.Size(), {2, 0, 1, 1}, &hdr, 0, &out, &size, &rect))
      << "empty rectangle";
  EXPECT_FALSE(bp.RotateImgData(img.bytes.data(), img.Size() - 1, {0, 0, 2, 1}, &hdr, 0, &out, &size, &rect))
      << "source smaller than the rectangle";
  // A rectangle whose byte size does not fit in 32 bits is refused.
  EXPECT_FALSE(bp.RotateImgData(img.bytes.data(), img.Size(), {0, 0, INT32_MAX - 1, INT32_MAX - 1}, &hdr, 0,
                                &out, &size, &rect))
      << "size beyond 32 bits";
  // None of the refused calls allocated a buffer or changed the header.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Of(hdr).biWidth, 3);
}

}  // namespace

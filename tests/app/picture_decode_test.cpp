// The application's picture decoder: every colour type and resolution a
// label picture comes in reads to the right gray levels, and every damaged
// or oversized picture is refused with a reason, within its limits.
#include "app/picture_decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "picture_files.h"

namespace {

using kyv::apptest::JpegClaiming;
using kyv::apptest::JpegLayout;
using kyv::apptest::MakeJpeg;
using kyv::apptest::MakePng;
using kyv::apptest::PngLayout;

// Reads a picture from bytes held in memory the way the application reads a file: the kind is
// sniffed from the first bytes, so a bad signature reaches DecodePicture as a kind it refuses.
// Returns false without a reason if the stream cannot be opened.
bool Decode(const std::string& bytes, const PictureLimits& limits, GrayPicture* out, std::string* why) {
  // fmemopen takes a non-const buffer, hence the cast; the stream is opened for reading only.
  FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (!f) return false;
  const PictureKind kind = SniffPicture(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const bool ok = DecodePicture(kind, f, limits, out, why);
  std::fclose(f);
  return ok;
}

// 16 x 8 pixels: black left half, white right half.
std::vector<uint8_t> Halves(int channels, int bytesPerSample = 1) {
  // Every sample of a pixel, all its channels and both bytes of a 16-bit sample, is the same 0 or
  // 255, so any colour type reads as black and white.
  std::vector<uint8_t> s;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      for (int c = 0; c < channels * bytesPerSample; ++c) s.push_back(x < 8 ? 0 : 255);
  return s;
}

// colorType follows the PNG codes (0 gray, 2 RGB, 4 gray with alpha, 6 RGB with alpha); a dpi of 0
// is how the cases ask for a PNG with no resolution, and the decoder then reports 0.
PngLayout Layout(int colorType, double dpi = 203, int depth = 8, bool interlaced = false) {
  PngLayout s;
  s.width = 16;
  s.height = 8;
  s.colorType = colorType;
  s.bitDepth = depth;
  s.dpi = dpi;
  s.interlaced = interlaced;
  return s;
}

std::string Cut(const std::string& s, size_t keep) { return s.substr(0, keep); }

TEST(PictureDecode, GoodPicturesTable) {
  std::vector<uint8_t> rgba = Halves(4);
  // Every alpha sample is zero, so both halves must read as white, 255.
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0;  // all transparent: white
  std::vector<uint8_t> grayAlpha = Halves(2);
  for (size_t i = 1; i < grayAlpha.size(); i += 2) grayAlpha[i] = 255;  // opaque
  JpegLayout gray;
  gray.width = 16;
  gray.height = 8;
  JpegLayout colour = gray;
  colour.components = 3;
  colour.dpi = 300;
  JpegLayout progressive = gray;
  progressive.progressive = true;
  // No resolution in the JPEG, so the decoder should report 0.
  progressive.dpi = 0;
  struct Case {
    const char* name;
    std::string bytes;
    double dpi;
    uint8_t left, right;  // levels of the two halves
  } cases[] = {
      {"png gray 203 dpi", MakePng(Layout(0), Halves(1)), 203, 0, 255},
      {"png gray 16 bit", MakePng(Layout(0, 203, 16), Halves(1, 2)), 203, 0, 255},
      {"png rgb no pHYs", MakePng(Layout(2, 0), Halves(3)), 0, 0, 255},
      {"png gray alpha", MakePng(Layout(4), grayAlpha), 203, 0, 255},
      {"png rgba transparent", MakePng(Layout(6), rgba), 203, 255, 255},
      {"png interlaced", MakePng(Layout(0, 300, 8, true), Halves(1)), 300, 0, 255},
      {"jpeg gray", MakeJpeg(gray, Halves(1)), 203, 0, 255},
      {"jpeg colour 300 dpi", MakeJpeg(colour, Halves(3)), 300, 0, 255},
      {"jpeg progressive", MakeJpeg(progressive, Halves(1)), 0, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrayPicture p;
    std::string why;
    // ASSERT so that the size is known before pixels are indexed.
    ASSERT_TRUE(Decode(c.bytes, PictureLimits{}, &p, &why)) << why;
    ASSERT_EQ(p.width, 16u);
    ASSERT_EQ(p.height, 8u);
    EXPECT_NEAR(p.xdpi, c.dpi, 0.5);
    EXPECT_NEAR(p.ydpi, c.dpi, 0.5);
    // JPEG blurs the edge between the halves; the quarters are clean.
    EXPECT_NEAR(p.pixels[3 * 16 + 2], c.left, 8);
    EXPECT_NEAR(p.pixels[3 * 16 + 13], c.right, 8);
  }
}

// Every pixel, not just the halves: an opaque picture reads as its own gray
// levels whether it carries an alpha channel or not, interlaced or not, and
// a transparent part is laid on white.
TEST(PictureDecode, EveryPixelWithAndWithoutAlphaTable) {
  std::vector<uint8_t> levels;
  // 53 is odd, so the 128 levels all differ and a pixel read from the wrong place shows up.
  for (int i = 0; i < 16 * 8; ++i) levels.push_back(static_cast<uint8_t>(i * 53 % 256));
  auto withAlpha = [&](uint8_t alpha) {
    std::vector<uint8_t> ga;
    for (uint8_t v : levels) {
      ga.push_back(v);
      ga.push_back(alpha);
    }
    return ga;
  };
  std::vector<uint8_t> halfOnWhite;  // alpha 128 over white
  // Gray v at alpha 128 laid on white, rounded to nearest: black becomes (0 + 32385 + 127) / 255 =
  // 127, white stays 255.
  for (uint8_t v : levels) halfOnWhite.push_back(static_cast<uint8_t>((v * 128 + 255 * 127 + 127) / 255));
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<uint8_t> want;
  } cases[] = {
      {"gray", MakePng(Layout(0), levels), levels},
      {"gray interlaced", MakePng(Layout(0, 203, 8, true), levels), levels},
      {"gray + opaque alpha", MakePng(Layout(4), withAlpha(255)), levels},
      {"gray + opaque alpha interlaced", MakePng(Layout(4, 203, 8, true), withAlpha(255)), levels},
      {"gray + half alpha", MakePng(Layout(4), withAlpha(128)), halfOnWhite},
      {"gray + half alpha interlaced", MakePng(Layout(4, 203, 8, true), withAlpha(128)), halfOnWhite},
      {"gray + no alpha interlaced", MakePng(Layout(4, 203, 8, true), withAlpha(0)), std::vector<uint8_t>(128, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrayPicture p;
    std::string why;
    ASSERT_TRUE(Decode(c.bytes, PictureLimits{}, &p, &why)) << why;
    EXPECT_EQ(p.pixels, c.want);
  }
}

// A sink that takes the rows gets each row once, in order, the same levels
// as the whole picture; an interlaced PNG cannot be taken row by row and is
// decoded whole; a picture damaged after some rows still fails.
TEST(PictureDecode, RowsToASinkTable) {
  // Begin keeps the width and whether rows will come in order, and takes the rows only when they
  // do; refusing makes the decoder fill the GrayPicture instead.
  struct Rows : PictureRowSink {
    bool take = true;
    bool inOrderSeen = false;
    uint32_t width = 0, next = 0;
    std::vector<uint8_t> pixels;
    bool Begin(uint32_t w, uint32_t, double, double, bool inOrder) override {
      width = w;
      inOrderSeen = inOrder;
      return take && inOrder;
    }
    void Row(uint32_t y, const uint8_t* gray) override {
      // Each row must be the next one: a repeat, a gap or a row out of order fails.
      EXPECT_EQ(y, next++);
      pixels.insert(pixels.end(), gray, gray + width);
    }
  };
  std::vector<uint8_t> levels;
  for (int i = 0; i < 16 * 8; ++i) levels.push_back(static_cast<uint8_t>(i * 29 % 256));
  std::vector<uint8_t> withAlpha;
  for (uint8_t v : levels) {
    withAlpha.push_back(v);
    // An alpha of 200 is partly see-through, so the sink must get the levels laid on white, as the
    // whole picture does.
    withAlpha.push_back(200);
  }
  JpegLayout jpeg;
  jpeg.width = 16;
  jpeg.height = 8;
  const std::string png = MakePng(Layout(0), levels);
  struct Case {
    const char* name;
    std::string bytes;
    bool inOrder;
  } cases[] = {
      {"png gray", png, true},
      {"png gray + alpha", MakePng(Layout(4), withAlpha), true},
      {"png interlaced", MakePng(Layout(0, 203, 8, true), levels), false},
      {"jpeg", MakeJpeg(jpeg, levels), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrayPicture whole;
    std::string why;
    // The whole picture, decoded without a sink, is what the rows must equal.
    ASSERT_TRUE(Decode(c.bytes, PictureLimits{}, &whole, &why)) << why;
    Rows rows;
    GrayPicture streamed;
    FILE* f = fmemopen(const_cast<char*>(c.bytes.data()), c.bytes.size(), "rb");
    ASSERT_TRUE(f);
    const PictureKind kind = SniffPicture(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    ASSERT_TRUE(DecodePicture(kind, f, PictureLimits{}, &streamed, &why, &rows)) << why;
    std::fclose(f);
    EXPECT_EQ(rows.inOrderSeen, c.inOrder);
    EXPECT_EQ(streamed.width, 16u);
    EXPECT_EQ(streamed.height, 8u);
    // Taken row by row, nothing lands in the picture; refused by the sink, the picture holds it
    // all and the sink got no row.
    if (c.inOrder) {
      EXPECT_TRUE(streamed.pixels.empty());
      EXPECT_EQ(rows.pixels, whole.pixels);
    } else {
      EXPECT_TRUE(rows.pixels.empty());
      EXPECT_EQ(streamed.pixels, whole.pixels);
    }
  }
  Rows rows;
  // 20 bytes cut from a PNG reach past its 12-byte end chunk into the chunk before it.
  const std::string damaged = Cut(png, png.size() - 20);
  FILE* f = fmemopen(const_cast<char*>(damaged.data()), damaged.size(), "rb");
  ASSERT_TRUE(f);
  GrayPicture p;
  std::string why;
  // Some rows may reach the sink before the damage is found; the decode must fail all the same.
  EXPECT_FALSE(DecodePicture(PictureKind::kPng, f, PictureLimits{}, &p, &why, &rows));
  std::fclose(f);
  EXPECT_NE(why.find("damaged"), std::string::npos) << why;
}

TEST(PictureDecode, RefusedPicturesTable) {
  JpegLayout big;
  big.width = 64;
  big.height = 64;
  big.components = 3;
  big.progressive = true;
  // A flat gray 64 x 64 colour picture, made progressive; the cases below build on it.
  const std::string progressive = MakeJpeg(big, std::vector<uint8_t>(64 * 64 * 3, 128));
  JpegLayout gray = big;
  gray.components = 1;
  gray.progressive = false;
  // Busy content, so that the picture's data is most of the file.
  std::vector<uint8_t> busy(64 * 64);
  // i * 37 % 251 varies from pixel to pixel, which compresses poorly.
  for (size_t i = 0; i < busy.size(); ++i) busy[i] = static_cast<uint8_t>(i * 37 % 251);
  const std::string baseline = MakeJpeg(gray, busy);
  const std::string png = MakePng(Layout(0), Halves(1));
  // Tighter limits than the defaults, so each refusal below is reached with small files.
  PictureLimits small;
  small.maxPixels = 100000;
  small.maxDecoderBytes = 1 << 20;
  small.maxScans = 4;
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // a part of the reason given
  } cases[] = {
      {"png cut in its data", Cut(png, png.size() - 20), "damaged"},
      {"png without its end", Cut(png, png.size() - 12), "damaged"},
      {"png claims 100000 wide", MakePng([] {
         PngLayout s;
         // 100000 pixels is within the pixel bound of 100000, so this is refused as a PNG that
         // cannot be used, not for its pixel count.
         s.width = 100000;
         s.height = 1;
         return s;
       }(), std::vector<uint8_t>(100000, 0)), "not a usable PNG"},
      {"png over the pixel bound", MakePng([] {
         PngLayout s;
         // 1000 x 1000 is a million pixels, ten times the bound.
         s.width = 1000;
         s.height = 1000;
         return s;
       }(), std::vector<uint8_t>(1000000, 0)), "pixels"},
      {"png bad signature", "\x89PNX" + png.substr(4), "neither"},
      {"png zero width", [&] {
         std::string s = png;
         // Bytes 16 to 19 are the width in the header chunk, after the 8-byte signature and the
         // chunk's length and type.
         s[16] = s[17] = s[18] = s[19] = 0;
         return s;
       }(), "not a usable PNG"},
      {"png bad checksum", [&] {
         std::string s = png;
         // Flipping bits in the chunk before the end breaks its checksum.
         s[s.size() - 20] ^= 0x55;
         return s;
       }(), "damaged"},
      {"jpeg cut short", Cut(baseline, baseline.size() / 2), "damaged"},
      {"jpeg cut in its header", Cut(baseline, 40), "not a usable JPEG"},
      {"jpeg claims 20000 a side", JpegClaiming(baseline, 20000, 20000), "pixels"},
      {"progressive jpeg needs more decoder memory", JpegClaiming(progressive, 300, 300), "cannot be decoded"},
      {"progressive jpeg of too many scans", [&] {
         JpegLayout s = big;
         s.components = 1;
         // One component only, so memory stays small and the refusal comes from the limit of 4
         // scans.
         return MakeJpeg(s, std::vector<uint8_t>(64 * 64, 128));
       }(), "scans"},
      {"empty", "", "neither"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrayPicture p;
    std::string why;
    EXPECT_FALSE(Decode(c.bytes, small, &p, &why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    // A refused picture leaves no pixels behind.
    EXPECT_TRUE(p.pixels.empty());
  }
}

}  // namespace

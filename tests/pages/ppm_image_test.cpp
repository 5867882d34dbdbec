// The rasteriser's PPM output read as untrusted bytes: the header cases a
// damaged or foreign file brings, and the stream read into page rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pages/ppm_image.h"

namespace {

// Three pixels: red, green, blue.
const std::string kRgb = std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff", 9);
const std::string kBgr = std::string("\x00\x00\xff\x00\xff\x00\xff\x00\x00", 9);

struct PpmCase {
  const char* name;
  std::string bytes;
  bool usable;
  int width, height;
  size_t pixelOffset;  // where the pixels start
  std::string after;   // the bytes from the pixel pointer on, once converted
};

TEST(PpmBitmapData, HeaderCases) {
  const PpmCase kCases[] = {
      {"three pixels in a row", "P6\n3 1\n255\n" + kRgb, true, 3, 1, 11, kBgr},
      {"one per row", "P6\n1 3\n255\n" + kRgb, true, 1, 3, 11, kBgr},
      {"comment after the magic", "P6\n# made by hand\n3 1\n255\n" + kRgb, true, 3, 1, 26, kBgr},
      {"comment between fields", "P6 3 # width\n1 255\n" + kRgb, true, 3, 1, 19, kBgr},
      {"blanks and tabs", "P6 3\t1 255 " + kRgb, true, 3, 1, 11, kBgr},
      {"CR LF line ends", "P6\r\n3 1\r\n255\r" + kRgb, true, 3, 1, 13, kBgr},
      // Only the whole pixels present are converted; the odd bytes stay.
      {"short data", "P6\n3 1\n255\n" + kRgb.substr(0, 5), true, 3, 1, 11,
       std::string("\x00\x00\xff\x00\xff", 5)},
      {"oversized data", "P6\n1 1\n255\n" + kRgb, true, 1, 1, 11,
       std::string("\x00\x00\xff", 3) + kRgb.substr(3)},
      {"declared far larger than present", "P6\n2147483647 2147483647\n255\n" + kRgb, true, 2147483647, 2147483647,
       29, kBgr},
      {"header only", "P6\n3 1\n255\n", true, 3, 1, 11, ""},
      {"wrong magic P3", "P3\n3 1\n255\n" + kRgb, false, 0, 0, 0, ""},
      {"gray map P5", "P5\n3 1\n255\n" + kRgb, false, 0, 0, 0, ""},
      {"magic runs into the width", "P63 1\n255\n" + kRgb, false, 0, 0, 0, ""},
      {"width beyond int", "P6\n4294967296 4294967296\n255\n" + kRgb, false, 0, 0, 0, ""},
      {"width of twenty digits", "P6\n99999999999999999999 1\n255\n" + kRgb, false, 0, 0, 0, ""},
      {"maximum value 65535", "P6\n3 1\n65535\n" + kRgb + kRgb, false, 0, 0, 0, ""},
      {"maximum value 15", "P6\n3 1\n15\n" + kRgb, false, 0, 0, 0, ""},
      {"zero width", "P6\n0 1\n255\n" + kRgb, false, 0, 0, 0, ""},
      {"negative height", "P6\n3 -1\n255\n" + kRgb, false, 0, 0, 0, ""},
      {"height missing", "P6\n3\n255\n", false, 0, 0, 0, ""},
      {"ends in the maximum value", "P6\n3 1\n255", false, 0, 0, 0, ""},
      {"comment after the maximum value", "P6\n3 1\n255# x\n" + kRgb, false, 0, 0, 0, ""},
      {"comment never ends", "P6\n# 3 1 255", false, 0, 0, 0, ""},
      {"magic only", "P6", false, 0, 0, 0, ""},
      {"one byte", "P", false, 0, 0, 0, ""},
  };
  for (const PpmCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // An exact-size heap copy, so that the sanitizers see any read past it.
    std::vector<uint8_t> data(c.bytes.begin(), c.bytes.end());
    int w = -7, h = -7;
    uint8_t* pixels = PpmBitmapData(data.data(), data.size(), &w, &h);
    if (!c.usable) {
      EXPECT_EQ(pixels, nullptr);
      EXPECT_EQ(std::string(data.begin(), data.end()), c.bytes) << "an unusable file is left alone";
      continue;
    }
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(static_cast<size_t>(pixels - data.data()), c.pixelOffset);
    EXPECT_EQ(std::string(data.begin() + static_cast<long>(c.pixelOffset), data.end()), c.after);
  }
}

TEST(PpmBitmapData, NoDataIsNoPixels) {
  int w = 0, h = 0;
  uint8_t byte = 'P';
  EXPECT_EQ(PpmBitmapData(nullptr, 10, &w, &h), nullptr);
  EXPECT_EQ(PpmBitmapData(&byte, 0, &w, &h), nullptr);
}

// A PPM of w x h pixels whose red, green and blue bytes count up from
// different starts, so that any misplaced or unswapped byte shows.
std::string Ppm(int w, int h) {
  std::string bytes = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int i = 0; i < w * h; ++i) {
    bytes += static_cast<char>(i * 3);
    bytes += static_cast<char>(100 + i);
    bytes += static_cast<char>(200 - i);
  }
  return bytes;
}

// The blue-green-red rows PpmRowReader should write for Ppm(w, h).
bool RowsHold(const std::vector<uint8_t>& rows, int w, int h, size_t stride) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = y * w + x;
      const uint8_t* p = &rows[y * stride + x * 3];
      if (p[0] != static_cast<uint8_t>(200 - i) || p[1] != static_cast<uint8_t>(100 + i) ||
          p[2] != static_cast<uint8_t>(i * 3))
        return false;
    }
  return true;
}

// However the pipe cuts the stream, the rows come out the same.
TEST(PpmRowReader, AnySplitOfTheStreamGivesTheSameRows) {
  const int w = 5, h = 3;
  const size_t stride = 16;  // 15 bytes of pixels and one of padding
  const std::string bytes = Ppm(w, h);
  for (size_t cut1 = 0; cut1 <= bytes.size(); ++cut1)
    for (size_t cut2 = cut1; cut2 <= bytes.size(); cut2 += 4) {
      SCOPED_TRACE(std::to_string(cut1) + "," + std::to_string(cut2));
      std::vector<uint8_t> rows(stride * h, 0xEE);
      PpmRowReader reader(w, h, rows.data(), stride);
      const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
      ASSERT_TRUE(reader.Feed(b, cut1));
      ASSERT_EQ(reader.complete(), cut1 == bytes.size());
      ASSERT_TRUE(reader.Feed(b + cut1, cut2 - cut1));
      ASSERT_TRUE(reader.Feed(b + cut2, bytes.size() - cut2));
      ASSERT_TRUE(reader.complete());
      ASSERT_TRUE(RowsHold(rows, w, h, stride));
      for (int y = 0; y < h; ++y) ASSERT_EQ(rows[y * stride + 15], 0xEE) << "padding is not written";
    }
}

TEST(PpmRowReader, RefusesAnythingButTheExpectedImage) {
  struct Case {
    const char* name;
    std::string bytes;
    bool fed;      // Feed accepts the bytes
    bool complete;
  };
  const Case kCases[] = {
      {"exact", Ppm(4, 2), true, true},
      {"one byte short", Ppm(4, 2).substr(0, Ppm(4, 2).size() - 1), true, false},
      {"header only", "P6\n4 2\n255\n", true, false},
      {"nothing", "", true, false},
      {"one byte too many", Ppm(4, 2) + "x", false, false},
      {"wider", Ppm(5, 2), false, false},
      {"taller", Ppm(4, 3), false, false},
      {"turned", Ppm(2, 4), false, false},
      {"16-bit samples", "P6\n4 2\n65535\n" + std::string(48, '\0'), false, false},
      {"gray map", "P5\n4 2\n255\n" + std::string(8, '\0'), false, false},
      {"text", "Syntax Error: something\n", false, false},
      {"header that never ends", "P6\n" + std::string(300, ' '), false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> rows(4 * 3 * 2);
    PpmRowReader reader(4, 2, rows.data(), 12);
    EXPECT_EQ(reader.Feed(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.fed);
    EXPECT_EQ(reader.complete(), c.complete);
    EXPECT_EQ(reader.error() == nullptr, c.fed);
    // Once refused, nothing more is taken.
    if (!c.fed) {
      EXPECT_FALSE(reader.Feed(reinterpret_cast<const uint8_t*>("P"), 1));
    }
  }
}

}  // namespace

// The headers the application reads before anything is decoded: PNG
// pictures and the PGM pages of the PDF renderer.
#include <gtest/gtest.h>

#include <string>

#include "app/pdf_input.h"
#include "app/png_input.h"

namespace {

std::string Be32(uint32_t v) {
  std::string s;
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return s;
}

std::string Chunk(const std::string& type, const std::string& data) {
  return Be32(static_cast<uint32_t>(data.size())) + type + data + std::string(4, '\0');
}

std::string Png(uint32_t w, uint32_t h, const std::string& more = "") {
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", Be32(w) + Be32(h) + std::string("\x08\0\0\0\0", 5)) + more;
}

TEST(PngFacts, HeaderTable) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    uint32_t w, h;
    int dpi;
  } cases[] = {
      {"plain", Png(812, 1218), true, 812, 1218, 0},
      {"203 dpi", Png(812, 1218, Chunk("pHYs", Be32(7992) + Be32(7992) + "\x01")), true, 812, 1218, 203},
      {"unit unknown", Png(10, 10, Chunk("pHYs", Be32(7992) + Be32(7992) + std::string(1, '\0'))), true, 10, 10, 0},
      {"pHYs after IDAT", Png(10, 10, Chunk("IDAT", "x") + Chunk("pHYs", Be32(7992) + Be32(7992) + "\x01")), true, 10,
       10, 0},
      {"huge claim", Png(100000, 100000), true, 100000, 100000, 0},
      {"chunk longer than file", Png(10, 10, Be32(0x7fffffff) + "pHYs"), true, 10, 10, 0},
      {"zero width", Png(0, 10), false, 0, 0, 0},
      {"bad signature", "\x89PNX\r\n\x1a\n" + Png(10, 10).substr(8), false, 0, 0, 0},
      {"no IHDR first", std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("pHYs", std::string(13, '\0')), false, 0, 0, 0},
      {"cut short", Png(10, 10).substr(0, 30), false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngFacts f;
    ASSERT_EQ(ReadPngFacts(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &f), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(f.width, c.w);
    EXPECT_EQ(f.height, c.h);
    EXPECT_EQ(f.dpi, c.dpi);
  }
}

TEST(PgmHeader, HeaderTable) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    uint32_t w, h;
    size_t used;
  } cases[] = {
      {"plain", "P5\n812 1218\n255\n", true, 812, 1218, 16},
      {"comment", "P5\n# made by a renderer\n3 2\n255\n", true, 3, 2, 32},
      {"pixels follow", std::string("P5 3 2 255\n\xff\x00", 13), true, 3, 2, 11},
      {"not ended", "P5\n3 2\n255", false, 0, 0, 0},
      {"sixteen bit", "P5\n3 2\n65535\n", false, 0, 0, 0},
      {"colour", "P6\n3 2\n255\n", false, 0, 0, 0},
      {"zero height", "P5\n3 0\n255\n", false, 0, 0, 0},
      {"too wide", "P5\n16385 2\n255\n", false, 0, 0, 0},
      {"overflow", "P5\n99999999999999999999 2\n255\n", false, 0, 0, 0},
      {"letters", "P5\nab 2\n255\n", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t w = 0, h = 0;
    size_t used = 0;
    ASSERT_EQ(ReadPgmHeader(c.text, 16384, &w, &h, &used), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(used, c.used);
  }
}

}  // namespace

// The PGM page headers of the PDF renderer, read before any pixel.
#include <gtest/gtest.h>

#include <string>

#include "app/pdf_input.h"

namespace {

// Each case gives a header and, when accepted, its size and the bytes it used, where pixels begin:
// "P5\n812 1218\n255\n" is 16 bytes; with a comment line it is 3 + 21 + 4 + 4 = 32; in "pixels
// follow" the header stops after the 11 bytes up to the newline, before the pixel bytes.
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
    // 16384 is the widest width allowed, so "too wide" at 16385 is refused. ASSERT, not EXPECT: a
    // wrong verdict ends the test before the sizes are compared.
    ASSERT_EQ(ReadPgmHeader(c.text, 16384, &w, &h, &used), c.ok);
    // A refused header's outputs are not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(used, c.used);
  }
}

}  // namespace

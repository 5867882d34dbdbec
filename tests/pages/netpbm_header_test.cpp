// The PGM page headers of the PDF renderer, read as they stream in, before
// any pixel: the printer application starts a page on kUsable and stops the
// job on anything but kIncomplete.
#include <gtest/gtest.h>

#include <string>

#include "pages/netpbm_header.h"

namespace {

TEST(ReadPgmHeader, HeaderTable) {
  // A bound of 16384 x 16384 pixels, as a side of 16384 dots with the other
  // at most as long.
  constexpr uint64_t kBound = uint64_t{16384} * 16384;
  struct Case {
    const char* name;
    std::string text;
    PpmHeader got;
    uint32_t w, h;
    size_t used;
  } cases[] = {
      {"plain", "P5\n812 1218\n255\n", PpmHeader::kUsable, 812, 1218, 16},
      {"comment", "P5\n# made by a renderer\n3 2\n255\n", PpmHeader::kUsable, 3, 2, 32},
      {"pixels follow", std::string("P5 3 2 255\n\xff\x00", 13), PpmHeader::kUsable, 3, 2, 11},
      {"at the bound", "P5\n16384 16384\n255\n", PpmHeader::kUsable, 16384, 16384, 19},
      {"long and thin within the bound", "P5\n268435456 1\n255\n", PpmHeader::kUsable, 268435456, 1, 19},
      {"one row beyond the bound", "P5\n16384 16385\n255\n", PpmHeader::kTooLarge, 0, 0, 0},
      {"largest sides a header holds", "P5\n2147483647 2147483647\n255\n", PpmHeader::kTooLarge, 0, 0, 0},
      // Any prefix of a usable header may be followed by its rest.
      {"nothing yet", "", PpmHeader::kIncomplete, 0, 0, 0},
      {"magic only", "P5", PpmHeader::kIncomplete, 0, 0, 0},
      {"within the width", "P5\n81", PpmHeader::kIncomplete, 0, 0, 0},
      {"within a comment", "P5\n# made by", PpmHeader::kIncomplete, 0, 0, 0},
      {"not ended", "P5\n3 2\n255", PpmHeader::kIncomplete, 0, 0, 0},
      {"sixteen bit", "P5\n3 2\n65535\n", PpmHeader::kBad, 0, 0, 0},
      {"colour", "P6\n3 2\n255\n", PpmHeader::kBad, 0, 0, 0},
      {"not netpbm at all", "%PDF", PpmHeader::kBad, 0, 0, 0},
      {"zero height", "P5\n3 0\n255\n", PpmHeader::kBad, 0, 0, 0},
      {"overflow", "P5\n99999999999999999999 2\n255\n", PpmHeader::kBad, 0, 0, 0},
      {"letters", "P5\nab 2\n255\n", PpmHeader::kBad, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t w = 7, h = 7;
    size_t used = 7;
    ASSERT_EQ(ReadPgmHeader(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), kBound, &w, &h, &used),
              c.got);
    if (c.got != PpmHeader::kUsable) {
      EXPECT_EQ(w, 7u);
      EXPECT_EQ(used, 7u) << "outputs are set only for a usable header";
      continue;
    }
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(used, c.used);
  }
}

}  // namespace

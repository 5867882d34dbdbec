// Where content lands on the label for each print-scaling, and the dots
// drawn there.
#include "app/page_fit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PlaceOnLabel, ScalingTable) {
  struct Case {
    const char* name;
    double w, h;
    Scaling scaling;
    int64_t x, y;
    uint32_t width, height;
  } cases[] = {
      // A 812 x 406 label.
      {"fits: auto keeps it", 400, 200, Scaling::kAuto, 206, 103, 400, 200},
      {"fits: auto-fit keeps it", 400, 200, Scaling::kAutoFit, 206, 103, 400, 200},
      {"fits: fit enlarges", 400, 200, Scaling::kFit, 0, 0, 812, 406},
      {"too large: auto fits", 1624, 406, Scaling::kAuto, 0, 101, 812, 203},
      {"too large: none cuts", 1624, 406, Scaling::kNone, -406, 0, 1624, 406},
      {"fill covers", 812, 812, Scaling::kFill, 0, -203, 812, 812},
      {"letter page on the label", 1726, 2233, Scaling::kAuto, 249, 0, 314, 406},
      {"one pixel", 1, 1, Scaling::kAuto, 405, 202, 1, 1},
      {"exactly the label", 812, 406, Scaling::kAuto, 0, 0, 812, 406},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Placement p = PlaceOnLabel(c.w, c.h, 812, 406, c.scaling);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
  }
  EXPECT_EQ(LabelDots(10160, 203), 812u);  // 4 in
  EXPECT_EQ(LabelDots(0, 203), 0u);
}

TEST(PlacedPicture, CopiesAtOwnSizeAndAveragesWhenSmaller) {
  // 4 x 2: columns 0 1 2 3 = 0 100 200 255.
  const std::vector<uint8_t> px = {0, 100, 200, 255, 0, 100, 200, 255};
  std::vector<uint8_t> row(6);
  Placement same;
  same.x = 1;
  same.y = 0;
  same.width = 4;
  same.height = 2;
  PlacedPicture copy(px.data(), 4, 2, same, 6);
  copy.Row(1, row.data());
  EXPECT_EQ(row, (std::vector<uint8_t>{255, 0, 100, 200, 255, 255}));
  copy.Row(2, row.data());
  EXPECT_EQ(row, std::vector<uint8_t>(6, 255));

  Placement half = same;
  half.width = 2;
  half.height = 1;
  PlacedPicture shrunk(px.data(), 4, 2, half, 6);
  shrunk.Row(0, row.data());
  EXPECT_EQ(row, (std::vector<uint8_t>{255, 50, 228, 255, 255, 255}));

  Placement over;
  over.x = -2;
  over.y = 0;
  over.width = 8;
  over.height = 4;
  PlacedPicture cut(px.data(), 4, 2, over, 6);
  cut.Row(3, row.data());
  EXPECT_EQ(row, (std::vector<uint8_t>{100, 100, 200, 200, 255, 255}));
}

}  // namespace

// What each driver offers: the label sizes its printers' print head is wide
// enough for, every common size among them, and custom sizes up to the
// head's width.
#include "app/label_drivers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/label_options.h"
#include "app/page_fit.h"

namespace {

// Each row names a driver, its resolution, the print head's width in dots and the size picked by
// default.
TEST(LabelDrivers, OfferWhatTheirPrintHeadPrints) {
  struct Case {
    const char* driver;
    int dpi;
    uint32_t headDots;
    const char* defaultSize;
  } const cases[] = {
      {"kyvzpl_203", 203, 832, "oe_4x6-label_4x6in"},      {"kyvzpl_300", 300, 1248, "oe_4x6-label_4x6in"},
      {"kyvzpl_600", 600, 2400, "oe_4x6-label_4x6in"},     {"kyvzpl_203_2in", 203, 448, "oe_2x1-label_2x1in"},
      {"kyvzpl_203_6in", 203, 1344, "oe_4x6-label_4x6in"}, {"kyvzpl_300_6in", 300, 1984, "oe_4x6-label_4x6in"},
  };
  // The table must hold one row per driver, so a driver added without a row fails here.
  ASSERT_EQ(sizeof cases / sizeof cases[0], static_cast<size_t>(kLabelDriverCount));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    pappl_pr_driver_data_t data;
    // Zeroed so that any field the setup leaves alone reads 0.
    std::memset(&data, 0, sizeof data);
    ipp_t* attrs = nullptr;
    // The calls that need a printer or system get null; the attributes handed back are freed at
    // once, since only the driver data is checked.
    ASSERT_TRUE(LabelDriverSetup(nullptr, c.driver, nullptr, nullptr, &data, &attrs, nullptr));
    ippDelete(attrs);
    EXPECT_EQ(HeadWidthDots(c.driver), c.headDots);
    EXPECT_EQ(data.x_default, c.dpi);
    EXPECT_STREQ(data.media_default.size_name, c.defaultSize);
    std::vector<std::string> offered;
    for (int i = 0; i < data.num_media; ++i) {
      pwg_media_t* pwg = pwgMediaForPWG(data.media[i]);
      ASSERT_TRUE(pwg) << data.media[i];
      offered.push_back(data.media[i]);
      // A "roll_min_" entry is the smallest custom size, not a label, and is left out of the head
      // check.
      if (std::strncmp(data.media[i], "roll_min_", 9) == 0) continue;
      EXPECT_LE(LabelDots(pwg->width, c.dpi), c.headDots) << data.media[i];
      EXPECT_TRUE(LabelFitsHead(c.driver, pwg->width)) << data.media[i];
    }
    // A common size is offered exactly when its width in dots fits the head: a 4 in label is 812
    // dots at 203 dpi, so kyvzpl_203 (832 dots) offers it and kyvzpl_203_2in (448 dots) does not.
    for (int i = 0; i < kLabelMediaCount; ++i) {
      pwg_media_t* pwg = pwgMediaForPWG(kLabelMedia[i]);
      ASSERT_TRUE(pwg) << kLabelMedia[i];
      const bool fits = LabelDots(pwg->width, c.dpi) <= c.headDots;
      EXPECT_EQ(std::find(offered.begin(), offered.end(), kLabelMedia[i]) != offered.end(), fits) << kLabelMedia[i];
    }
    // Custom sizes reach within a dot or two of the head's width.
    const std::string& rollMax = offered.back();
    // The last size offered must be the largest custom size.
    ASSERT_EQ(rollMax.compare(0, 9, "roll_max_"), 0);
    // The + 2 lets that size fall up to two dots short of the head, as rounding the width to PWG
    // units loses a little.
    EXPECT_GE(LabelDots(pwgMediaForPWG(rollMax.c_str())->width, c.dpi) + 2, c.headDots);
  }
  // PWG widths are in hundredths of a millimetre, so 6 * 2540 is 6 in: 1218 dots at 203 dpi, too
  // wide for 832 dots, within 1344.
  EXPECT_FALSE(LabelFitsHead("kyvzpl_203", 6 * 2540));
  EXPECT_TRUE(LabelFitsHead("kyvzpl_203_6in", 6 * 2540));
  // A driver not in the table fits nothing and has no head width.
  EXPECT_FALSE(LabelFitsHead("another", 2540));
  EXPECT_EQ(HeadWidthDots("another"), 0u);
}

}  // namespace

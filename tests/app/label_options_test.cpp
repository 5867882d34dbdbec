// IPP attributes to the PPD's choices: the application's defaults give the
// PPD's defaults, and each attribute lands on its option.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/label_options.h"
#include "settings/option_choices.h"

namespace {

pappl_pr_options_t DefaultOptions() {
  pappl_pr_options_t o;
  std::memset(&o, 0, sizeof o);
  o.copies = 1;
  o.print_quality = IPP_QUALITY_NORMAL;
  o.darkness_configured = 50;
  std::strcpy(o.media.type, "direct-thermal");
  return o;
}

tagOEMCFG RecordOf(const LabelJobChoices& c, int dpi) {
  tagOEMCFG cfg;
  FillOemCfgFromChoices(
      &cfg,
      [&](const char* k) -> const char* {
        auto it = c.choices.find(k);
        return it == c.choices.end() ? nullptr : it->second.c_str();
      },
      dpi, c.mediaType.c_str());
  return cfg;
}

// A job that asks for nothing prints as a PPD queue with every option at its
// default: the whole options record is the same.
TEST(LabelOptions, DefaultsGiveThePpdDefaults) {
  const pappl_pr_options_t o = DefaultOptions();
  const LabelJobChoices c = ChoicesForJob(o, 0, false, nullptr);
  for (const auto& choice : c.choices) {
    const char* ppd = PpdDefaultChoice(choice.first.c_str());
    ASSERT_TRUE(ppd) << choice.first;
    EXPECT_EQ(choice.second, ppd) << choice.first;
  }
  const tagOEMCFG fromApp = RecordOf(c, 203);
  tagOEMCFG fromPpd;
  FillOemCfgFromChoices(&fromPpd, nullptr, 203, "Direct");
  EXPECT_EQ(std::memcmp(&fromApp, &fromPpd, sizeof fromApp), 0);
  EXPECT_EQ(c.copies, 1);
}

TEST(LabelOptions, AttributesLandOnTheirOptions) {
  struct Case {
    const char* name;
    void (*set)(pappl_pr_options_t&);
    std::vector<std::pair<const char*, const char*>> vendor;
    pappl_label_mode_t mode;
    bool darkness;
    std::vector<std::pair<const char*, const char*>> want;  // keyword, choice
  };
  const Case cases[] = {
      {"high quality", [](pappl_pr_options_t& o) { o.print_quality = IPP_QUALITY_HIGH; }, {}, 0, false,
       {{"Halftone", "Automatic"}}},
      {"draft quality", [](pappl_pr_options_t& o) { o.print_quality = IPP_QUALITY_DRAFT; }, {}, 0, false,
       {{"Halftone", "1"}}},
      {"named halftone wins", [](pappl_pr_options_t& o) { o.print_quality = IPP_QUALITY_HIGH; },
       {{"halftone-method", "ordered-4x4"}}, 0, false, {{"Halftone", "10"}}},
      {"cut rhythm", nullptr, {{"cut-rhythm", "every-n-labels"}, {"cut-interval", "4"}}, 0, false,
       {{"CutMethod", "3"}, {"Interval", "4"}}},
      {"interval clamped", nullptr, {{"cut-interval", "99"}}, 0, false, {{"Interval", "20"}}},
      {"not a number", nullptr, {{"cut-interval", "4x"}, {"line-dashing-min-length", ""}}, 0, false,
       {{"Interval", "1"}, {"MinLength", "10"}}},
      {"unknown keyword", nullptr, {{"cut-rhythm", "sometimes"}}, 0, false, {{"CutMethod", "0"}}},
      {"dashing", nullptr,
       {{"line-dashing", "on"}, {"line-dashing-min-length", "25"}, {"line-dashing-dash", "3"}, {"line-dashing-gap", "2"}},
       0, false, {{"IsToDashed", "1"}, {"MinLength", "25"}, {"IntervalBlack", "3"}, {"IntervalWhite", "2"}}},
      {"offsets", nullptr, {{"horizontal-offset", "-5"}, {"vertical-offset", "7"}}, 0, false,
       {{"HorizontalOffset", "1"}, {"HorizontalOffsetValue", "5"}, {"VerticalOffset", "0"}, {"VerticalOffsetValue", "7"}}},
      {"offset clamped", nullptr, {{"horizontal-offset", "-500"}}, 0, false,
       {{"HorizontalOffset", "1"}, {"HorizontalOffsetValue", "20"}}},
      {"mirror and rotation", nullptr, {{"mirror-image", "on"}, {"image-rotation", "rotate-90"}}, 0, false,
       {{"Mirror", "1"}, {"Rotation", "3"}}},
      {"label ends", nullptr, {{"label-start-extra", "3"}, {"label-end-extra", "4"}}, 0, false,
       {{"StartOffsetValue", "3"}, {"EndOffsetValue", "4"}}},
      {"darkness as configured", nullptr, {}, 0, true, {{"Density", "15"}}},
      {"darkness raised", [](pappl_pr_options_t& o) { o.print_darkness = 100; }, {}, 0, true, {{"Density", "30"}}},
      {"darkness lowered", [](pappl_pr_options_t& o) { o.print_darkness = -30; }, {}, 0, true, {{"Density", "6"}}},
      {"speed", [](pappl_pr_options_t& o) { o.print_speed = 6 * 2540; }, {}, 0, false, {{"zePrintRate", "6"}}},
      {"speed beyond", [](pappl_pr_options_t& o) { o.print_speed = 100 * 2540; }, {}, 0, false,
       {{"zePrintRate", "14"}}},
      {"tracking gap", [](pappl_pr_options_t& o) { o.media.tracking = PAPPL_MEDIA_TRACKING_GAP; }, {}, 0, false,
       {{"zeMediaTracking", "Interval"}}},
      {"tracking mark", [](pappl_pr_options_t& o) { o.media.tracking = PAPPL_MEDIA_TRACKING_MARK; }, {}, 0, false,
       {{"zeMediaTracking", "Mark"}}},
      {"cutter", nullptr, {}, PAPPL_LABEL_MODE_CUTTER, false, {{"FeedModel", "3"}}},
      {"peel", nullptr, {}, PAPPL_LABEL_MODE_PEEL_OFF, false, {{"FeedModel", "1"}}},
      {"rewind", nullptr, {}, PAPPL_LABEL_MODE_REWIND, false, {{"FeedModel", "6"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pappl_pr_options_t o = DefaultOptions();
    if (c.set) c.set(o);
    std::vector<cups_option_t> vendor;
    for (const auto& v : c.vendor)
      vendor.push_back({const_cast<char*>(v.first), const_cast<char*>(v.second)});
    o.num_vendor = static_cast<int>(vendor.size());
    o.vendor = vendor.data();
    const LabelJobChoices got = ChoicesForJob(o, c.mode, c.darkness, nullptr);
    for (const auto& w : c.want) {
      auto it = got.choices.find(w.first);
      ASSERT_NE(it, got.choices.end()) << w.first;
      EXPECT_EQ(it->second, w.second) << w.first;
    }
  }
}

TEST(LabelOptions, PrintMethodAndCopies) {
  pappl_pr_options_t o = DefaultOptions();
  std::strcpy(o.media.type, "thermal-transfer");
  o.copies = 70000;
  const LabelJobChoices c = ChoicesForJob(o, 0, false, nullptr);
  EXPECT_EQ(c.mediaType, "Thermal");
  EXPECT_EQ(c.copies, 32767);  // the record's copies are 16 bits
  std::strcpy(o.media.type, "labels");
  EXPECT_EQ(ChoicesForJob(o, 0, false, nullptr).mediaType, "Direct");
}

// A value the job does not carry comes from the printer's default; one it
// carries wins.
TEST(LabelOptions, PrinterDefaultsStandInForMissingValues) {
  ipp_t* defaults = ippNew();
  ippAddString(defaults, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "cut-rhythm-default", nullptr, "every-page");
  ippAddInteger(defaults, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "cut-interval-default", 5);
  pappl_pr_options_t o = DefaultOptions();
  LabelJobChoices c = ChoicesForJob(o, 0, false, defaults);
  EXPECT_EQ(c.choices["CutMethod"], "2");
  EXPECT_EQ(c.choices["Interval"], "5");
  cups_option_t own{const_cast<char*>("cut-rhythm"), const_cast<char*>("every-label")};
  o.num_vendor = 1;
  o.vendor = &own;
  c = ChoicesForJob(o, 0, false, defaults);
  EXPECT_EQ(c.choices["CutMethod"], "1");
  ippDelete(defaults);
}

}  // namespace

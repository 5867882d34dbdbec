// IPP attributes to the values of the PPD's options: the application's
// defaults give the PPD's defaults, and each attribute lands on its option.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/label_options.h"
#include "settings/option_values.h"

namespace {

// The options of a job that asks for nothing: one copy, normal quality, the printer's darkness at
// 50 and direct-thermal media; every other field is zero.
pappl_pr_options_t DefaultOptions() {
  pappl_pr_options_t o;
  std::memset(&o, 0, sizeof o);
  o.copies = 1;
  o.print_quality = IPP_QUALITY_NORMAL;
  o.darkness_configured = 50;
  std::strcpy(o.media.type, "direct-thermal");
  return o;
}

// The options record the driver would build from these values at this resolution and with this
// print method.
tagOEMCFG RecordOf(const LabelJobChoices& c, int dpi) {
  tagOEMCFG cfg;
  InitalizeOemCfgFromValues(&cfg, c.values, dpi, c.mediaType.c_str());
  return cfg;
}

// A job that asks for nothing prints as a PPD queue with every option at its
// default, but for the darkness set for the printer, which every job sends:
// the whole options record is the same. Neither the print method nor the
// stored settings are touched.
TEST(LabelOptions, DefaultsGiveThePpdDefaults) {
  pappl_pr_options_t o = DefaultOptions();
  // "auto" names no print method, so the record's paper type is left unset.
  std::strcpy(o.media.type, "auto");
  const LabelJobChoices c = ChoicesForJob(o, 0, nullptr);
  for (const auto& v : c.values.values()) {
    // Density alone does not come from the PPD default: the configured darkness 50 maps to 15 on
    // its 0 to 30 scale.
    if (v.first == "Density") continue;
    const OptionValue ppd = DefaultOptionValue(v.first.c_str());
    // Every value the application sets must have a numeric PPD default to compare against.
    ASSERT_EQ(ppd.kind, OptionValue::Kind::kNumber) << v.first;
    EXPECT_EQ(v.second, ppd.number) << v.first;
  }
  EXPECT_EQ(c.values.values().at("Density"), 15);
  // Built from the job's choices, then from darkness alone with no print method; byte-for-byte
  // equal records show that no other field moved.
  const tagOEMCFG fromApp = RecordOf(c, 203);
  OptionValues darkness;
  darkness.Set("Density", 15);
  tagOEMCFG fromPpd;
  InitalizeOemCfgFromValues(&fromPpd, darkness, 203, "");
  EXPECT_EQ(std::memcmp(&fromApp, &fromPpd, sizeof fromApp), 0);
  // Zero here means the print method stored on the printer stays as it is.
  EXPECT_EQ(fromApp.sPaperType, 0);
  EXPECT_EQ(c.copies, 1);
  EXPECT_FALSE(c.saveSettings);
}

TEST(LabelOptions, AttributesLandOnTheirOptions) {
  struct Case {
    const char* name;
    // Null when the case needs nothing but the defaults.
    void (*set)(pappl_pr_options_t&);
    std::vector<std::pair<const char*, const char*>> vendor;
    pappl_label_mode_t mode;
    std::vector<std::pair<const char*, double>> want;  // keyword, value
  };
  // Only the keywords listed under want are checked. Worked values: an interval of 99 is clamped
  // to 20; "4x" and an empty length are not numbers and keep their defaults, 1 and 10; an offset
  // of -5 becomes direction 1 with value 5, and -500 is clamped to 20; darkness is the configured
  // value plus the job's change, held to 0..100 and scaled to 30, so 50 + 100 gives 30 and 50 - 30
  // gives 6; speed 6 * 2540 gives rate 6 and 100 * 2540 stops at 14.
  const Case cases[] = {
      {"high quality", [](pappl_pr_options_t& o) { o.print_quality = IPP_QUALITY_HIGH; }, {}, 0,
       {{"Halftone", kAutomaticHalftone}}},
      {"draft quality", [](pappl_pr_options_t& o) { o.print_quality = IPP_QUALITY_DRAFT; }, {}, 0,
       {{"Halftone", 1}}},
      {"named halftone wins", [](pappl_pr_options_t& o) { o.print_quality = IPP_QUALITY_HIGH; },
       {{"halftone-method", "ordered-4x4"}}, 0, {{"Halftone", 10}}},
      {"cut rhythm", nullptr, {{"cut-rhythm", "every-n-labels"}, {"cut-interval", "4"}}, 0,
       {{"CutMethod", 3}, {"Interval", 4}}},
      {"interval clamped", nullptr, {{"cut-interval", "99"}}, 0, {{"Interval", 20}}},
      {"not a number", nullptr, {{"cut-interval", "4x"}, {"line-dashing-min-length", ""}}, 0,
       {{"Interval", 1}, {"MinLength", 10}}},
      {"unknown keyword", nullptr, {{"cut-rhythm", "sometimes"}}, 0, {{"CutMethod", 0}}},
      {"dashing", nullptr,
       {{"line-dashing", "on"}, {"line-dashing-min-length", "25"}, {"line-dashing-dash", "3"}, {"line-dashing-gap", "2"}},
       0, {{"IsToDashed", 1}, {"MinLength", 25}, {"IntervalBlack", 3}, {"IntervalWhite", 2}}},
      {"offsets", nullptr, {{"horizontal-offset", "-5"}, {"vertical-offset", "7"}}, 0,
       {{"HorizontalOffset", 1}, {"HorizontalOffsetValue", 5}, {"VerticalOffset", 0}, {"VerticalOffsetValue", 7}}},
      {"offset clamped", nullptr, {{"horizontal-offset", "-500"}}, 0,
       {{"HorizontalOffset", 1}, {"HorizontalOffsetValue", 20}}},
      {"mirror and rotation", nullptr, {{"mirror-image", "on"}, {"image-rotation", "rotate-90"}}, 0,
       {{"Mirror", 1}, {"Rotation", 3}}},
      {"label ends", nullptr, {{"label-start-extra", "3"}, {"label-end-extra", "4"}}, 0,
       {{"StartOffsetValue", 3}, {"EndOffsetValue", 4}}},
      {"darkness as configured", nullptr, {}, 0, {{"Density", 15}}},
      {"darkness configured", [](pappl_pr_options_t& o) { o.darkness_configured = 80; }, {}, 0, {{"Density", 24}}},
      {"darkness raised", [](pappl_pr_options_t& o) { o.print_darkness = 100; }, {}, 0, {{"Density", 30}}},
      {"darkness lowered", [](pappl_pr_options_t& o) { o.print_darkness = -30; }, {}, 0, {{"Density", 6}}},
      {"darkness lightest", [](pappl_pr_options_t& o) { o.darkness_configured = 0; }, {}, 0, {{"Density", 0}}},
      {"speed", [](pappl_pr_options_t& o) { o.print_speed = 6 * 2540; }, {}, 0, {{"zePrintRate", 6}}},
      {"speed beyond", [](pappl_pr_options_t& o) { o.print_speed = 100 * 2540; }, {}, 0,
       {{"zePrintRate", 14}}},
      {"tracking gap", [](pappl_pr_options_t& o) { o.media.tracking = PAPPL_MEDIA_TRACKING_GAP; }, {}, 0,
       {{"zeMediaTracking", 1}}},
      {"tracking mark", [](pappl_pr_options_t& o) { o.media.tracking = PAPPL_MEDIA_TRACKING_MARK; }, {}, 0,
       {{"zeMediaTracking", 2}}},
      {"cutter", nullptr, {}, PAPPL_LABEL_MODE_CUTTER, {{"FeedModel", 3}}},
      {"peel", nullptr, {}, PAPPL_LABEL_MODE_PEEL_OFF, {{"FeedModel", 1}}},
      {"rewind", nullptr, {}, PAPPL_LABEL_MODE_REWIND, {{"FeedModel", 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh defaults each time, so no case's settings carry into the next.
    pappl_pr_options_t o = DefaultOptions();
    if (c.set) c.set(o);
    std::vector<cups_option_t> vendor;
    for (const auto& v : c.vendor)
      vendor.push_back({const_cast<char*>(v.first), const_cast<char*>(v.second)});
    o.num_vendor = static_cast<int>(vendor.size());
    // The vector lives until the end of the loop body, past the ChoicesForJob call that reads it.
    o.vendor = vendor.data();
    // Mode 0 stands for no label mode; only the feed cases pass one.
    const LabelJobChoices got = ChoicesForJob(o, c.mode, nullptr);
    for (const auto& w : c.want) {
      auto it = got.values.values().find(w.first);
      // ASSERT, because a missing keyword would make the iterator unusable on the next line.
      ASSERT_NE(it, got.values.values().end()) << w.first;
      EXPECT_EQ(it->second, w.second) << w.first;
    }
  }
}

TEST(LabelOptions, PrintMethodAndCopies) {
  pappl_pr_options_t o = DefaultOptions();
  std::strcpy(o.media.type, "thermal-transfer");
  // 70000 does not fit in 16 bits and is held to 32767.
  o.copies = 70000;
  const LabelJobChoices c = ChoicesForJob(o, 0, nullptr);
  EXPECT_EQ(c.mediaType, "Thermal");
  EXPECT_EQ(c.copies, 32767);  // the record's copies are 16 bits
  std::strcpy(o.media.type, "direct-thermal");
  EXPECT_EQ(ChoicesForJob(o, 0, nullptr).mediaType, "Direct");
  // Any other type leaves the print method as set on the printer.
  for (const char* other : {"auto", "", "labels"}) {
    std::strcpy(o.media.type, other);
    EXPECT_EQ(ChoicesForJob(o, 0, nullptr).mediaType, "") << other;
  }
}

// The printer's stored settings are rewritten only when the job or the
// printer's default asks for it.
TEST(LabelOptions, SettingsAreSavedOnlyWhenAsked) {
  // The printer's default asks for the settings to be saved.
  ipp_t* on = ippNew();
  ippAddString(on, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "save-printer-settings-default", nullptr, "on");
  pappl_pr_options_t o = DefaultOptions();
  // With no printer defaults and nothing in the job, nothing is saved.
  EXPECT_FALSE(ChoicesForJob(o, 0, nullptr).saveSettings);
  EXPECT_TRUE(ChoicesForJob(o, 0, on).saveSettings);
  cups_option_t off{const_cast<char*>("save-printer-settings"), const_cast<char*>("off")};
  o.num_vendor = 1;
  o.vendor = &off;
  // The job's own "off" overrides the printer's "on".
  EXPECT_FALSE(ChoicesForJob(o, 0, on).saveSettings);
  ippDelete(on);
}

// A value the job does not carry comes from the printer's default; one it
// carries wins.
TEST(LabelOptions, PrinterDefaultsStandInForMissingValues) {
  ipp_t* defaults = ippNew();
  // "every-page" maps to cut method 2 and the interval default 5 to Interval 5.
  ippAddString(defaults, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "cut-rhythm-default", nullptr, "every-page");
  ippAddInteger(defaults, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "cut-interval-default", 5);
  pappl_pr_options_t o = DefaultOptions();
  LabelJobChoices c = ChoicesForJob(o, 0, defaults);
  EXPECT_EQ(c.values.values().at("CutMethod"), 2);
  EXPECT_EQ(c.values.values().at("Interval"), 5);
  // The job's "every-label" replaces the printer's choice, giving cut method 1.
  cups_option_t own{const_cast<char*>("cut-rhythm"), const_cast<char*>("every-label")};
  o.num_vendor = 1;
  o.vendor = &own;
  c = ChoicesForJob(o, 0, defaults);
  EXPECT_EQ(c.values.values().at("CutMethod"), 1);
  ippDelete(defaults);
}

}  // namespace

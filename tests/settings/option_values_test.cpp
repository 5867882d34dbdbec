// The printer application fills the options record from values it sets; the
// filter from the PPD's choices. Every choice of every option of the printer
// descriptions, given as its value, must give the same record both ways.
#include <gtest/gtest.h>

#include <cups/ppd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/initalize_oem_cfg.h"
#include "settings/option_values.h"

namespace {

std::string PpdFile(int dpi) { return std::string(KYV_PPD_DIR_DEFAULT) + "/kyvz" + std::to_string(dpi) + ".ppd"; }

struct OpenPpd {
  explicit OpenPpd(const std::string& path) : ppd(ppdOpenFile(path.c_str())) { setenv("PPD", path.c_str(), 1); }
  ~OpenPpd() {
    ppdClose(ppd);
    unsetenv("PPD");
  }
  ppd_file_t* ppd;
};

cups_page_header2_t HeaderWithMedia(const char* mediaType) {
  cups_page_header2_t h;
  std::memset(&h, 0, sizeof h);
  std::strncpy(h.MediaType, mediaType, sizeof h.MediaType - 1);
  return h;
}

// What a choice of the printer descriptions means as a value: speeds and
// media tracking are chosen by name, the halftone by its code, everything
// else by its number. Unset for the printer's own tracking.
OptionValue ValueOfChoice(const ppd_option_t& option, const ppd_choice_t& choice) {
  const std::string keyword = option.keyword, name = choice.choice;
  if (keyword == "zePrintRate" || keyword == "zeBackfeedRate")
    return OptionValue::Number(name == "Default" ? -1 : std::strtod(name.c_str(), nullptr));
  if (keyword == "zeMediaTracking") {
    const char* kinds[] = {"Interval", "Mark", "Continuous"};
    for (int i = 0; i < 3; ++i)
      if (name == kinds[i]) return OptionValue::Number(i + 1);
    return {};
  }
  return OptionValue::Number(std::strtod(choice.code, nullptr));
}

// Both records differ where a field differs; padding is zero in both.
void ExpectSameRecord(const tagOEMCFG& fromPpd, const tagOEMCFG& fromChoices, const std::string& what) {
  EXPECT_EQ(std::memcmp(&fromPpd, &fromChoices, sizeof fromPpd), 0) << what;
}

TEST(OptionValues, EveryChoiceGivesTheRecordThePpdGives) {
  for (int dpi : {203, 600}) {
    OpenPpd p(PpdFile(dpi));
    ASSERT_TRUE(p.ppd) << PpdFile(dpi);
    const cups_page_header2_t header = HeaderWithMedia("Direct");
    int checked = 0;
    for (int g = 0; g < p.ppd->num_groups; ++g) {
      const ppd_group_t& group = p.ppd->groups[g];
      for (int o = 0; o < group.num_options; ++o) {
        const ppd_option_t& option = group.options[o];
        if (DefaultOptionValue(option.keyword).kind == OptionValue::Kind::kNoValue) continue;
        for (int c = 0; c < option.num_choices; ++c) {
          const char* choice = option.choices[c].choice;
          ppdMarkDefaults(p.ppd);
          ppdMarkOption(p.ppd, option.keyword, choice);
          tagOEMCFG a, b;
          InitalizeOemCfg(&a, p.ppd, &header);
          const std::string keyword = option.keyword;
          OptionValues values;
          const OptionValue v = ValueOfChoice(option, option.choices[c]);
          if (v.kind == OptionValue::Kind::kNumber) values.Set(keyword, v.number);
          InitalizeOemCfgFromValues(&b, values, dpi, "Direct");
          ExpectSameRecord(a, b, keyword + "=" + choice + " at " + std::to_string(dpi));
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 300);
  }
}

// Every option the application fills has the PPD's default as its default,
// and every user option of the PPD is one it fills.
TEST(OptionValues, DefaultsAreThePpdDefaults) {
  OpenPpd p(PpdFile(203));
  ASSERT_TRUE(p.ppd);
  for (int g = 0; g < p.ppd->num_groups; ++g) {
    const ppd_group_t& group = p.ppd->groups[g];
    for (int o = 0; o < group.num_options; ++o) {
      const ppd_option_t& option = group.options[o];
      const std::string keyword = option.keyword;
      if (keyword == "PageSize" || keyword == "PageRegion" || keyword == "MediaType" || keyword == "Resolution" ||
          keyword == "ColorModel" || keyword == "InputSlot")
        continue;
      const OptionValue def = DefaultOptionValue(option.keyword);
      ASSERT_NE(def.kind, OptionValue::Kind::kNoValue) << keyword << " has no row";
      const ppd_choice_t* choice = ppdFindChoice(const_cast<ppd_option_t*>(&option), option.defchoice);
      ASSERT_TRUE(choice) << keyword;
      const OptionValue want = ValueOfChoice(option, *choice);
      EXPECT_EQ(def.kind, want.kind) << keyword;
      EXPECT_EQ(def.number, want.number) << keyword;
    }
  }
  EXPECT_EQ(DefaultOptionValue("NoSuchOption").kind, OptionValue::Kind::kNoValue);
}

TEST(OptionValues, MediaTypeSetsThePrintMethodAsThePageHeaderDoes) {
  OpenPpd p(PpdFile(300));
  ASSERT_TRUE(p.ppd);
  for (const char* media : {"Direct", "Thermal", "Other", ""}) {
    SCOPED_TRACE(media);
    ppdMarkDefaults(p.ppd);
    const cups_page_header2_t header = HeaderWithMedia(media);
    tagOEMCFG a, b;
    InitalizeOemCfg(&a, p.ppd, &header);
    InitalizeOemCfgFromValues(&b, OptionValues(), 300, media);
    ExpectSameRecord(a, b, media);
  }
}

}  // namespace

// Option access and the option table against small PPDs written per case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ppd_fixture.h"
#include "settings/initalize_oem_cfg.h"
#include "settings/option_access.h"

namespace {

using kyv::test::OpenPpd;
using kyv::test::PpdChoice;
using kyv::test::PpdOption;
using kyv::test::PpdText;

// One option whose default and only choice is named "c" and carries the given code, which is
// enough for options read by their code.
PpdOption Opt(const std::string& keyword, const std::string& code) { return {keyword, "c", {{"c", code}}}; }

// Writes a PPD with the given options, opens it and points the PPD variable at the same file, then
// runs the table pass with an empty page header. The record is first filled with 0x5A bytes, so a
// field the pass does not write reads back as that pattern instead of an expected value.
tagOEMCFG Settings(const std::vector<PpdOption>& options) {
  OpenPpd ppd(PpdText(options));
  EXPECT_NE(ppd.get(), nullptr);
  setenv("PPD", ppd.path().c_str(), 1);
  cups_page_header2_t header{};
  tagOEMCFG cfg;
  std::memset(&cfg, 0x5A, sizeof cfg);  // the pass must clear what it does not set
  InitalizeOemCfg(&cfg, ppd.get(), &header);
  return cfg;
}

// The marked choice's code is read as text, as a whole number and as a float: "10.5" gives 10 and
// 10.5, and a word or an empty code gives 0. A missing option, a null keyword or a null PPD gives
// -1.
TEST(OptionAccess, MarkedDefaultAndMissing) {
  OpenPpd ppd(PpdText({{"Speed", "4", {{"2", "2"}, {"4", "4"}, {"Half", "10.5"}, {"Word", "abc"}, {"Empty", ""}}}}));
  ASSERT_NE(ppd.get(), nullptr);
  EXPECT_STREQ(GetOptionChoiceCode("Speed", ppd.get()), "4");
  EXPECT_EQ(GetOptionChoiceIndex("Speed", ppd.get()), 4);

  ppdMarkOption(ppd.get(), "Speed", "Half");
  EXPECT_EQ(GetOptionChoiceIndex("Speed", ppd.get()), 10);
  EXPECT_FLOAT_EQ(GetOptionChoiceIndexf("Speed", ppd.get()), 10.5f);
  ppdMarkOption(ppd.get(), "Speed", "Word");
  EXPECT_EQ(GetOptionChoiceIndex("Speed", ppd.get()), 0);
  ppdMarkOption(ppd.get(), "Speed", "Empty");
  EXPECT_EQ(GetOptionChoiceIndex("Speed", ppd.get()), 0);
  EXPECT_FLOAT_EQ(GetOptionChoiceIndexf("Speed", ppd.get()), 0.0f);

  EXPECT_EQ(GetOptionChoiceCode("Nope", ppd.get()), nullptr);
  EXPECT_EQ(GetOptionChoiceIndex("Nope", ppd.get()), -1);
  EXPECT_FLOAT_EQ(GetOptionChoiceIndexf("Nope", ppd.get()), -1.0f);
  EXPECT_EQ(GetOptionChoiceIndex(nullptr, ppd.get()), -1);
  EXPECT_EQ(GetOptionChoiceIndex("Speed", nullptr), -1);
}

TEST(OptionAccess, UnmarkedOptionFallsBackToItsDefault) {
  // Not marked at all (no ppdMarkDefaults): the default choice's code.
  kyv::test::TempPpd file(PpdText({{"Speed", "4", {{"2", "2"}, {"4", "4"}}}}));
  ppd_file_t* ppd = ppdOpenFile(file.path().c_str());
  ASSERT_NE(ppd, nullptr);
  // Asserting that no choice is marked shows that the 4 below comes from the default choice and
  // not from a mark.
  ASSERT_EQ(ppdFindMarkedChoice(ppd, "Speed"), nullptr);
  EXPECT_EQ(GetOptionChoiceIndex("Speed", ppd), 4);
  ppdClose(ppd);
}

// With no options in the PPD, each field read here holds a definite value, either zero or the
// table's own default: 100 color levels, halftone 1, a gap of 30, speed -1. So each one overwrote
// the 0x5A fill.
TEST(OptionTable, DefaultsWithNoOptions) {
  const tagOEMCFG c = Settings({});
  EXPECT_EQ(c.sMirror, 0);
  EXPECT_EQ(c.sRotation, 0);
  EXPECT_EQ(c.sRotate90, 0);
  EXPECT_EQ(c.sDensity, 0);
  EXPECT_EQ(c.bDensityDefault, 0);
  EXPECT_EQ(c.nColorLevelsAdj, 100);
  EXPECT_EQ(c.sHalftoneMethod, 1);
  EXPECT_EQ(c.GAPHeight, 30);
  EXPECT_EQ(c.sGapHeightCopy, 30);
  EXPECT_EQ(c.GAPOffset, 0);
  EXPECT_EQ(c.dwOperationAfterPrn, 0);
  EXPECT_EQ(c.sIntervalValue, 1);
  EXPECT_EQ(c.sMaxOutputWidth, 0);
  EXPECT_EQ(c.sMinImaginaryLineLen, 10);
  EXPECT_EQ(c.sBlackInterval, 1);
  EXPECT_EQ(c.sWhiteInterval, 1);
  EXPECT_EQ(c.nPrintSpeed, -1);
  EXPECT_EQ(c.nBackfeedRate, -1);
  EXPECT_EQ(c.sLabelType, 0);
  EXPECT_EQ(c.sApSignal, -1);
  EXPECT_EQ(c.sPaperType, 0);
  EXPECT_EQ(c.sOutputXDPI, 0);
  EXPECT_FALSE(c.bUseRTC);
  // Never set by any option.
  EXPECT_EQ(c.nBackfeedMode, 0);
  EXPECT_EQ(c.nBackfeedPercent, 0);
  EXPECT_EQ(c.bPauseOnCut, 0);
  EXPECT_EQ(c.nGraphicDataFormat, 0);
  EXPECT_EQ(c.sCopies, 0);
}

// field reads a value out of the record, widened to long long so that fields of any width compare
// against one number.
struct Case {
  const char* name;
  std::vector<PpdOption> options;
  std::function<long long(const tagOEMCFG&)> field;
  long long want;
};

// A lambda that reads one field, or two packed into one number so a single row checks both, as in
// sRotation * 10 + sRotate90.
#define F(expr) [](const tagOEMCFG& c) -> long long { return (expr); }

// Packed fields read as digits. Rotation code 1 gives 11 (sRotation 1, sRotate90 1), 2 gives 10, 3
// gives 01 and 7 gives 0; 65537 keeps its low 16 bits, 1, and so also gives 11. Density 15 gives
// 150 with the printer-default flag clear, while 1000 gives 10001: value 1000 with the flag set.
TEST(OptionTable, Mappings) {
  // Speed choices are read by their names, so both choices carry empty codes; speedDefault differs
  // only in its default choice.
  const PpdOption speeds{"zePrintRate", "6", {{"Default", ""}, {"6", ""}}};
  const PpdOption speedDefault{"zePrintRate", "Default", {{"Default", ""}, {"6", ""}}};
  // Brightness maps v to 2v − 200, so 100 gives 0 and 0 gives −200. Gap height and offset are
  // stored in tenths in both fields, 2.5 giving 25 and 25. Feed is multiplied by ten. Offsets
  // truncate toward zero, and a code of -1 counts as no choice. Tracking by name gives 1, 2 and 3
  // for Interval, Mark and Continuous, and 0 for Default.
  const Case kCases[] = {
      {"mirror", {Opt("Mirror", "1")}, F(c.sMirror), 1},
      {"rotation 0", {Opt("Rotation", "0")}, F(c.sRotation * 10 + c.sRotate90), 0},
      {"rotation 1", {Opt("Rotation", "1")}, F(c.sRotation * 10 + c.sRotate90), 11},
      {"rotation 2", {Opt("Rotation", "2")}, F(c.sRotation * 10 + c.sRotate90), 10},
      {"rotation 3", {Opt("Rotation", "3")}, F(c.sRotation * 10 + c.sRotate90), 1},
      {"rotation 7", {Opt("Rotation", "7")}, F(c.sRotation * 10 + c.sRotate90), 0},
      {"rotation 65537 keeps low 16 bits", {Opt("Rotation", "65537")}, F(c.sRotation * 10 + c.sRotate90), 11},
      {"negative", {Opt("NegativeFilm", "1")}, F(c.bNegative), 1},
      {"density 15", {Opt("Density", "15")}, F(c.sDensity * 10 + c.bDensityDefault), 150},
      {"density 1000 keeps the printer's", {Opt("Density", "1000")}, F(c.sDensity * 10 + c.bDensityDefault), 10001},
      {"horizontal direction", {Opt("HorizontalOffset", "1")}, F(c.sHrzDir), 1},
      {"horizontal offset truncates", {Opt("HorizontalOffsetValue", "2.9")}, F(c.sHrzOffset), 2},
      {"negative offset truncates toward zero", {Opt("VerticalOffsetValue", "-2.9")}, F(c.sVtcOffset), -2},
      {"vertical direction", {Opt("VerticalOffset", "0")}, F(c.sVtcDir), 0},
      {"offset code -1 is missing", {Opt("HorizontalOffsetValue", "-1")}, F(c.sHrzOffset), 0},
      {"brightness 100 neutral", {Opt("Brightness", "100")}, F(c.nBrightness), 0},
      {"brightness 0", {Opt("Brightness", "0")}, F(c.nBrightness), -200},
      {"contrast 200", {Opt("Contrast", "200")}, F(c.nContrast), 200},
      {"levels 0", {Opt("ColorLevels", "0")}, F(c.nColorLevelsAdj), 999},
      {"levels 50", {Opt("ColorLevels", "50")}, F(c.nColorLevelsAdj), 549},
      {"levels 99", {Opt("ColorLevels", "99")}, F(c.nColorLevelsAdj), 108},
      {"levels 100", {Opt("ColorLevels", "100")}, F(c.nColorLevelsAdj), 100},
      {"levels 150", {Opt("ColorLevels", "150")}, F(c.nColorLevelsAdj), 51},
      {"levels 200", {Opt("ColorLevels", "200")}, F(c.nColorLevelsAdj), 1},
      {"halftone", {Opt("Halftone", "7")}, F(c.sHalftoneMethod), 7},
      {"gap height 2.5", {Opt("GAPHeight", "2.5")}, F(c.GAPHeight * 1000 + c.sGapHeightCopy), 25025},
      {"gap offset 0.5", {Opt("GAPOffset", "0.5")}, F(c.GAPOffset * 1000 + c.sGapOffsetCopy), 5005},
      {"mode", {Opt("Mode", "2")}, F(c.dwOperationAfterPrn), 2},
      {"feed model", {Opt("FeedModel", "3")}, F(c.sFeedModel), 3},
      {"cut method", {Opt("CutMethod", "3")}, F(c.dwOperationModeAfterPrn), 3},
      {"interval", {Opt("Interval", "5")}, F(c.sIntervalValue), 5},
      {"feed times ten", {Opt("Feed", "4")}, F(c.sFeedLen), 40},
      {"max width", {Opt("MaxOutputWidth", "104")}, F(c.sMaxOutputWidth), 104},
      {"dashed", {Opt("IsToDashed", "1")}, F(c.sIsLineImaginary), 1},
      {"min length", {Opt("MinLength", "40")}, F(c.sMinImaginaryLineLen), 40},
      {"black run", {Opt("IntervalBlack", "3")}, F(c.sBlackInterval), 3},
      {"white run", {Opt("IntervalWhite", "4")}, F(c.sWhiteInterval), 4},
      {"paper mode", {Opt("PrintMode", "1")}, F(c.sPaperMode), 1},
      {"speed by name", {speeds}, F(c.nPrintSpeed), 6},
      {"speed Default", {speedDefault}, F(c.nPrintSpeed), -1},
      {"backfeed by name", {{"zeBackfeedRate", "3", {{"Default", ""}, {"3", ""}}}}, F(c.nBackfeedRate), 3},
      {"tracking Interval", {{"zeMediaTracking", "Interval", {{"Interval", ""}, {"Mark", ""}}}}, F(c.sLabelType), 1},
      {"tracking Mark", {{"zeMediaTracking", "Mark", {{"Interval", ""}, {"Mark", ""}}}}, F(c.sLabelType), 2},
      {"tracking Continuous", {{"zeMediaTracking", "Continuous", {{"Continuous", ""}}}}, F(c.sLabelType), 3},
      {"tracking Default", {{"zeMediaTracking", "Default", {{"Default", ""}}}}, F(c.sLabelType), 0},
      {"auto rotate", {Opt("AutoRotate", "2")}, F(c.sAutoRotate90), 2},
      {"start offset", {Opt("StartOffsetValue", "3")}, F(c.dwStartOffsetValue), 3},
      {"fixed height", {Opt("FixedHeight", "1")}, F(c.dwFixedHeight), 1},
      {"end offset", {Opt("EndOffsetValue", "4")}, F(c.dwEndOffsetValue), 4},
      {"pdf", {Opt("PdfPreprocess", "1")}, F(c.PdfPreprocess), 1},
      {"save paper", {Opt("SavePaper", "1")}, F(c.sSavePaper), 1},
      {"applicator 0", {Opt("ApplicationMode", "0")}, F(c.sApSignal), 0},
      {"start signal", {Opt("StartSignal", "2")}, F(c.sStartSignal), 2},
      {"reprint", {Opt("Reprint", "1")}, F(c.sReprint), 1},
      {"ribbon low", {Opt("RibbonLow", "1")}, F(c.sRibbonLow), 1},
      {"rtc 1", {Opt("RTC", "1")}, F(c.bUseRTC), 1},
      {"rtc 2 is no", {Opt("RTC", "2")}, F(c.bUseRTC), 0},
      {"64-bit field sign-extends", {Opt("HorizontalOffset", "-5")}, F(c.sHrzDir), -5},
      {"16-bit field keeps low bits", {Opt("Halftone", "65539")}, F(c.sHalftoneMethod), 3},
  };
  // Every case writes and opens its own PPD, so no mark or default carries over between rows.
  // Color levels are not linear: 0, 50, 99, 100, 150 and 200 give 999, 549, 108, 100, 51 and 1.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.field(Settings(c.options)), c.want);
  }
}

// A choice that is no value of its option (a code that is not a number, a
// speed that is neither "Default" nor a number, a PPD default that names
// none of the option's choices) keeps the option's default, with the
// WARNING a value out of range gets.
TEST(OptionTable, ChoicesThatAreNoValueKeepTheDefault) {
  // Neither choice is named "abc", so a PPD default of "abc" points at no choice.
  const std::vector<PpdChoice> darkness = {{"1000", "1000"}, {"15", "15"}};
  // A refused Density leaves 10001 (value 1000, printer-default flag set); halftone falls back to
  // 1, interval to 1, gap to 30, speed to -1 and tracking to 0. A code split across lines is shown
  // with the newline as '?'. Blanks around a number are accepted. A fraction is accepted for the
  // gap (2.5 gives 25) but refused for the whole-number Interval.
  const struct {
    const char* name;
    std::vector<PpdOption> options;
    std::function<long long(const tagOEMCFG&)> field;
    long long want;
    const char* warning;  // "" for none
  } kCases[] = {
      {"darkness default naming no choice", {{"Density", "abc", darkness}},
       F(c.sDensity * 10 + c.bDensityDefault), 10001, "Density has the value \"abc\""},
      {"darkness code that is a word", {{"Density", "abc", {{"abc", "abc"}, {"15", "15"}}}},
       F(c.sDensity * 10 + c.bDensityDefault), 10001, "Density has the value \"abc\""},
      {"darkness code with a tail", {Opt("Density", "15abc")}, F(c.sDensity * 10 + c.bDensityDefault), 10001,
       "Density has the value \"15abc\""},
      {"darkness code across lines, shown on one", {Opt("Density", "1\n5")},
       F(c.sDensity * 10 + c.bDensityDefault), 10001, "Density has the value \"1?5\""},
      {"darkness 15 with blanks", {Opt("Density", " 15 ")}, F(c.sDensity * 10 + c.bDensityDefault), 150, ""},
      {"halftone default naming no choice", {{"Halftone", "Fancy", {{"7", "7"}}}}, F(c.sHalftoneMethod), 1,
       "Halftone has the value \"Fancy\""},
      {"whole number option with a fraction", {Opt("Interval", "2.5")}, F(c.sIntervalValue), 1,
       "Interval has the value \"2.5\""},
      {"gap with a unit", {Opt("GAPHeight", "2.5mm")}, F(c.GAPHeight), 30, "GAPHeight has the value \"2.5mm\""},
      {"gap 2.5", {Opt("GAPHeight", "2.5")}, F(c.GAPHeight), 25, ""},
      {"speed default naming no choice", {{"zePrintRate", "fast", {{"Default", ""}, {"6", ""}}}}, F(c.nPrintSpeed),
       -1, "zePrintRate has the value \"fast\""},
      {"speed named neither Default nor a number", {{"zePrintRate", "fast", {{"fast", ""}, {"6", ""}}}},
       F(c.nPrintSpeed), -1, "zePrintRate has the value \"fast\""},
      {"tracking default naming no choice", {{"zeMediaTracking", "Gap", {{"Default", ""}, {"Mark", ""}}}},
       F(c.sLabelType), 0, "zeMediaTracking has the value \"Gap\""},
      {"no such option at all", {}, F(c.sDensity * 10 + c.bDensityDefault), 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The capture wraps only this row's Settings call, so its stderr text is judged on its own.
    testing::internal::CaptureStderr();
    const tagOEMCFG cfg = Settings(c.options);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.field(cfg), c.want);
    if (!*c.warning) {
      EXPECT_EQ(err, "");
      continue;
    }
    // The message starts with the fixed prefix, names the option and its value in quotes and ends
    // with the fixed tail. Its only newline is the last character, so it is exactly one line.
    EXPECT_EQ(err.rfind("WARNING: The PPD option ", 0), 0u) << err;
    EXPECT_NE(err.find(c.warning), std::string::npos) << err;
    EXPECT_NE(err.find(", which the printer cannot take; using its default\n"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
  }
}

// Null arguments make the pass return without writing: sHalftoneMethod keeps the 0x1111 of the
// fill rather than its default of 1.
TEST(OptionTable, NullArgumentsLeaveTheRecord) {
  tagOEMCFG cfg;
  std::memset(&cfg, 0x11, sizeof cfg);
  InitalizeOemCfg(&cfg, nullptr, nullptr);
  EXPECT_EQ(cfg.sHalftoneMethod, 0x1111);
  InitalizeOemCfg(nullptr, nullptr, nullptr);  // must not crash
}

// One row per range decision: a value the options give a meaning to is kept,
// with no WARNING; a value that a printer command cannot take, that its field
// would wrap, or that would destroy the label's content gets the WARNING and
// the option's default. A code of -1 is no choice at all and never warns.
TEST(OptionTable, ValueRanges) {
  // keyword and code build a single option; want is what the field holds afterwards, and warned
  // says whether a WARNING naming the keyword must appear.
  struct Range {
    const char* keyword;
    const char* code;
    std::function<long long(const tagOEMCFG&)> field;
    long long want;
    bool warned;
  };
  // Kept without a warning: density 0 to 30 and 1000, speed 14, offsets within ±1000 after
  // truncation (750.5 gives 750), start and end offsets up to 500, Interval from negative values
  // up to 32767, and MinLength up to 5000. IntervalBlack 250 and IntervalWhite from 0 are kept
  // too, as are color levels down to −100 (giving 1898) and ApplicationMode 4. A refused value
  // takes the option's default, such as 1 for Interval, 10 for MinLength, 100 for levels, -1 for
  // speed and 0 for StartSignal.
  const Range kRanges[] = {
      {"Density", "0", F(c.sDensity), 0, false},
      {"Density", "30", F(c.sDensity), 30, false},
      {"Density", "31", F(c.sDensity * 10 + c.bDensityDefault), 10001, true},  // ~SD takes 0 to 30; the printer's own kept
      {"Density", "1000", F(c.bDensityDefault), 1, false},
      {"zePrintRate", "14", F(c.nPrintSpeed), 14, false},
      {"zePrintRate", "15", F(c.nPrintSpeed), -1, true},
      {"zePrintRate", "0", F(c.nPrintSpeed), -1, true},
      {"zeBackfeedRate", "15", F(c.nBackfeedRate), -1, true},
      {"HorizontalOffsetValue", "-1000", F(c.sHrzOffset), -1000, false},
      {"HorizontalOffsetValue", "750.5", F(c.sHrzOffset), 750, false},
      {"HorizontalOffsetValue", "1001", F(c.sHrzOffset), 0, true},
      {"VerticalOffsetValue", "-1001", F(c.sVtcOffset), 0, true},
      {"StartOffsetValue", "500", F(c.dwStartOffsetValue), 500, false},
      {"StartOffsetValue", "-2", F(c.dwStartOffsetValue), 0, true},
      {"EndOffsetValue", "501", F(c.dwEndOffsetValue), 0, true},
      {"Interval", "0", F(c.sIntervalValue), 0, false},   // no cut between labels
      {"Interval", "-3", F(c.sIntervalValue), -3, false},
      {"Interval", "32767", F(c.sIntervalValue), 32767, false},
      {"Interval", "32768", F(c.sIntervalValue), 1, true},  // would wrap the 16-bit field
      {"MaxOutputWidth", "0", F(c.sMaxOutputWidth), 0, false},
      {"MaxOutputWidth", "2000", F(c.sMaxOutputWidth), 2000, false},
      {"MaxOutputWidth", "-5", F(c.sMaxOutputWidth), 0, true},
      {"MinLength", "0", F(c.sMinImaginaryLineLen), 0, false},
      {"MinLength", "-4", F(c.sMinImaginaryLineLen), -4, false},
      {"MinLength", "5000", F(c.sMinImaginaryLineLen), 5000, false},
      {"MinLength", "40000", F(c.sMinImaginaryLineLen), 10, true},
      {"IntervalBlack", "0", F(c.sBlackInterval), 1, true},  // would erase every long line
      {"IntervalBlack", "-2", F(c.sBlackInterval), 1, true},
      {"IntervalBlack", "250", F(c.sBlackInterval), 250, false},
      {"IntervalWhite", "0", F(c.sWhiteInterval), 0, false},  // lines stay solid
      {"IntervalWhite", "250", F(c.sWhiteInterval), 250, false},
      {"IntervalWhite", "-2", F(c.sWhiteInterval), 1, true},
      {"Brightness", "250", F(c.nBrightness), 300, false},
      {"Brightness", "-50", F(c.nBrightness), -300, false},
      {"Brightness", "2000000000", F(c.nBrightness), 0, true},  // 2v - 200 would wrap
      {"Contrast", "-2000000000", F(c.nContrast), 0, true},
      {"ColorLevels", "200", F(c.nColorLevelsAdj), 1, false},
      {"ColorLevels", "-100", F(c.nColorLevelsAdj), 1898, false},
      {"ColorLevels", "201", F(c.nColorLevelsAdj), 100, true},  // every level would print as paper
      {"ColorLevels", "-2000000000", F(c.nColorLevelsAdj), 100, true},
      {"ApplicationMode", "4", F(c.sApSignal), 4, false},
      {"ApplicationMode", "5", F(c.sApSignal), -1, true},
      {"StartSignal", "3", F(c.sStartSignal), 0, true},
  };
  for (const Range& r : kRanges) {
    SCOPED_TRACE(std::string(r.keyword) + " " + r.code);
    // For a speed, the choice is named after the code and has an empty code, the same way the
    // speed rows of Mappings are built.
    const bool speed = std::strcmp(r.keyword, "zePrintRate") == 0 || std::strcmp(r.keyword, "zeBackfeedRate") == 0;
    // Speeds are chosen by name, everything else by its code.
    const PpdOption option = speed ? PpdOption{r.keyword, r.code, {{r.code, ""}}} : Opt(r.keyword, r.code);
    testing::internal::CaptureStderr();
    const tagOEMCFG cfg = Settings({option});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.field(cfg), r.want);
    // Only whether a WARNING for this keyword appears is checked here; its exact wording is
    // checked in ChoicesThatAreNoValueKeepTheDefault.
    EXPECT_EQ(err.find(std::string("WARNING: The PPD option ") + r.keyword) != std::string::npos, r.warned) << err;
  }
}

}  // namespace

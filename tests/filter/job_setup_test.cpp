// Job-level decisions of the driver: option marking and resolution
// fallbacks.
#include <gtest/gtest.h>

#include <string>

#include "filter/job_setup.h"
#include "filter/page_data.h"
#include "settings/option_access.h"

namespace {

TEST(Resolutions, ZeroNeverReachesTheScaling) {
  // The job's output resolution falls back on the first page's; the pages'
  // own resolutions are checked one by one as they are read.
  const struct {
    const char* name;
    int16_t out, raster, wantOut;
  } kCases[] = {{"both present", 300, 203, 300},
                {"no output dpi: no scaling", 0, 203, 203},
                {"no raster dpi: the output stays", 300, 0, 300},
                {"negative after truncation", -5, 203, 203},
                {"neither", 0, 0, 203}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tagOEMCFG cfg{};
    _DEVMODE dm{};
    cfg.sOutputXDPI = cfg.sOutputYDPI = c.out;
    dm.dmPrintQuality = dm.dmYResolution = c.raster;
    testing::internal::CaptureStderr();
    CheckResolutions(&cfg, &dm);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cfg.sOutputXDPI, c.wantOut);
    EXPECT_EQ(cfg.sOutputYDPI, c.wantOut);
    EXPECT_EQ(err.find("WARNING: ") == 0, c.out != c.wantOut) << err;
  }
}

// A page's resolution that is no resolution (0, a negative header field, a
// value that would wrap in 16 bits) becomes the printer's, with a WARNING.
TEST(Resolutions, UnusablePageResolutionTakesThePrinters) {
  const struct {
    uint32_t raster, want;
    bool warned;
  } kCases[] = {{203, 203, false}, {1, 1, false},          {300, 300, false},       {0, 203, true},
                {0x96000000u, 203, true}, {65537, 203, true}, {kMaxRasterDpi + 1, 203, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.raster);
    testing::internal::CaptureStderr();
    EXPECT_EQ(PageResolution(c.raster, 203, 4, "horizontal"), c.want);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("WARNING: Page 4: ", 0) == 0, c.warned) << err;
  }
}

// The standard marking maps "mirror" onto MirrorPrint; the PPD's own Mirror
// option must still follow the job. The colour mode the spooler adds to every
// job changes nothing and, in the sanitizer builds, leaves no leak behind.
TEST(InitializeSetting, JobMirrorOptionMarksThePpdChoice) {
  const std::string path = std::string(KYV_PPD_DIR_DEFAULT) + "/kyvz203.ppd";
  const struct {
    const char* options;
    int want;
  } kCases[] = {{"", 0},        {"Mirror=1", 1},         {"mirror=1", 1}, {"MIRROR=true", 1},
                {"Mirror=0", 0}, {"Mirror=false Density=5", 0}, {"mirror", 1},
                {"print-color-mode=monochrome", 0}, {"print-color-mode=color Mirror=1", 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    ASSERT_NE(ppd, nullptr) << path;
    InitializeSetting(c.options, ppd);
    EXPECT_EQ(GetOptionChoiceIndex("Mirror", ppd), c.want);
    ppdClose(ppd);
  }
}

}  // namespace

// The labels do not depend on how the driver was compiled: the bundled label
// set, rasterised by CUPS's own filters at two resolutions, goes through this
// build's filter and through a reference build's (another optimisation level
// or compiler), with options that reach every pixel step (halftoning,
// resampling, turning, mirroring, dashing, tones). Every job's bytes must be
// the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cups_harness.h"
#include "filter_runner.h"
#include "label_checks.h"

namespace kyv {
namespace integration {
namespace {

// The label set's pages as CUPS's raster filters make them for a printer.
std::string RasterPages(int dpi) {
  const e2e::FilterResult r = RunProgram(
      KYV_CUPSFILTER, {"-p", e2e::PpdPath(dpi), "-m", "application/vnd.cups-raster", KYV_LABEL_SET_PDF});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  return r.out;
}

e2e::FilterResult Filter(const std::string& program, const std::string& raster, int printerDpi,
                         const std::string& options) {
  e2e::FilterJob job;
  job.program = program;
  job.args = {"7", "user", "label set", "1", options};
  job.ppd = e2e::PpdPath(printerDpi);
  job.input = raster;
  return e2e::RunFilter(job);
}

TEST(SameLabelsEveryBuild, LabelSetWithEveryPixelStep) {
  const char* kOptions[] = {
      "",  // the printer description's defaults: automatic halftoning
      "Halftone=1",
      "Halftone=2",
      "Halftone=4",
      "Halftone=6",
      "Halftone=9",
      "Rotation=1 Mirror=1",
      "Rotation=2 NegativeFilm=1",
      "AutoRotate=3 MaxOutputWidth=50",
      "IsToDashed=1 MinLength=5 IntervalBlack=2 IntervalWhite=1",
      "Brightness=130 Contrast=70 ColorLevels=60",
      "PrintMode=1 Halftone=3 HorizontalOffset=0 HorizontalOffsetValue=3",
  };
  struct Raster {
    int rasterDpi, printerDpi;
  };
  // The same resolution, and resampling down and up.
  const Raster kRasters[] = {{203, 203}, {300, 300}, {300, 203}, {203, 300}};
  const std::string pages203 = RasterPages(203), pages300 = RasterPages(300);
  ASSERT_FALSE(pages203.empty());
  ASSERT_FALSE(pages300.empty());
  for (const Raster& r : kRasters) {
    const std::string& pages = r.rasterDpi == 203 ? pages203 : pages300;
    for (const char* options : kOptions) {
      SCOPED_TRACE(std::to_string(r.rasterDpi) + " dpi pages, " + std::to_string(r.printerDpi) +
                   " dpi printer, options \"" + options + "\"");
      const e2e::FilterResult mine = Filter(e2e::FilterBinary(), pages, r.printerDpi, options);
      const e2e::FilterResult theirs = Filter(KYV_REFERENCE_FILTER, pages, r.printerDpi, options);
      ASSERT_EQ(mine.exitStatus, 0) << mine.err;
      ASSERT_EQ(theirs.exitStatus, 0) << theirs.err;
      EXPECT_EQ(ReadPrinted(mine.out).labels.size(), 3u);
      EXPECT_TRUE(mine.out == theirs.out) << "the builds' labels differ";
    }
  }
}

}  // namespace
}  // namespace integration
}  // namespace kyv

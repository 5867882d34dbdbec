// The printer set-up the filter writes once per job, before the first page,
// as chosen through the PPD options of the job.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "filter_runner.h"
#include "raster_fixture.h"

namespace {

using kyv::e2e::FilterJob;
using kyv::e2e::FilterResult;
using kyv::e2e::RunFilter;

FilterJob OnePageJob(const std::string& options, const std::string& mediaType) {
  kyv::fixture::PageShape shape;
  shape.width = 64;
  shape.height = 32;
  shape.mediaType = mediaType;
  FilterJob job;
  job.ppd = kyv::e2e::PpdPath(203);
  job.args[4] = options;
  job.input = kyv::fixture::RasterBytes({kyv::fixture::MakePage(shape, kyv::fixture::Pattern::kBoxes)});
  job.env = {{"TZ", "UTC0"}};
  return job;
}

// The set-up must be followed by nothing but the pages, which open their own
// format.
void ExpectJobStart(const FilterResult& r, const std::string& setup) {
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  ASSERT_GE(r.out.size(), setup.size()) << r.out;
  EXPECT_EQ(r.out.substr(0, setup.size()), setup);
  const std::string rest = r.out.substr(setup.size());
  EXPECT_TRUE(rest.empty() || rest.compare(0, 3, "^XA") == 0) << rest.substr(0, 80);
}

TEST(JobStart, DocumentedExample) {
  // Speeds, print mode, applicator signal and clock stay at their defaults;
  // the thermal-transfer media type gives ^MTT.
  const FilterResult r = RunFilter(OnePageJob("zeMediaTracking=Interval Density=15", "Thermal"));
  ExpectJobStart(r,
                 "^XA\r\n"
                 "^SZ2^JMA^MCY^PMN^MNW^LH0,0^LRN^MTT\r\n"
                 "^PON^JZN\r\n"
                 "~JSN\r\n"
                 "^JUS~SD15\r\n"
                 "^XZ\r\n");
}

std::string ClockFormat(time_t t) {
  struct tm utc;
  gmtime_r(&t, &utc);
  char stamp[80];
  std::strftime(stamp, sizeof stamp, "%m,%d,%Y,%H,%M,%S,M", &utc);
  return std::string("^XA^ST") + stamp + "^XZ\r\n";
}

TEST(JobStart, ClockCutterApplicatorAndPrinterDarkness) {
  const std::string options =
      "RTC=1 FeedModel=3 ApplicationMode=0 StartSignal=2 Reprint=1 RibbonLow=1 Density=1000 "
      "zePrintRate=4 zeBackfeedRate=2 zeMediaTracking=Mark";
  const time_t before = std::time(nullptr);
  const FilterResult r = RunFilter(OnePageJob(options, "Direct"));
  const time_t after = std::time(nullptr);

  const std::string setup =
      "^XA\r\n"
      "^SZ2^JMA^PR4,,2\r\n"
      "^MCY^PMN^MNM^LH0,0^LRN^MTD\r\n"
      "^PON^MMC\r\n"
      "^JZN\r\n"
      "~JSN\r\n"
      "^JJ,0,l,,e,e^JUS^XZ\r\n";
  // The clock is the host's, in its local time zone: any second of the run.
  std::string clock;
  for (time_t t = before; t <= after; ++t)
    if (r.out.compare(0, ClockFormat(t).size(), ClockFormat(t)) == 0) clock = ClockFormat(t);
  ASSERT_FALSE(clock.empty()) << r.out.substr(0, 40);
  ExpectJobStart(r, clock + setup);
}

}  // namespace

// The label job both front ends feed: each page is held back until the next
// arrives, so the renderer knows the last one; every page's outcome reaches
// the front end's report once, in order, and a page the output did not take
// counts as failed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/checked_size.h"
#include "job/label_job.h"
#include "zpl_reader.h"

namespace {

// What the front end was told, one line per call.
class RecordingReport : public JobReport {
 public:
  void PageStarts(unsigned number) override { events.push_back("start " + std::to_string(number)); }
  bool Delivered(unsigned number, int copies, std::string* reason) override {
    events.push_back("delivered " + std::to_string(number) + " x" + std::to_string(copies));
    if (!outputTakes) *reason = "the output is gone";
    return outputTakes;
  }
  bool PageEnded(unsigned number, const PageOutcome& outcome) override {
    static const char* kNames[] = {"printed", "empty", "refused", "failed"};
    events.push_back("ended " + std::to_string(number) + " " + kNames[static_cast<int>(outcome.result)] +
                     (outcome.reason.empty() ? "" : ": " + outcome.reason));
    return goOn;
  }
  std::vector<std::string> events;
  bool outputTakes = true;
  bool goOn = true;
};

struct LabelJobTest : ::testing::Test {
  tagOEMCFG cfg{};
  _DEVMODE dev{};
  _OEMPDEV pdev{};
  RecordingReport report;
  LabelJob job{&report};
  std::string out;

  void SetUp() override {
    cfg.sOutputXDPI = cfg.sOutputYDPI = 203;
    cfg.sHalftoneMethod = 1;
    cfg.nColorLevelsAdj = 100;
    cfg.sMaxOutputWidth = 104;
    cfg.sFeedModel = 3;                // cutter
    cfg.dwOperationModeAfterPrn = 3;  // every N labels; a group left open is cut at the job's end
    cfg.sIntervalValue = 4;
    dev.dmOrientation = 1;
    dev.dmPrintQuality = dev.dmYResolution = 203;
    pdev.sCurCopies = 2;
    job.render().SetOutputSink([this](const void* data, size_t size) {
      out.append(static_cast<const char*>(data), size);
      return size;
    });
    job.Start(&cfg, &dev, &pdev);
  }

  // A white gray page of 200 x 100 dots with a black box.
  static PageImage Page() {
    PageImage page;
    page.width = 200;
    page.height = 100;
    page.bitsPerPixel = 8;
    page.stride = BitmapStride(page.width, 8);
    page.pixels = MallocBytes(static_cast<unsigned char*>(std::malloc(page.Bytes())));
    std::memset(page.pixels.get(), 255, page.Bytes());
    for (uint32_t y = 20; y < 60; ++y) std::memset(page.pixels.get() + y * page.stride + 30, 0, 100);
    page.xdpi = page.ydpi = 203;
    return page;
  }

  // Feeds the pages as a front end does: each header first renders the page
  // held back, then the new page is held; the end renders the last one.
  void Feed(unsigned pages) {
    for (unsigned n = 1; n <= pages; ++n) {
      EXPECT_TRUE(job.RenderHeld(n, false));
      job.Hold(Page(), n);
    }
    job.RenderHeld(pages, true);
  }
};

TEST_F(LabelJobTest, EveryPageIsRenderedOnceInOrderAndOnlyTheLastEndsTheJob) {
  EXPECT_TRUE(job.RenderHeld(1, false));  // nothing held yet
  EXPECT_TRUE(report.events.empty());
  EXPECT_EQ(out, "") << "the set-up waits for the first page that prints";
  Feed(3);
  const std::vector<std::string> want = {"start 1", "delivered 1 x2", "ended 1 printed",
                                         "start 2", "delivered 2 x2", "ended 2 printed",
                                         "start 3", "delivered 3 x2", "ended 3 printed"};
  EXPECT_EQ(report.events, want);
  EXPECT_EQ(job.rendered(), 3u);
  EXPECT_EQ(job.printed(), 3u);
  EXPECT_EQ(job.lost(), 0u);
  EXPECT_FALSE(job.holding());

  const kyv::zplreader::ReadResult read = kyv::zplreader::ReadZpl(out);
  ASSERT_TRUE(read.ok()) << read.errors.front();
  // Three pages of two copies each, cut every four labels: after the 4th,
  // and after the 6th only because its page is the job's last.
  ASSERT_EQ(read.labels.size(), 6u);
  for (size_t i = 0; i < read.labels.size(); ++i) EXPECT_EQ(read.labels[i].cut, i == 3 || i == 5) << i;
}

// A page the output did not take is failed with the output's reason and
// counted as lost; the front end decides whether the job goes on.
TEST_F(LabelJobTest, APageTheOutputDidNotTakeIsLostAndTheReportMayStopTheJob) {
  report.outputTakes = false;
  report.goOn = false;
  job.Hold(Page(), 1);
  EXPECT_FALSE(job.RenderHeld(2, false));
  EXPECT_EQ(report.events.back(), "ended 1 failed: the output is gone");
  EXPECT_EQ(job.printed(), 0u);
  EXPECT_EQ(job.lost(), 1u);
}

}  // namespace

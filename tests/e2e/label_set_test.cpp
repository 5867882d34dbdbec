// Our label set, rendered from its PDF by poppler (smoothed and not, at the
// printer's resolution and at 300 dpi), printed by the filter with the
// shipped description's defaults and read back: every barcode scans, the
// gray ramp keeps its steps' darkness, and black-and-white content prints
// exactly as the threshold prints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "label_set.h"
#include "png_out.h"
#include "code_scan.h"
#include "render_support.h"

namespace kyv {
namespace e2e {
namespace {

using labelset::Label;

struct Rendering {
  unsigned dpi;
  bool smooth;
  std::string Name() const { return std::to_string(dpi) + " dpi" + (smooth ? ", smoothed" : ", not smoothed"); }
};

const Rendering kRenderings[] = {{203, false}, {203, true}, {300, false}, {300, true}};

const std::vector<Label>& Labels() {
  static const std::vector<Label> labels = labelset::LabelSet();
  return labels;
}

// One page of the set as a 24-bit raster page, through poppler's renderer.
fixture::FixturePage RenderedPage(size_t index, const Rendering& r) {
  static const TempFile pdf(labelset::LabelPdf(Labels()));
  const std::string page = std::to_string(index + 1);
  std::vector<std::string> args = {"-r", std::to_string(r.dpi), "-f", page, "-l", page, "-singlefile"};
  if (!r.smooth) args.insert(args.end(), {"-aa", "no", "-aaVector", "no"});
  args.push_back(pdf.path());
  FilterJob job;
  job.program = KYV_PDFTOPPM;
  job.args = args;
  const FilterResult res = RunFilter(job);
  EXPECT_EQ(res.exitStatus, 0) << res.err;

  // P6 header: magic, width, height, maxval, one blank, then RGB rows.
  std::istringstream in(res.out);
  std::string magic;
  unsigned w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  fixture::PageShape shape;
  shape.width = w;
  shape.height = h;
  shape.xdpi = shape.ydpi = r.dpi;
  fixture::FixturePage out = fixture::MakePage(shape, fixture::Pattern::kSolidWhite);
  const size_t bytes = static_cast<size_t>(w) * h * 3;
  EXPECT_TRUE(magic == "P6" && maxval == 255 && res.out.size() - static_cast<size_t>(in.tellg()) >= bytes)
      << "page " << page << " is no 8-bit RGB picture";
  if (magic == "P6" && res.out.size() - static_cast<size_t>(in.tellg()) >= bytes)
    out.pixels.assign(res.out.begin() + in.tellg(), res.out.begin() + in.tellg() + static_cast<long>(bytes));
  return out;
}


const zplreader::Label* PrintedLabel(const RenderRun& run) {
  EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
  EXPECT_TRUE(run.read.ok());
  EXPECT_EQ(run.labels().size(), 1u);
  return run.labels().size() == 1 && run.labels()[0].image ? &run.labels()[0] : nullptr;
}

TEST(LabelSet, EveryBarcodeScansAfterAutomaticHalftoning) {
  for (const Rendering& r : kRenderings)
    for (size_t i = 0; i < Labels().size(); ++i) {
      const Label& l = Labels()[i];
      if (l.codes.empty()) continue;
      SCOPED_TRACE(l.name + ", " + r.Name());
      const RenderRun run = RunPages({RenderedPage(i, r)}, "");
      const zplreader::Label* label = PrintedLabel(run);
      ASSERT_NE(label, nullptr);
      std::vector<std::string> expected = l.codes;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(ScanCodes(*label->image, KYV_ZBARIMG), expected);
    }
}

// The ramp label's steps, measured away from their edges: each step's share
// of dots is its darkness.
TEST(LabelSet, RampStepsKeepTheirDarkness) {
  const auto ramp = std::find_if(Labels().begin(), Labels().end(), [](const Label& l) { return !l.rampSteps.empty(); });
  ASSERT_NE(ramp, Labels().end());
  for (const Rendering& r : kRenderings) {
    SCOPED_TRACE(r.Name());
    const RenderRun run = RunPages({RenderedPage(static_cast<size_t>(ramp - Labels().begin()), r)}, "");
    const zplreader::Label* label = PrintedLabel(run);
    ASSERT_NE(label, nullptr);
    // The label is printed at 203 dpi whatever the raster's resolution.
    const double dots = 203.0 / 72;
    double worst = 0;
    for (size_t k = 0; k < ramp->rampSteps.size(); ++k) {
      const labelset::Shape& s = ramp->rampSteps[k];
      const int x0 = static_cast<int>(std::ceil(s.x * dots)) + 3, x1 = static_cast<int>((s.x + s.w) * dots) - 3;
      const int y0 = static_cast<int>(std::ceil(s.y * dots)) + 3, y1 = static_cast<int>((s.y + s.h) * dots) - 3;
      const double share =
          static_cast<double>(DotsIn(*label->image, x0, y0, x1, y1)) / (static_cast<double>(x1 - x0) * (y1 - y0));
      const double darkness = 1.0 - s.gray;
      worst = std::max(worst, std::fabs(share - darkness));
      EXPECT_NEAR(share, darkness, 0.01) << "step " << k;
    }
    RecordProperty("worst_step_error " + r.Name(), std::to_string(worst));
  }
}

// Unsmoothed black-and-white labels at the printer's resolution: the same
// ZPL, byte for byte, under the default and under the threshold.
TEST(LabelSet, BlackAndWhiteLabelIsTheThresholdsByteForByte) {
  for (size_t i = 0; i < Labels().size(); ++i) {
    if (!Labels()[i].blackAndWhite) continue;
    SCOPED_TRACE(Labels()[i].name);
    const fixture::FixturePage page = RenderedPage(i, {203, false});
    const RenderRun automatic = RunPages({page}, "");
    const RenderRun threshold = RunPages({page}, "Halftone=1");
    ASSERT_NE(PrintedLabel(automatic), nullptr);
    EXPECT_EQ(automatic.result.out, threshold.result.out);
  }
}

// Every shipped description prints grays screened by default, not as the
// threshold's all or nothing.
TEST(LabelSet, AutomaticIsTheDefaultOfEveryDescription) {
  for (int dpi : {203, 300, 600}) {
    SCOPED_TRACE(dpi);
    DrawnPage page(static_cast<unsigned>(dpi), static_cast<unsigned>(dpi), static_cast<unsigned>(dpi));
    page.Box(0, 0, static_cast<unsigned>(dpi), static_cast<unsigned>(dpi), 160);
    const RenderRun run = RunPage(page, "", PpdPath(dpi));
    const zplreader::Label* label = PrintedLabel(run);
    ASSERT_NE(label, nullptr);
    const DotBox box = Dots(*label->image);
    const double share = static_cast<double>(box.dots) / (static_cast<double>(dpi) * dpi);
    EXPECT_NEAR(share, 95 / 255.0, 0.02);
  }
}

}  // namespace
}  // namespace e2e
}  // namespace kyv

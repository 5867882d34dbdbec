// Pages rendered from the job's PDF in real filter runs: the labels show the
// PDF's pixels, a page the PDF cannot deliver prints its raster pixels with
// a warning, and no file of the job is left in /tmp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../filter/pdf_fixture.h"
#include "render_support.h"

namespace {

using kyv::e2e::DotBox;
using kyv::e2e::Dots;
using kyv::e2e::DotsIn;
using kyv::e2e::DrawnPage;
using kyv::e2e::FilterJob;
using kyv::e2e::PpdPath;
using kyv::e2e::ReadJobLog;
using kyv::e2e::RenderRun;
using kyv::pdffixture::Box;
using kyv::pdffixture::MakePdf;
using kyv::pdffixture::NumberedPages;
using kyv::pdffixture::PdfPage;

// Points to dots on the 203 dpi printer the raster is drawn for.
double Dots203(int pt) { return pt * 203.0 / 72.0; }

// A white 2 x 1 in raster page with a black box in its right half, where
// none of the fixture PDFs has one.
DrawnPage RasterPage() {
  DrawnPage page(406, 203);
  page.Box(300, 120, 380, 180);
  return page;
}
constexpr int kRasterBox[4] = {300, 120, 380, 180};

class PdfPath : public ::testing::Test {
 protected:
  const std::string job_ = "7" + std::to_string(getpid());
  const std::string pdf_ = "/tmp/KYVQ_TEMP_CUPS_" + job_ + ".pdf";

  void TearDown() override { std::remove(pdf_.c_str()); }

  void WritePdf(const std::string& text) { std::ofstream(pdf_, std::ios::binary) << text; }

  RenderRun Run(const std::vector<DrawnPage>& pages, const std::string& options = "PdfPreprocess=1",
                const std::vector<std::pair<std::string, std::string>>& env = {}) {
    FilterJob job;
    job.ppd = PpdPath(203);
    job.args = {job_, "user", "title", "1", options};
    job.input = kyv::fixture::RasterBytes(Fixtures(pages));
    job.env = env;
    RenderRun run;
    run.result = kyv::e2e::RunFilter(job);
    run.read = kyv::zplreader::ReadZpl(run.result.out);
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.read.ok());
    EXPECT_EQ(run.labels().size(), pages.size());
    return run;
  }

  static std::vector<kyv::fixture::FixturePage> Fixtures(const std::vector<DrawnPage>& pages) {
    std::vector<kyv::fixture::FixturePage> out;
    for (const DrawnPage& p : pages) out.push_back(p.page);
    return out;
  }

  std::vector<std::string> Leftovers() const { return kyv::pdffixture::JobFilesInTmp(job_); }
};

// The box of the label's dots lies where the PDF page has its box.
void ExpectPdfBox(const kyv::zplreader::Label& label, const Box& box) {
  ASSERT_TRUE(label.image);
  const DotBox dots = Dots(*label.image);
  EXPECT_NEAR(dots.left, Dots203(box.left), 1.5);
  EXPECT_NEAR(dots.right, Dots203(box.right), 1.5);
  EXPECT_NEAR(dots.top, Dots203(box.top), 1.5);
  EXPECT_NEAR(dots.bottom, Dots203(box.bottom), 1.5);
  EXPECT_GE(dots.dots, static_cast<long>(dots.width() - 2) * (dots.height() - 2));
}

TEST_F(PdfPath, LabelShowsThePdfInsteadOfTheRaster) {
  PdfPage page;
  page.box = Box{18, 18, 54, 36};
  WritePdf(MakePdf({page}));
  const RenderRun run = Run({RasterPage()});
  ASSERT_EQ(run.labels().size(), 1u);
  ExpectPdfBox(run.labels()[0], page.box);
  EXPECT_EQ(DotsIn(*run.labels()[0].image, kRasterBox[0], kRasterBox[1], kRasterBox[2], kRasterBox[3]), 0);
  EXPECT_EQ(run.result.err.find("WARNING"), std::string::npos) << run.result.err;
  EXPECT_TRUE(Leftovers().empty()) << Leftovers()[0];
}

// Ten pages number their files with two digits: page 3 comes from ...-03.ppm.
TEST_F(PdfPath, EachPageFromItsOwnPdfPage) {
  const std::vector<PdfPage> pdf = NumberedPages(10);
  WritePdf(MakePdf(pdf));
  const RenderRun run = Run({RasterPage(), RasterPage(), RasterPage()});
  ASSERT_EQ(run.labels().size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k + 1);
    ExpectPdfBox(run.labels()[k], pdf[k].box);
  }
  EXPECT_EQ(run.result.err.find("WARNING"), std::string::npos) << run.result.err;
  EXPECT_TRUE(Leftovers().empty());

  const std::string log = ReadJobLog();
  const std::string dir = "/tmp/KYVQ_TEMP_CUPS_" + job_ + ".";
  EXPECT_NE(log.find("system cmd: pdfinfo " + pdf_ + ", ret: 0"), std::string::npos);
  EXPECT_NE(log.find("system cmd: pdftoppm -q -aa no -aaVector no -f 3 -l 3 -rx 203 -ry 203 " + pdf_ + " " + dir),
            std::string::npos);
  EXPECT_NE(log.find("tempPPM: " + dir), std::string::npos);
  EXPECT_NE(log.find("/KYVQ_TEMP_CUPS_" + job_ + "-03.ppm"), std::string::npos);
  EXPECT_NE(log.find("/KYVQ_TEMP_CUPS_" + job_ + "-%.2d.ppm"), std::string::npos);
}

// Whatever keeps the PDF from delivering a page, the page prints what the
// raster had, and the spooler is told.
TEST_F(PdfPath, PageThePdfCannotDeliverPrintsTheRaster) {
  struct Case {
    const char* name;
    const char* pdf;  // null: no file
    std::vector<std::pair<std::string, std::string>> env;
    int pdfPages;  // of the two raster pages, how many the PDF delivers
  };
  const std::string onePage = MakePdf({PdfPage{}});
  const Case kCases[] = {
      {"no PDF", nullptr, {}, 0},
      {"damaged PDF", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\n", {}, 0},
      {"tools missing", onePage.c_str(), {{"PATH", "/kyv-no-such-dir"}}, 0},
      {"PDF shorter than the job", onePage.c_str(), {}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove(pdf_.c_str());
    if (c.pdf) WritePdf(c.pdf);
    const RenderRun run = Run({RasterPage(), RasterPage()}, "PdfPreprocess=1", c.env);
    ASSERT_EQ(run.labels().size(), 2u);
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(k + 1);
      const auto& image = *run.labels()[static_cast<size_t>(k)].image;
      const long rasterBox = DotsIn(image, kRasterBox[0], kRasterBox[1], kRasterBox[2], kRasterBox[3]);
      if (k < c.pdfPages) {
        ExpectPdfBox(run.labels()[static_cast<size_t>(k)], PdfPage{}.box);
        EXPECT_EQ(rasterBox, 0);
      } else {
        EXPECT_EQ(rasterBox, 80 * 60);
        EXPECT_EQ(Dots(image).dots, 80 * 60);
        const std::string warning = "WARNING: Page " + std::to_string(k + 1) + " ";
        const size_t at = run.result.err.find(warning);
        ASSERT_NE(at, std::string::npos) << run.result.err;
        EXPECT_NE(run.result.err.find('\n', at), std::string::npos);
      }
    }
    EXPECT_EQ(run.result.err.find("ERROR"), std::string::npos) << run.result.err;
    EXPECT_TRUE(Leftovers().empty());
  }
}

TEST_F(PdfPath, OptionOffPrintsTheRasterAndStillDeletesThePdf) {
  WritePdf(MakePdf({PdfPage{}}));
  const RenderRun run = Run({RasterPage()}, "PdfPreprocess=0");
  ASSERT_EQ(run.labels().size(), 1u);
  EXPECT_EQ(Dots(*run.labels()[0].image).dots, 80 * 60);
  EXPECT_EQ(run.result.err.find("WARNING"), std::string::npos) << run.result.err;
  EXPECT_EQ(ReadJobLog().find("system cmd:"), std::string::npos);
  EXPECT_TRUE(Leftovers().empty());
}

}  // namespace

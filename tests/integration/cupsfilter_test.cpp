// cupsfilter runs a PDF through the real filter chain of our PPD (CUPS's own
// PDF and raster filters, the PDF stage, then rastertokyvcp), exactly as the
// scheduler would build it, with programs taken from a private server-bin.
#include <gtest/gtest.h>

#include "cups_harness.h"
#include "label_checks.h"
#include "pdf_writer.h"

namespace kyv {
namespace integration {
namespace {

class Cupsfilter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(chain_.Prepare(), ""); }

  // Options as "-o" arguments; copies as "-n".
  e2e::FilterResult Run(const std::vector<PdfPage>& pages, const std::vector<std::string>& options,
                        int copies = 1) {
    return chain_.Run(chain_.Write("job.pdf", MakePdf(pages)), options, {"-n", std::to_string(copies)});
  }

  CupsfilterChain chain_;
};

bool FilterEndedWell(const std::string& err) {
  return err.find("rastertokyvcp (PID") != std::string::npos &&
         err.find("exited with no errors") != std::string::npos &&
         err.find("crashed") == std::string::npos && err.find("stopped with status") == std::string::npos;
}

TEST_F(Cupsfilter, PdfBecomesOneLabelPerPageThroughTheRealChain) {
  const std::vector<PdfPage> pages = NumberedPages(3);
  const e2e::FilterResult r = Run(pages, {"Halftone=2", "CutMethod=2", "FeedModel=3"}, 2);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(FilterEndedWell(r.err)) << r.err;
  const zplreader::ReadResult read = ReadPrinted(r.out);
  // Copies come as the quantity of one format per page, never as pages again.
  ASSERT_EQ(read.labels.size(), 6u);
  for (size_t i = 0; i < read.labels.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.labels[i].format, read.labels[i - i % 2].format);
    EXPECT_EQ(read.labels[i].quantity, 2);
    ExpectLabelShows(read.labels[i], pages[i / 2], 203);
  }
  // One accounting line per page sent, with its copies.
  for (const char* line : {"PAGE: 1 2\n", "PAGE: 2 2\n", "PAGE: 3 2\n", "INFO: Printing page 3\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line;
}

// Values typed by hand that no choice of the PPD has leave the defaults in
// force, and the job prints.
TEST_F(Cupsfilter, UnknownOptionValuesKeepTheDefaults) {
  const std::vector<PdfPage> pages = NumberedPages(1);
  const std::vector<std::vector<std::string>> cases = {
      {"Halftone=99"},
      {"Density=abc"},
      {"Halftone=-1", "Density=99999999999", "CutMethod=x", "FeedModel=", "MaxOutputWidth=0", "PdfPreprocess=7"},
  };
  for (const auto& options : cases) {
    SCOPED_TRACE(options.front());
    const e2e::FilterResult r = Run(pages, options);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(FilterEndedWell(r.err)) << r.err;
    const zplreader::ReadResult read = ReadPrinted(r.out);
    ASSERT_EQ(read.labels.size(), 1u);
    ExpectLabelShows(read.labels[0], pages[0], 203);
    // The PPD's default darkness is the printer's own: no darkness command.
    EXPECT_EQ(r.out.find("~SD"), std::string::npos);
  }
}

// With "Render From PDF" the stage keeps the job's PDF, the filter renders
// every page from it, and the copy is gone when the job is.
TEST_F(Cupsfilter, PdfPreprocessRendersFromTheStagedPdf) {
  // cupsfilter always runs job 1.
  ASSERT_TRUE(TempJobFiles(1).empty()) << "left over from elsewhere: " << TempJobFiles(1).front();
  const std::vector<PdfPage> pages = NumberedPages(2);
  const e2e::FilterResult r = Run(pages, {"PdfPreprocess=1"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("kyvpdfstage (PID"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("could not be rendered from the PDF"), std::string::npos) << r.err;
  const zplreader::ReadResult read = ReadPrinted(r.out);
  ASSERT_EQ(read.labels.size(), 2u);
  for (size_t i = 0; i < 2; ++i) ExpectLabelShows(read.labels[i], pages[i], 203);
  EXPECT_TRUE(TempJobFiles(1).empty());
}

}  // namespace
}  // namespace integration
}  // namespace kyv

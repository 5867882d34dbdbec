// The demo's path: our bundled label set through cupsfilter and CUPS's real
// filter chain with the shipped description's defaults. Every label prints
// and every barcode on it scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "code_scan.h"
#include "cups_harness.h"
#include "label_checks.h"
#include "label_set.h"
#include "png_out.h"

namespace kyv {
namespace integration {
namespace {


TEST(LabelSetChain, BundledLabelsScanAfterCupsfilter) {
  CupsfilterChain chain;
  ASSERT_EQ(chain.Prepare(), "");
  const e2e::FilterResult r = chain.Run(KYV_LABEL_SET_PDF, {});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const zplreader::ReadResult read = ReadPrinted(r.out);
  const std::vector<labelset::Label> set = labelset::LabelSet();
  ASSERT_EQ(read.labels.size(), set.size());
  for (size_t i = 0; i < set.size(); ++i) {
    SCOPED_TRACE(set[i].name);
    ASSERT_TRUE(read.labels[i].image);
    std::vector<std::string> expected = set[i].codes;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(e2e::ScanCodes(*read.labels[i].image, KYV_ZBARIMG), expected);
  }
}

}  // namespace
}  // namespace integration
}  // namespace kyv

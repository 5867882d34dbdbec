// The label set's encoders and its PDF: Code 128 widths against the
// symbology's arithmetic, QR matrices of the encoder, and the bundled sample
// file as the tool writes it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "code128.h"
#include "label_set.h"
#include "qr_matrix.h"

namespace kyv {
namespace labelset {
namespace {

// Whether a reader accepts the symbols (check character included) is the
// barcode tests' business; here the arithmetic of the widths.
TEST(Code128, WidthsFollowTheSymbology) {
  for (const std::string text : {"A", "PJJ123C", "KYV2026000123"}) {
    SCOPED_TRACE(text);
    const auto widths = Code128Widths(text);
    ASSERT_TRUE(widths);
    const size_t n = text.size();
    // Start, data and check symbols of 6 elements and 11 modules each, then
    // the stop of 7 elements and 13 modules.
    ASSERT_EQ(widths->size(), 6 * (n + 2) + 7);
    for (size_t s = 0; s + 7 < widths->size(); s += 6)
      EXPECT_EQ(std::accumulate(widths->begin() + static_cast<long>(s), widths->begin() + static_cast<long>(s) + 6, 0), 11);
    EXPECT_EQ(std::vector<int>(widths->begin(), widths->begin() + 6), (std::vector<int>{2, 1, 1, 2, 1, 4}));
    EXPECT_EQ(std::vector<int>(widths->end() - 7, widths->end()), (std::vector<int>{2, 3, 3, 1, 1, 1, 2}));
  }
  EXPECT_FALSE(Code128Widths(""));
  EXPECT_FALSE(Code128Widths("tab\there"));
  EXPECT_FALSE(Code128Widths("\xc3\xa9"));
}

TEST(QrMatrix, SmallestVersionWithFinders) {
  const auto qr = EncodeQr("SN:0042");
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr->size, 21);  // version 1
  // The finder's corners are dark, the ring inside it light.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{6, 6}, std::pair{20, 0}, std::pair{0, 20}}) EXPECT_TRUE(qr->Dark(x, y));
  EXPECT_FALSE(qr->Dark(1, 1));
  EXPECT_FALSE(EncodeQr(std::string(4000, 'x')));
}

TEST(LabelSet, BundledSampleIsWhatTheToolWrites) {
  std::ifstream in(std::string(std::getenv("KYV_SOURCE_DIR")) + "/samples/label-set.pdf", std::ios::binary);
  const std::string bundled((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bundled, LabelPdf(LabelSet())) << "regenerate it with mklabel samples/label-set.pdf";
}

TEST(LabelSet, EveryLabelCarriesCodesOrGrays) {
  for (const Label& l : LabelSet()) {
    SCOPED_TRACE(l.name);
    EXPECT_TRUE(!l.codes.empty() || !l.rampSteps.empty());
    for (const Shape& s : l.shapes) {
      EXPECT_GE(s.x, 0);
      EXPECT_LE(s.x + s.w, l.width);
      EXPECT_LE(s.y + s.h, l.height);
      if (l.blackAndWhite && s.kind != Shape::Kind::kText) {
        EXPECT_EQ(s.gray, 0);
      }
    }
  }
}

}  // namespace
}  // namespace labelset
}  // namespace kyv

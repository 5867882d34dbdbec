// Pages on the label by IPP's rules: a 6 x 4 in label lying across, as a
// PNG, a JPEG, a PDF and a PWG raster, printed on the printer's 4 x 6 in labels that stand
// upright, comes out turned a quarter and fitted, and its codes scan; sent
// with the application's own submit, with ipptool, and through a driverless
// CUPS queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <string>
#include <vector>

#include "app_harness.h"
#include "code_scan.h"
#include "cups_harness.h"
#include "label_set.h"
#include "one_printer_test.h"
#include "pdf_writer.h"
#include "picture_files.h"
#include "render_support.h"
#include "zpl_reader.h"

namespace kyv {
namespace apptest {
namespace {

constexpr int kTimeoutMs = 120000;
constexpr int kDpi = 203;

// The label drawn by the renderer at the printer's resolution, as 8-bit
// gray rows; empty when that failed.
std::vector<uint8_t> Drawn(const std::string& pdf, uint32_t* width, uint32_t* height) {
  const e2e::FilterResult r = integration::RunProgram(
      KYV_GS, {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r" + std::to_string(kDpi),
               "-sOutputFile=-", pdf});
  // "P5", width, height and 255, each after blanks and comment lines, then
  // one blank before the pixels.
  size_t at = 0;
  const auto number = [&r, &at]() -> unsigned long {
    for (;;) {
      while (at < r.out.size() && std::isspace(static_cast<unsigned char>(r.out[at]))) ++at;
      if (at >= r.out.size() || r.out[at] != '#') break;
      at = r.out.find('\n', at);
    }
    const size_t from = at;
    while (at < r.out.size() && std::isdigit(static_cast<unsigned char>(r.out[at]))) ++at;
    return at > from ? std::stoul(r.out.substr(from, at - from)) : 0;
  };
  if (r.exitStatus != 0 || r.out.compare(0, 2, "P5") != 0) return {};
  at = 2;
  const unsigned long w = number(), h = number(), max = number();
  const size_t start = at + 1;
  if (max != 255 || w == 0 || h == 0 || r.out.size() < start + w * h) return {};
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
  return std::vector<uint8_t>(r.out.begin() + static_cast<long>(start), r.out.begin() + static_cast<long>(start + w * h));
}

class LandscapePages : public OnePrinterTest {
 protected:
  void SetUp() override {
    OnePrinterTest::SetUp();
    if (HasFatalFailure()) return;
    label_ = labelset::WideShipping();
    pdf_ = scratch_.Write("wide.pdf", labelset::LabelPdf({label_}));
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> gray = Drawn(pdf_, &w, &h);
    ASSERT_EQ(w, 1218u);
    ASSERT_EQ(h, 812u);
    png_ = scratch_.Write("wide.png", MakePng(PngLayout{w, h, 0, 8, kDpi, false}, gray));
    JpegLayout jpeg;
    jpeg.width = w, jpeg.height = h, jpeg.dpi = kDpi;
    jpeg_ = scratch_.Write("wide.jpg", MakeJpeg(jpeg, gray));
    PwgPage page;
    page.width = w, page.height = h, page.gray = gray;
    pwg_ = scratch_.Write("wide.pwg", MakePwg({page}));
  }

  std::string NextJob() { return OnePrinterTest::NextJob(kTimeoutMs); }

  // One label on the 4 x 6 in roll, standing upright: the page lying across
  // was turned and fitted, and every code on it reads.
  void ExpectTurnedAndScanning(const std::string& zpl) {
    const zplreader::ReadResult read = zplreader::ReadZpl(zpl);
    ASSERT_TRUE(read.ok()) << read.errors.front();
    ASSERT_EQ(read.labels.size(), 1u);
    const zplreader::Label& l = read.labels[0];
    EXPECT_NEAR(l.width, 812, 12);
    EXPECT_NEAR(l.length, 1218, 12);
    ASSERT_TRUE(l.image);
    // The label's frame: the whole page, now taller than wide, filling the
    // label's width.
    const e2e::DotBox box = e2e::Dots(*l.image);
    EXPECT_GT(box.height(), box.width() * 13 / 10);
    EXPECT_GT(box.width(), 760);
    std::vector<std::string> expected = label_.codes;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(e2e::ScanCodes(*l.image, KYV_ZBARIMG), expected);
  }

  labelset::Label label_;
  std::string pdf_, png_, jpeg_, pwg_;
};

TEST_F(LandscapePages, TurnAndFitThroughSubmitAndIpptool) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> options;  // submit's; none means ipptool's Print-Job
    bool ipptool;
  } const cases[] = {
      {"png", png_, {}, false},
      {"jpeg", jpeg_, {"print-scaling=fit"}, false},
      {"pdf", pdf_, {}, false},
      {"pdf on the job's media, fitted", pdf_, {"media=oe_4x6-label_4x6in", "print-scaling=fit"}, false},
      {"png, reverse-landscape asked", png_, {"orientation-requested=5"}, false},
      {"png by ipptool", png_, {}, true},
      {"jpeg by ipptool", jpeg_, {}, true},
      {"pdf by ipptool", pdf_, {}, true},
      // A raster wider than the print head that would stand on the label.
      {"pwg raster", pwg_, {}, false},
      {"pwg raster by ipptool", pwg_, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ipptool) {
      const e2e::FilterResult r = integration::RunProgram(
          KYV_IPPTOOL, {"-f", c.file, app_.PrinterUri("labels"), KYV_IPPTOOL_DIR "/print-job.test"});
      ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    } else {
      const int id = app_.Submit("labels", c.file, c.options);
      ASSERT_GT(id, 0);
      EXPECT_EQ(app_.WaitForJobEnd("labels", id, kTimeoutMs).state, IPP_JSTATE_COMPLETED);
    }
    ExpectTurnedAndScanning(NextJob());
  }
  // Asked to stand as it is, the page is not turned: fitted across the
  // label's width, it is a third as long as the label.
  const int id = app_.Submit("labels", png_, {"orientation-requested=3", "print-scaling=fit"});
  ASSERT_GT(id, 0);
  EXPECT_EQ(app_.WaitForJobEnd("labels", id, kTimeoutMs).state, IPP_JSTATE_COMPLETED);
  const zplreader::ReadResult read = zplreader::ReadZpl(NextJob());
  ASSERT_TRUE(read.ok() && read.labels.size() == 1 && read.labels[0].image);
  const e2e::DotBox box = e2e::Dots(*read.labels[0].image);
  EXPECT_GT(box.width(), box.height() * 13 / 10);
}

TEST_F(LandscapePages, TurnAndFitThroughADriverlessCupsQueue) {
  integration::PrivateCupsd cupsd;
  ASSERT_EQ(cupsd.Start(), "");
  ASSERT_EQ(cupsd.AddDriverlessQueue("appq", app_.PrinterUri("labels"), kTimeoutMs), "") << cupsd.ErrorLog();
  e2e::FilterResult r;
  for (const std::string& file : {png_, jpeg_, pdf_}) {
    SCOPED_TRACE(file);
    r = cupsd.Client(integration::kLp, {"-d", "appq", file});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const int id = integration::PrivateCupsd::JobIdFromLp(r.out);
    ASSERT_GT(id, 0);
    EXPECT_EQ(cupsd.WaitForJobEnd(id, kTimeoutMs).state, IPP_JSTATE_COMPLETED) << cupsd.ErrorLog();
    ExpectTurnedAndScanning(NextJob());
  }
  // Three copies are three labels of one graphic, and three impressions.
  r = cupsd.Client(integration::kLp, {"-d", "appq", "-n", "3", png_});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const int id = integration::PrivateCupsd::JobIdFromLp(r.out);
  const integration::PrivateCupsd::JobInfo job = cupsd.WaitForJobEnd(id, kTimeoutMs);
  EXPECT_EQ(job.state, IPP_JSTATE_COMPLETED);
  const zplreader::ReadResult read = zplreader::ReadZpl(NextJob());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.labels.size(), 3u);
  EXPECT_EQ(job.impressions, 3) << cupsd.ErrorLog();
}

}  // namespace
}  // namespace apptest
}  // namespace kyv

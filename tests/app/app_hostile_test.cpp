// Hostile and unlucky jobs sent to the printer application: each ends with
// the right state and reason, the server lives on and prints the next job,
// and no job makes it use 300 MiB.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "app_harness.h"
#include "label_files.h"
#include "picture_files.h"
#include "zpl_reader.h"

namespace kyv {
namespace apptest {
namespace {

constexpr int kTimeoutMs = 60000;
constexpr long kMaxJobMemoryKiB = 300 * 1024;

class AppHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(printer_.port(), 0);
    ASSERT_EQ(app_.Start(), "");
    ASSERT_EQ(app_.AddPrinter("labels", "socket://127.0.0.1:" + std::to_string(printer_.port()), "kyvzpl_203"), "");
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "--- the server's job log ---\n" << app_.JobLog();
  }

  std::string Write(const std::string& name, const std::string& bytes) { return scratch_.Write(name, bytes); }

  // How a job must end.
  struct Outcome {
    ipp_jstate_t state;
    const char* reason;   // a job-state-reasons keyword; null for none required
    const char* message;  // a part of job-state-message; null for none required
  };

  void Expect(int id, const Outcome& want) {
    ASSERT_GT(id, 0);
    const PrinterApp::JobInfo job = app_.WaitForJobEnd("labels", id, kTimeoutMs);
    std::string reasons;
    for (const std::string& r : job.reasons) reasons += r + " ";
    EXPECT_EQ(job.state, want.state) << reasons << "/ " << job.message;
    if (want.reason) {
      EXPECT_TRUE(job.HasReason(want.reason)) << reasons << "/ " << job.message;
    }
    if (want.message) {
      EXPECT_NE(job.message.find(want.message), std::string::npos) << job.message;
    }
    ASSERT_TRUE(app_.Running()) << "the server died";
  }

  // The server still prints: a plain label completes.
  void ExpectNextJobPrints() {
    const int id = app_.Submit("labels", Write("next.png", PngOf(Picture{406, 203, 40, 30, 300, 120})),
                               {"media=oe_2x1-label_2x1in"});
    Expect(id, {IPP_JSTATE_COMPLETED, nullptr, nullptr});
  }

  PrinterApp app_;
  integration::LabelPrinter printer_;
  integration::TempTree scratch_;
};

std::vector<uint8_t> Busy(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 % 251);
  return v;
}

// Pictures: tiny ones at any stated resolution print, damaged ones and ones
// that would take the decoder's memory are refused with a reason.
TEST_F(AppHostile, PicturesEndWithTheRightStateAndTheServerLives) {
  JpegSpec one;
  one.dpi = 300;
  JpegSpec photo;
  photo.width = photo.height = 256;
  photo.components = 3;
  photo.progressive = true;
  const std::string progressive = MakeJpeg(photo, Busy(256 * 256 * 3));
  JpegSpec gray = photo;
  gray.components = 1;
  gray.progressive = false;
  const std::string baseline = MakeJpeg(gray, Busy(256 * 256));
  const std::string png = GrayPng(256, 256, 203, [](uint32_t x, uint32_t y) { return uint8_t(x ^ y); });
  struct Case {
    const char* name;
    std::string bytes;
    Outcome outcome;
  } cases[] = {
      {"1 x 1 png claiming 100000 dpi", GrayPng(1, 1, 100000, [](uint32_t, uint32_t) { return uint8_t(0); }),
       {IPP_JSTATE_COMPLETED, nullptr, "resolution"}},
      {"1 x 1 jpeg at 300 dpi", MakeJpeg(one, {0}), {IPP_JSTATE_COMPLETED, nullptr, nullptr}},
      {"jpeg cut short", baseline.substr(0, baseline.size() * 2 / 3),
       {IPP_JSTATE_ABORTED, "document-format-error", "damaged"}},
      {"png cut short", png.substr(0, png.size() - 40), {IPP_JSTATE_ABORTED, "document-format-error", "damaged"}},
      // A few kilobytes that claim 6000 x 6000 colour pixels: a progressive
      // decoder would keep 100 MiB of coefficients for them.
      {"progressive jpeg claiming 6000 x 6000", JpegClaiming(progressive, 6000, 6000),
       {IPP_JSTATE_ABORTED, "document-format-error", "cannot be decoded"}},
      {"png claiming 100000 x 100000", PngClaiming(100000, 100000),
       {IPP_JSTATE_ABORTED, "document-format-error", "not a usable PNG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expect(app_.Submit("labels", Write("picture", c.bytes)), c.outcome);
    ExpectNextJobPrints();
  }
  EXPECT_LT(app_.PeakMemoryKiB(), kMaxJobMemoryKiB);
}

}  // namespace
}  // namespace apptest
}  // namespace kyv

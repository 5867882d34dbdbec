// The fixture of the application tests that need one printer: a server of
// the test's own with one 203 dpi printer on a stand-in printer, a scratch
// folder, the labels the printer got in turn, and the server's job log after
// a failed test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "app_harness.h"
#include "cups_harness.h"

namespace kyv {
namespace apptest {

class OnePrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(printer_.port(), 0);
    ASSERT_EQ(app_.Start(), "");
    ASSERT_EQ(app_.AddPrinter("labels", "socket://127.0.0.1:" + std::to_string(printer_.port()), "kyvzpl_203"), "");
  }

  // The server's own account of what went wrong.
  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "--- the server's job log ---\n" << app_.JobLog();
      const std::string log = app_.Log();
      size_t from = log.size();
      for (int lines = 0; lines < 40 && from > 0; ++lines) from = log.rfind('\n', from - 1);
      std::cerr << "--- the server's log (last lines) ---\n" << log.substr(from == std::string::npos ? 0 : from);
    }
  }

  std::string Write(const std::string& name, const std::string& bytes) { return scratch_.Write(name, bytes); }

  // The bytes of the next connection that brought a label format, waiting
  // up to `timeoutMs` for it; others (a status query, a calibration) are
  // passed over.
  std::string NextJob(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<std::string> got;
      printer_.WaitForJobs(seen_ + 1, 200, &got);
      while (seen_ < got.size()) {
        const std::string& bytes = got[seen_++];
        if (bytes.find("^XA") != std::string::npos) return bytes;
      }
    }
    ADD_FAILURE() << "no job reached the printer";
    return "";
  }

  PrinterApp app_;
  integration::LabelPrinter printer_;
  integration::TempTree scratch_;

 private:
  size_t seen_ = 0;  // connections looked at so far
};

}  // namespace apptest
}  // namespace kyv

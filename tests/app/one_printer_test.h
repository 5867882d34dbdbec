// The fixture of the application tests that need one printer: a server of
// the test's own with one 203 dpi printer on a stand-in printer, a scratch
// folder, and the server's job log after a failed test.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>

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
    if (HasFailure()) std::cerr << "--- the server's job log ---\n" << app_.JobLog();
  }

  std::string Write(const std::string& name, const std::string& bytes) { return scratch_.Write(name, bytes); }

  PrinterApp app_;
  integration::LabelPrinter printer_;
  integration::TempTree scratch_;
};

}  // namespace apptest
}  // namespace kyv

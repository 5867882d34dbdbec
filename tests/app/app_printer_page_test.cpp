// The printer's web page: what the printer reports, and the test label and
// the calibration reaching the printer from its buttons, posted with the
// form's session; the printer list on a machine without the mDNS daemon.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "app_harness.h"
#include "one_printer_test.h"
#include "zpl_reader.h"

namespace kyv {
namespace apptest {
namespace {

using integration::NowMs;

constexpr int kTimeoutMs = 60000;

// The session value of a page's forms.
std::string SessionOf(const std::string& page) {
  const std::string field = "name=\"session\" value=\"";
  const size_t at = page.find(field);
  if (at == std::string::npos) return "";
  const size_t start = at + field.size();
  return page.substr(start, page.find('"', start) - start);
}

class AppPrinterPage : public OnePrinterTest {
 protected:
  // The nth job the printer got.
  std::string Received(size_t nth) {
    std::vector<std::string> got;
    if (!printer_.WaitForJobs(nth, kTimeoutMs, &got)) {
      ADD_FAILURE() << "the printer did not get " << nth << " jobs";
      return "";
    }
    return got[nth - 1];
  }

};

// The page says what the printer reports once it was asked.
TEST_F(AppPrinterPage, ShowsWhatThePrinterReports) {
  integration::PrinterCondition out;
  out.errors = 0x1;
  printer_.SetCondition(out);
  std::string page;
  const long long end = NowMs() + 10000;
  while (NowMs() < end) {
    page = app_.WebPage("/labels/printer");
    if (page.find("out of labels") != std::string::npos) break;
    usleep(200 * 1000);
  }
  EXPECT_NE(page.find("out of labels"), std::string::npos) << page;
  EXPECT_NE(page.find("1218 dots"), std::string::npos) << page;
  EXPECT_NE(page.find("value=\"Print Test Label\""), std::string::npos);
  EXPECT_NE(page.find("value=\"Calibrate\""), std::string::npos);
  // The printer's own page links to it.
  EXPECT_NE(app_.WebPage("/labels/").find("/labels/printer"), std::string::npos);
}

// Each button queues its job: the test label (the printer's name in text
// and in a Code 128, its address in a QR code, a ruler), the calibration
// command; a form without the page's session changes nothing. PAPPL's own
// "Print Test Page" prints the same label.
TEST_F(AppPrinterPage, TestLabelAndCalibrationReachThePrinter) {
  const std::string session = SessionOf(app_.WebPage("/labels/printer"));
  ASSERT_FALSE(session.empty());
  EXPECT_NE(app_.WebPage("/labels/printer", "session=forged&action=calibrate").find("Invalid form submission."),
            std::string::npos);
  EXPECT_NE(app_.WebPage("/labels/printer", "session=" + session + "&action=test-label").find("Test label queued."),
            std::string::npos);
  const std::string label = Received(1);
  const zplreader::ReadResult read = zplreader::ReadZpl(label);
  ASSERT_TRUE(read.ok()) << read.errors.front();
  ASSERT_EQ(read.labels.size(), 1u);
  EXPECT_EQ(read.labels[0].width, 812);
  EXPECT_EQ(read.labels[0].length, 1218);
  EXPECT_GT(read.labels[0].fields.size(), 50u);  // the ruler's ticks
  bool code128 = false, qr = false, name = false;
  for (const std::string& f : read.notDrawn) {
    if (f.find("^BC") != std::string::npos && f.find("\"labels\"") != std::string::npos) code128 = true;
    if (f.find("^BQ") != std::string::npos && f.find("\"QA,ipp://") != std::string::npos) qr = true;
    if (f.find("text field") != std::string::npos && f.find("\"labels\"") != std::string::npos) name = true;
  }
  std::string all;
  for (const std::string& f : read.notDrawn) all += f + "\n";
  EXPECT_TRUE(code128) << all;
  EXPECT_TRUE(qr) << all;
  EXPECT_TRUE(name) << all;
  EXPECT_NE(label.find("203 dpi"), std::string::npos);
  const size_t qrData = label.find("^FDQA,ipp://");
  ASSERT_NE(qrData, std::string::npos);
  const std::string path = "/ipp/print/labels^FS";
  EXPECT_EQ(label.substr(label.find("/ipp/print/", qrData), path.size()), path) << label.substr(qrData, 80);

  EXPECT_NE(app_.WebPage("/labels/printer", "session=" + session + "&action=calibrate").find("Calibration queued."),
            std::string::npos);
  EXPECT_EQ(Received(2), "~JC\r\n");

  const std::string home = app_.WebPage("/labels/");
  EXPECT_NE(app_.WebPage("/labels/", "session=" + SessionOf(home) + "&action=print-test-page").find("Test page printed."),
            std::string::npos);
  const zplreader::ReadResult again = zplreader::ReadZpl(Received(3));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.labels.size(), 1u);
  std::vector<std::string> got;
  EXPECT_FALSE(printer_.WaitForJobs(4, 1000, &got)) << "a form without its session sent something";
}

// On a machine whose mDNS daemon does not answer, `devices` lists what USB
// and SNMP find, or says that it found none, and `autoadd` ends: both exit
// 0 and say that DNS-SD is unavailable.
TEST_F(AppPrinterPage, FindingPrintersWorksWithoutTheMdnsDaemon) {
  const std::vector<std::pair<std::string, std::string>> noDaemon = {
      {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket"}};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int limitMs;
  } const cases[] = {
      {"devices", {"devices"}, 45000},
      {"devices verbose", {"devices", "-o", "verbose"}, 45000},
      {"autoadd", {"autoadd"}, 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long long start = NowMs();
    const e2e::FilterResult r = app_.Run(c.args, c.limitMs + 5000, noDaemon);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.termSignal, 0) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_LE(NowMs() - start, c.limitMs);
    EXPECT_NE(r.err.find("DNS-SD is unavailable"), std::string::npos) << r.err;
    if (c.args[0] == std::string("devices") && r.out.empty()) {
      EXPECT_NE(r.err.find("No printers were found."), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace apptest
}  // namespace kyv

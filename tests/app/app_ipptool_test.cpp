// CUPS's conformance tests against a printer of the application. Every
// check the application answers for must pass; the few that fail inside
// PAPPL, or ask for what a label printer cannot do, are listed here by
// test and by expectation, so that any other failure shows.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "app_harness.h"
#include "cups_harness.h"
#include "pdf_writer.h"

namespace kyv {
namespace apptest {
namespace {

struct Failure {
  std::string test;
  std::vector<std::string> expected;  // the EXPECTED lines, trimmed
};

std::vector<Failure> Failures(const std::string& out) {
  std::vector<Failure> found;
  std::istringstream in(out);
  bool inFailure = false;
  for (std::string line; std::getline(in, line);) {
    const size_t text = line.find_first_not_of(' ');
    if (text == std::string::npos) continue;
    if (line.find("[FAIL]") != std::string::npos) {
      std::string name = line.substr(text, line.find("[FAIL]") - text);
      name.erase(name.find_last_not_of(' ') + 1);
      found.push_back({name, {}});
      inFailure = true;
    } else if (line.find("[PASS]") != std::string::npos || line.find("[SKIP]") != std::string::npos) {
      inFailure = false;
    } else if (inFailure && line.compare(text, 9, "EXPECTED:") == 0) {
      found.back().expected.push_back(line.substr(text + 10));
    }
  }
  return found;
}

// Failures that are not the application's: what it is allowed to show.
struct Allowed {
  const char* testPrefix;
  const char* expectationPrefix;
  const char* why;
};
const Allowed kAllowed[] = {
    {"RFC 8011 section 4.2.5: Get-Printer-Attributes Operation (default)", "printer-uri-supported (1 values) SAME-COUNT-AS",
     "PAPPL lists tls in uri-security-supported but no ipps URI for a loopback client"},
    {"RFC 8011 section 4.2.5: Get-Printer-Attributes Operation (default)", "uri-security-supported (2 values) SAME-COUNT-AS",
     "the same"},
    {"PWG 5100.14 section 5.1/5.2", "overrides-supported", "PAPPL does not implement page overrides"},
};

bool IsAllowed(const std::string& test, const std::string& expectation) {
  for (const Allowed& a : kAllowed)
    if (test.rfind(a.testPrefix, 0) == 0 && expectation.rfind(a.expectationPrefix, 0) == 0) return true;
  return false;
}

TEST(Conformance, IppToolFindsNothingTheApplicationAnswersFor) {
  integration::LabelPrinter printer;
  PrinterApp app;
  ASSERT_EQ(app.Start(), "");
  ASSERT_EQ(app.AddPrinter("labels", "socket://127.0.0.1:" + std::to_string(printer.port()), "kyvzpl_203"), "");
  integration::TempTree scratch;
  std::vector<integration::PdfPage> page(1);
  page[0].rects.push_back({36, 36, 100, 100, 0});
  const std::string pdf = scratch.Write("label.pdf", integration::MakePdf(page));
  // PAPPL counts printer-up-time in whole seconds from its start, and IPP
  // wants it above 0: a server younger than a second fails that check.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));

  for (const char* suite : {"ipp-2.0.test", "ipp-everywhere.test"}) {
    SCOPED_TRACE(suite);
    const e2e::FilterResult r = integration::RunProgram(
        KYV_IPPTOOL, {"-t", "-f", pdf, app.PrinterUri("labels"), std::string(KYV_IPPTOOL_DIR) + "/" + suite}, "",
        180000);
    ASSERT_FALSE(r.timedOut);
    EXPECT_NE(r.out.find("[PASS]"), std::string::npos) << r.out << r.err;
    for (const Failure& f : Failures(r.out)) {
      EXPECT_FALSE(f.expected.empty()) << f.test << " failed without an expectation:\n" << r.out;
      for (const std::string& e : f.expected) EXPECT_TRUE(IsAllowed(f.test, e)) << f.test << ": " << e;
    }
  }
}

// The checks of the conformance tests that concern what the application
// declares, held directly: self-describing media names without dots in
// their name part, a portrait default orientation, the label attributes.
TEST(Conformance, DeclaredAttributes) {
  PrinterApp app;
  ASSERT_EQ(app.Start(), "");
  ASSERT_EQ(app.AddPrinter("labels", "socket://127.0.0.1:9", "kyvzpl_300"), "");
  ipp_t* attrs = app.GetPrinterAttributes("labels");
  ASSERT_TRUE(attrs);
  ipp_attribute_t* media = ippFindAttribute(attrs, "media-supported", IPP_TAG_KEYWORD);
  ASSERT_TRUE(media);
  for (int i = 0; i < ippGetCount(media); ++i) {
    const std::string name = ippGetString(media, i, nullptr);
    SCOPED_TRACE(name);
    const size_t first = name.find('_'), last = name.rfind('_');
    ASSERT_NE(first, last);
    EXPECT_EQ(name.substr(0, last).find('.'), std::string::npos);
    EXPECT_TRUE(pwgMediaForPWG(name.c_str()));
  }
  ipp_attribute_t* orientation = ippFindAttribute(attrs, "orientation-requested-default", IPP_TAG_ENUM);
  ASSERT_TRUE(orientation);
  EXPECT_GE(ippGetInteger(orientation, 0), 3);
  EXPECT_LE(ippGetInteger(orientation, 0), 6);
  ipp_attribute_t* resolution = ippFindAttribute(attrs, "printer-resolution-default", IPP_TAG_RESOLUTION);
  ASSERT_TRUE(resolution);
  int y = 0;
  ipp_res_t units;
  EXPECT_EQ(ippGetResolution(resolution, 0, &y, &units), 300);
  ippDelete(attrs);
}

}  // namespace
}  // namespace apptest
}  // namespace kyv

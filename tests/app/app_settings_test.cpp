// Printer settings that do what they say: each one set on the printer (by
// IPP, its subcommands or its web pages) shows in the commands of the next
// job, a page saved unchanged changes nothing, and the printer's stored
// settings are left alone unless its user asks for them to be written.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app_harness.h"
#include "label_files.h"

namespace kyv {
namespace apptest {
namespace {

constexpr int kTimeoutMs = 60000;

// The job set-up format that every job starts with: the first ^XA ... ^XZ.
std::string JobSetup(const std::string& zpl) {
  const size_t start = zpl.find("^XA");
  const size_t end = zpl.find("^XZ", start);
  return start == std::string::npos || end == std::string::npos ? "" : zpl.substr(start, end - start + 3);
}

// The value of a form's hidden session field, which every form post needs.
std::string SessionOf(const std::string& page) {
  const std::string field = "name=\"session\" value=\"";
  const size_t at = page.find(field);
  if (at == std::string::npos) return "";
  const size_t from = at + field.size();
  return page.substr(from, page.find('"', from) - from);
}

class PrinterSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(printer_.port(), 0);
    ASSERT_EQ(app_.Start(), "");
    ASSERT_EQ(app_.AddPrinter("labels", "socket://127.0.0.1:" + std::to_string(printer_.port()), "kyvzpl_203"), "");
    label_ = scratch_.Write("label.png", PngOf(Picture{406, 203, 40, 30, 300, 120}));
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "--- the server's job log ---\n" << app_.JobLog();
  }

  // Prints the small label with job options; the printer's bytes for it.
  std::string PrintLabel(const std::vector<std::string>& options = {}) {
    const int id = app_.Submit("labels", label_, options);
    EXPECT_GT(id, 0);
    if (id <= 0) return "";
    const PrinterApp::JobInfo job = app_.WaitForJobEnd("labels", id, kTimeoutMs);
    EXPECT_EQ(job.state, IPP_JSTATE_COMPLETED) << job.message;
    return NextJob();
  }

  // The bytes of the next connection that brought a label format; others
  // (a status query, an empty connection) are passed over.
  std::string NextJob() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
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

  // Posts a web page's form with the page's own session.
  std::string PostForm(const std::string& path, const std::string& fields) {
    const std::string session = SessionOf(app_.WebPage(path));
    EXPECT_FALSE(session.empty()) << path;
    return app_.WebPage(path, "session=" + session + "&" + fields);
  }

  PrinterApp app_;
  integration::LabelPrinter printer_;
  integration::TempTree scratch_;
  std::string label_;
  size_t seen_ = 0;
};

// Each setting, made one after the other, shows in the next job's set-up
// and stays for the jobs after it: the printer's darkness whichever way it
// was set (the web page's "Print Darkness" and IPP's
// printer-darkness-configured are one), adjusted by a job's print-darkness;
// the print method a job names; and the stored settings written only once
// the printer's user turned that on.
TEST_F(PrinterSettings, EachSettingShowsInTheNextJob) {
  struct Case {
    const char* name;
    std::function<bool()> set;
    std::vector<std::string> jobOptions;
    std::vector<std::string> present, absent;
  } const cases[] = {
      {"as installed", nullptr, {}, {"~SD15"}, {"^JUS", "^MT", "^MN"}},
      {"darkness by IPP",
       [&] {
         return app_.SetPrinterAttributes("labels", [](ipp_t* r) {
           ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-darkness-configured", 80);
         });
       },
       {}, {"~SD24"}, {"^JUS"}},
      {"job lightens", nullptr, {"print-darkness=-50"}, {"~SD9"}, {"^JUS"}},
      {"darkness on the web page",
       [&] { return PostForm("/labels/printing", "print-darkness=20").find("Changes saved.") != std::string::npos; },
       {}, {"~SD6"}, {"^JUS"}},
      {"job's print method", nullptr, {"media-type=thermal-transfer"}, {"^MTT"}, {"^JUS"}},
      {"printer's settings written",
       [&] {
         return app_.SetPrinterAttributes("labels", [](ipp_t* r) {
           ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "save-printer-settings-default", nullptr, "on");
         });
       },
       {}, {"^JUS", "~SD6"}, {"^MT", "^MN"}},
      {"not for this job", nullptr, {"save-printer-settings=off"}, {"~SD6"}, {"^JUS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.set) {
      ASSERT_TRUE(c.set());
    }
    const std::string setup = JobSetup(PrintLabel(c.jobOptions));
    ASSERT_FALSE(setup.empty());
    for (const std::string& p : c.present) EXPECT_NE(setup.find(p), std::string::npos) << p << " in " << setup;
    for (const std::string& a : c.absent) EXPECT_EQ(setup.find(a), std::string::npos) << a << " in " << setup;
  }
}

}  // namespace
}  // namespace apptest
}  // namespace kyv

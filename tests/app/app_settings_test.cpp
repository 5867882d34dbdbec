// Printer settings that do what they say: each one set on the printer (by
// IPP, its subcommands or its web pages) shows in the commands of the next
// job, a page saved unchanged changes nothing, and the printer's stored
// settings are left alone unless its user asks for them to be written.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app_harness.h"
#include "label_files.h"
#include "one_printer_test.h"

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

// A job's job-impressions-completed; -1 when the server did not say.
int ImpressionsCompleted(const PrinterApp& app, const std::string& printer, int id) {
  http_t* http = httpConnect2("127.0.0.1", app.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
  if (!http) return -1;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, app.PrinterUri(printer).c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t* response = cupsDoRequest(http, request, ("/ipp/print/" + printer).c_str());
  ipp_attribute_t* a = response ? ippFindAttribute(response, "job-impressions-completed", IPP_TAG_INTEGER) : nullptr;
  const int n = a ? ippGetInteger(a, 0) : -1;
  ippDelete(response);
  httpClose(http);
  return n;
}

class PrinterSettings : public OnePrinterTest {
 protected:
  void SetUp() override {
    OnePrinterTest::SetUp();
    if (HasFatalFailure()) return;
    label_ = Write("label.png", PngOf(Picture{406, 203, 40, 30, 300, 120}));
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

  std::string NextJob() { return OnePrinterTest::NextJob(kTimeoutMs); }

  // Posts a web page's form with the page's own session.
  std::string PostForm(const std::string& path, const std::string& fields) {
    const std::string session = SessionOf(app_.WebPage(path));
    EXPECT_FALSE(session.empty()) << path;
    return app_.WebPage(path, "session=" + session + "&" + fields);
  }

  std::string label_;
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

// The fields a browser sends for a form as the page shows it: each select's
// selected option (its first when none is), and each input's value.
std::string FormAsShown(const std::string& page) {
  std::string fields;
  const auto add = [&fields](const std::string& name, const std::string& value) {
    fields += (fields.empty() ? "" : "&") + name + "=" + value;
  };
  const auto attribute = [](const std::string& tag, const std::string& name) {
    const std::string key = name + "=\"";
    const size_t at = tag.find(key);
    return at == std::string::npos ? std::string() : tag.substr(at + key.size(), tag.find('"', at + key.size()) - at - key.size());
  };
  for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
    const std::string tag = page.substr(at, page.find('>', at) - at + 1);
    if (tag.compare(0, 7, "<select") == 0) {
      const size_t end = page.find("</select>", at);
      const std::string options = page.substr(at, end - at);
      const size_t selected = options.find(" selected");
      const size_t option = selected == std::string::npos ? options.find("<option") : options.rfind("<option", selected);
      add(attribute(tag, "name"), attribute(options.substr(option, options.find('>', option) - option + 1), "value"));
    } else if (tag.compare(0, 6, "<input") == 0 && attribute(tag, "type") != "submit") {
      add(attribute(tag, "name"), attribute(tag, "value"));
    }
  }
  return fields;
}

// The Media page shows the settings in force, "as set on the printer" until
// someone chooses; saved as it is shown it changes nothing at all in the
// next job; what is chosen there shows in the next job; values the printer
// cannot take are refused and change nothing.
TEST_F(PrinterSettings, MediaPageShowsWhatIsInForceAndChangesOnlyWhatIsChosen) {
  // A printer that measures no labels leaves the size the page sets.
  integration::PrinterCondition measuresNothing;
  measuresNothing.labelLengthDots = 0;
  printer_.SetCondition(measuresNothing);
  const std::string page = app_.WebPage("/labels/media");
  for (const char* shown : {"<option value=\"oe_4x6-label_4x6in\" selected>4 x 6 in</option>",
                            "<option value=\"\" selected>As set on the printer</option>",
                            "<option value=\"auto\" selected>As set on the printer</option>",
                            "<option value=\"om_100x150-label_100x150mm\">100 x 150 mm</option>"})
    EXPECT_NE(page.find(shown), std::string::npos) << shown;
  EXPECT_EQ(page.find("ready0-"), std::string::npos) << "PAPPL's own Media page";
  const std::string before = PrintLabel();

  const std::string saved = app_.WebPage("/labels/media", FormAsShown(page));
  EXPECT_NE(saved.find("Changes saved."), std::string::npos) << FormAsShown(page);
  EXPECT_EQ(PrintLabel(), before) << "an unchanged Media page changed the job";

  struct Case {
    const char* fields;
    const char* banner;
    std::vector<std::string> present, absent;
  } const cases[] = {
      {"media-size=oe_4x6-label_4x6in&media-tracking=gap&media-type=thermal-transfer", "Changes saved.",
       {"^MNW", "^MTT"}, {"^MNN", "^JUS"}},
      {"media-size=oe_4x6-label_4x6in&media-tracking=warp&media-type=auto", "Unknown media tracking.", {"^MNW", "^MTT"},
       {}},
      {"media-size=custom&custom-width=6&custom-length=4&custom-units=in&media-tracking=&media-type=auto",
       "wider than the printer", {"^MNW", "^MTT"}, {}},
      {"media-size=oe_6x4-label_6x4in&media-tracking=&media-type=auto", "Unknown label size.", {"^MNW"}, {}},
      {"media-size=custom&custom-width=100&custom-length=50&custom-units=mm&media-tracking=continuous&media-type=auto",
       "Changes saved.", {"^MNN"}, {"^MT", "^MNW"}},
      {"media-size=oe_4x6-label_4x6in&media-tracking=&media-type=auto", "Changes saved.", {}, {"^MN", "^MT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    const std::string answer = PostForm("/labels/media", c.fields);
    EXPECT_NE(answer.find(c.banner), std::string::npos) << answer.substr(answer.find("<h1"), 400);
    const std::string setup = JobSetup(PrintLabel());
    for (const std::string& p : c.present) EXPECT_NE(setup.find(p), std::string::npos) << p << " in " << setup;
    for (const std::string& a : c.absent) EXPECT_EQ(setup.find(a), std::string::npos) << a << " in " << setup;
  }
  // The custom size is the label's: 100 x 50 mm are 799 x 400 dots.
  const std::string custom = PostForm(
      "/labels/media", "media-size=custom&custom-width=100&custom-length=50&custom-units=mm&media-tracking=&media-type=auto");
  EXPECT_NE(custom.find("Changes saved."), std::string::npos) << custom.substr(custom.find("<h1"), 300);
  const std::string zpl = PrintLabel();
  EXPECT_NE(zpl.find("^PW"), std::string::npos);
  const std::string shown = app_.WebPage("/labels/media");
  EXPECT_NE(shown.find("<option value=\"custom\" selected>"), std::string::npos) << shown.substr(shown.find("<h1"), 3000);
}

// A printer refuses labels wider than its print head, with a message that
// says so, whichever way the label was asked for; it offers the common
// label sizes that fit, and those only.
TEST_F(PrinterSettings, LabelsWiderThanThePrintHeadAreRefused) {
  ipp_t* attrs = app_.GetPrinterAttributes("labels");
  ASSERT_TRUE(attrs);
  ipp_attribute_t* media = ippFindAttribute(attrs, "media-supported", IPP_TAG_KEYWORD);
  ASSERT_TRUE(media);
  std::vector<std::string> offered;
  for (int i = 0; i < ippGetCount(media); ++i) offered.push_back(ippGetString(media, i, nullptr));
  ippDelete(attrs);
  for (const char* size : {"oe_1x0-5-label_1x0.5in", "oe_4x8-label_4x8in", "om_100x150-label_100x150mm"})
    EXPECT_NE(std::find(offered.begin(), offered.end(), size), offered.end()) << size;
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "oe_6x4-label_6x4in"), offered.end());

  // Refused when sent, the client saying why: a listed size of another
  // printer, a standard size, a custom size.
  for (const char* wide : {"oe_6x4-label_6x4in", "na_letter_8.5x11in", "custom_wide_5x3in"}) {
    SCOPED_TRACE(wide);
    const e2e::FilterResult r = app_.Run({"submit", "-d", "labels", "-o", std::string("media=") + wide, label_});
    EXPECT_NE(r.exitStatus, 0);
    EXPECT_NE(r.err.find(std::string("The label ") + wide), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is wider than the printer's print head (4.10 in)"), std::string::npos) << r.err;
  }
  // The 6 in printer's driver takes it.
  ASSERT_EQ(app_.AddPrinter("wide", "socket://127.0.0.1:" + std::to_string(printer_.port()), "kyvzpl_203_6in"), "");
  const int id = app_.Submit("wide", label_, {"media=oe_6x4-label_6x4in"});
  ASSERT_GT(id, 0);
  EXPECT_EQ(app_.WaitForJobEnd("wide", id, kTimeoutMs).state, IPP_JSTATE_COMPLETED);
}

// Every setting of the application is listed by `options` with its values
// and the printer's default, and shown on the Printing Defaults page with a
// plain label and its unit.
TEST_F(PrinterSettings, OptionsAndWebPageNameEverySetting) {
  ASSERT_TRUE(app_.SetPrinterAttributes("labels", [](ipp_t* r) {
    ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "cut-rhythm-default", nullptr, "every-page");
  }));
  const e2e::FilterResult r = app_.Run({"options", "-d", "labels"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  for (const char* line : {"-o cut-rhythm=every-page (default)", "-o cut-rhythm=never  Never", "-o cut-interval=1 to 20",
                           "-o halftone-method=ordered-4x4", "-o line-dashing=on", "-o line-dashing-min-length=5 to 100",
                           "-o line-dashing-dash=", "-o line-dashing-gap=", "-o mirror-image=on",
                           "-o image-rotation=rotate-90", "-o horizontal-offset=-20 to 20", "-o vertical-offset=",
                           "-o label-start-extra=0 to 20", "-o label-end-extra=", "-o save-printer-settings=off (default)",
                           "-o media=oe_4x6-label_4x6in"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

  const std::string page = app_.WebPage("/labels/printing");
  for (const char* label : {">Cut:</th>", ">Cut interval (labels):</th>", ">Shortest line dashed (mm):</th>",
                            ">Horizontal offset (mm, positive to the right):</th>",
                            ">Save the set-up in the printer:</th>", ">After every page</option>"})
    EXPECT_NE(page.find(label), std::string::npos) << label;
  EXPECT_EQ(page.find(">cut-interval:</th>"), std::string::npos);
}

// A job's copies count as impressions: each copy is a label.
TEST_F(PrinterSettings, CopiesCountAsImpressions) {
  const int id = app_.Submit("labels", label_, {"copies=3"});
  ASSERT_GT(id, 0);
  EXPECT_EQ(app_.WaitForJobEnd("labels", id, kTimeoutMs).state, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(ImpressionsCompleted(app_, "labels", id), 3);
}

}  // namespace
}  // namespace apptest
}  // namespace kyv

// One job, two ways: through a CUPS queue made from our PPD (the filter) and
// through a driverless CUPS queue whose printer is the printer application.
// The printer must get the same labels and the same copy and cutter
// commands either way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "app_harness.h"
#include "cups_harness.h"
#include "label_checks.h"
#include "pdf_writer.h"
#include "zpl_reader.h"

namespace kyv {
namespace apptest {
namespace {

constexpr int kTimeoutMs = 120000;

// Every ^PQ and ^MM command of a stream, in order.
std::vector<std::string> CopyAndModeCommands(const std::string& zpl) {
  static const std::regex kCommand(R"(\^(PQ[0-9,YN]*|MM[A-Z](,[YN])?))");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(zpl.begin(), zpl.end(), kCommand); it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

TEST(DriverlessQueue, PrintsWhatTheFilterPrints) {
  unlink(e2e::kJobLogPath);
  integration::LabelPrinter viaFilter, viaApp;
  ASSERT_NE(viaFilter.port(), 0);
  ASSERT_NE(viaApp.port(), 0);
  PrinterApp app;
  ASSERT_EQ(app.Start(), "");
  ASSERT_EQ(app.AddPrinter("labels", "socket://127.0.0.1:" + std::to_string(viaApp.port()), "kyvzpl_203"), "");
  // The cutter is the printer's mode, and the cut rhythm a default of the
  // printer: a driverless CUPS queue passes on only the standard attributes
  // it knows, so the application's own ones are set on the printer. The
  // filter's job start writes the printer's stored settings, which the
  // application does only when asked to.
  ASSERT_TRUE(app.SetPrinterAttributes("labels", [](ipp_t* r) {
    ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "label-mode-configured", nullptr, "cutter");
    ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "cut-rhythm-default", nullptr, "every-label");
    ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "save-printer-settings-default", nullptr, "on");
  }));

  integration::PrivateCupsd cupsd;
  ASSERT_EQ(cupsd.Start(), "");
  e2e::FilterResult r = cupsd.Client(
      integration::kLpadmin, {"-p", "filterq", "-v", "socket://127.0.0.1:" + std::to_string(viaFilter.port()), "-P",
                              e2e::PpdPath(203), "-o", "printer-error-policy=abort-job", "-E"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  ASSERT_EQ(cupsd.AddDriverlessQueue("appq", app.PrinterUri("labels"), kTimeoutMs), "") << cupsd.ErrorLog();

  integration::TempTree scratch;
  const std::vector<integration::PdfPage> pages = integration::NumberedPages(3);
  const std::string pdf = scratch.Write("three.pdf", integration::MakePdf(pages));
  struct Queue {
    const char* name;
    std::vector<std::string> options;
    integration::LabelPrinter& printer;
    std::string zpl;
  } queues[] = {
      // The application sends its printer's darkness (50 %) with every job,
      // and the print method when the job names one (the queue's MediaType
      // is IPP's media-type).
      {"filterq", {"-n", "2", "-o", "FeedModel=3", "-o", "CutMethod=1", "-o", "Density=15"}, viaFilter, ""},
      {"appq", {"-n", "2", "-o", "MediaType=DirectThermal"}, viaApp, ""},
  };
  for (Queue& q : queues) {
    SCOPED_TRACE(q.name);
    std::vector<std::string> args = {"-d", q.name};
    args.insert(args.end(), q.options.begin(), q.options.end());
    args.push_back(pdf);
    r = cupsd.Client(integration::kLp, args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const int id = integration::PrivateCupsd::JobIdFromLp(r.out);
    ASSERT_GT(id, 0);
    EXPECT_EQ(cupsd.WaitForJobEnd(id, kTimeoutMs).state, IPP_JSTATE_COMPLETED) << cupsd.ErrorLog() << app.Log();
    std::vector<std::string> got;
    ASSERT_TRUE(q.printer.WaitForJobs(1, kTimeoutMs, &got)) << cupsd.ErrorLog();
    q.zpl = got[0];
  }

  const zplreader::ReadResult fromFilter = integration::ReadPrinted(queues[0].zpl);
  const zplreader::ReadResult fromApp = integration::ReadPrinted(queues[1].zpl);
  ASSERT_EQ(fromFilter.labels.size(), 6u);
  ASSERT_EQ(fromApp.labels.size(), fromFilter.labels.size());
  for (size_t i = 0; i < fromApp.labels.size(); ++i) {
    SCOPED_TRACE(i);
    const zplreader::Label& a = fromApp.labels[i];
    const zplreader::Label& f = fromFilter.labels[i];
    EXPECT_EQ(a.quantity, 2);
    EXPECT_EQ(a.quantity, f.quantity);
    EXPECT_EQ(a.copy, f.copy);
    EXPECT_EQ(a.printMode, 'C');
    EXPECT_EQ(a.printMode, f.printMode);
    EXPECT_TRUE(a.cut);
    EXPECT_EQ(a.cut, f.cut);
    integration::ExpectLabelShows(a, pages[i / 2], 203);
    ASSERT_TRUE(a.image && f.image);
    EXPECT_EQ(a.width, f.width);
    EXPECT_EQ(a.length, f.length);
    EXPECT_EQ(a.image->bits, f.image->bits) << "the label's dots differ";
  }
  EXPECT_EQ(CopyAndModeCommands(queues[1].zpl), CopyAndModeCommands(queues[0].zpl));
  // Beyond the labels: the whole stream, job set-up included, byte for byte.
  EXPECT_TRUE(queues[1].zpl == queues[0].zpl) << queues[0].zpl.size() << " vs " << queues[1].zpl.size();
  if (::testing::Test::HasFailure()) std::cerr << "--- the application's job log ---\n" << app.JobLog();
}

}  // namespace
}  // namespace apptest
}  // namespace kyv

// Jobs sent straight to the printer application with its own `submit`:
// pictures print as labels of their size, printer commands pass unchanged,
// and jobs that cannot print end with a reason while the server goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app_harness.h"
#include "one_printer_test.h"
#include "label_files.h"
#include "picture_files.h"
#include "zpl_reader.h"

namespace kyv {
namespace apptest {
namespace {

constexpr int kTimeoutMs = 60000;

class AppJobs : public OnePrinterTest {
 protected:
  // The bytes of the nth connection that brought any: a job that fails
  // before its first page may open the device and send nothing.
  std::string Received(size_t nth) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    for (size_t connections = 1; std::chrono::steady_clock::now() < deadline;) {
      std::vector<std::string> got;
      if (printer_.WaitForJobs(connections, 200, &got)) connections = got.size() + 1;
      std::vector<std::string> sent;
      for (std::string& g : got)
        if (!g.empty()) sent.push_back(std::move(g));
      if (sent.size() >= nth) return sent[nth - 1];
    }
    ADD_FAILURE() << "the printer did not get " << nth << " jobs";
    return "";
  }

  // Submits and waits for the end; the job must complete.
  void PrintAndExpectCompleted(const std::string& file, const std::vector<std::string>& options = {}) {
    const int id = app_.Submit("labels", file, options);
    ASSERT_GT(id, 0) << app_.Log();
    const PrinterApp::JobInfo job = app_.WaitForJobEnd("labels", id, kTimeoutMs);
    EXPECT_EQ(job.state, IPP_JSTATE_COMPLETED) << job.message;
  }

};

// A PNG and a JPEG, each at the printer's resolution: one graphic per
// picture, the label as large as the picture, the rectangle where the
// picture has it, and the copies as the label's quantity.
TEST_F(AppJobs, PicturesPrintAsLabelsOfTheirSize) {
  const Picture shipping{812, 1218, 100, 150, 500, 400};  // 4 x 6 in
  const Picture small{406, 203, 40, 30, 300, 120};        // 2 x 1 in
  PrintAndExpectCompleted(Write("shipping.png", PngOf(shipping)), {"copies=2"});
  const std::string jpeg = JpegOf(small, scratch_.path());
  ASSERT_FALSE(jpeg.empty());
  PrintAndExpectCompleted(Write("small.jpg", jpeg), {"media=oe_2x1-label_2x1in"});

  struct Case {
    const char* name;
    const Picture& picture;
    long quantity;
  } cases[] = {{"png", shipping, 2}, {"jpeg", small, 1}};
  size_t nth = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zpl = Received(++nth);
    const zplreader::ReadResult read = zplreader::ReadZpl(zpl);
    ASSERT_TRUE(read.ok()) << read.errors.front();
    EXPECT_EQ(read.labels.size(), static_cast<size_t>(c.quantity));
    ASSERT_FALSE(read.labels.empty());
    const zplreader::Label& label = read.labels[0];
    EXPECT_EQ(label.quantity, c.quantity);
    EXPECT_NEAR(label.width, c.picture.width, 12);
    EXPECT_NEAR(label.length, c.picture.height, 12);
    ExpectShowsRectangle(label, c.picture, 6);
    // One download per job: copies are the printer's quantity, not pages.
    size_t downloads = 0;
    for (size_t at = zpl.find("~DG"); at != std::string::npos; at = zpl.find("~DG", at + 1)) ++downloads;
    EXPECT_EQ(downloads, 1u);
  }
}

// Printer commands made by an application reach the printer unchanged:
// nothing added before or after, every byte value kept.
TEST_F(AppJobs, RawPrinterCommandsArriveByteForByte) {
  std::string zpl = "^XA\r\n^FO50,50^GB200,100,100^FS\r\n^FO10,10^FDbytes:";
  for (int i = 0; i < 256; ++i) zpl.push_back(static_cast<char>(i));
  zpl += "^FS\r\n^PQ3^XZ\r\n";
  while (zpl.size() < 200000) zpl += "^XA^FO20,20^FDfiller line that makes the job span many writes^FS^XZ\n";
  PrintAndExpectCompleted(Write("own.zpl", zpl));
  EXPECT_EQ(Received(1), zpl);
}

// Identify-Printer feeds one blank label, and nothing else reaches the
// printer; a job sent afterwards still prints.
TEST_F(AppJobs, IdentifyFeedsOneBlankLabel) {
  ASSERT_TRUE(app_.IdentifyPrinter("labels"));
  EXPECT_EQ(Received(1), "~PH\r\n");
  std::string zpl = "^XA^FO10,10^GB50,50,50^FS^XZ\r\n";
  PrintAndExpectCompleted(Write("own.zpl", zpl));
  EXPECT_EQ(Received(2), zpl);
}

// The printer's Label page sets what PAPPL's pages do not: the label mode
// and the tear-off position. Values the printer cannot take are refused and
// change nothing; the next job sets the printer up with what was saved.
TEST_F(AppJobs, LabelPageSetsModeAndTearOffPosition) {
  const std::string page = app_.WebPage("/labels/label");
  const std::string field = "name=\"session\" value=\"";
  const size_t at = page.find(field);
  ASSERT_NE(at, std::string::npos) << page;
  const std::string session = page.substr(at + field.size(), page.find('"', at + field.size()) - at - field.size());
  struct Case {
    std::string form;
    const char* banner;
  } const cases[] = {
      {"session=" + session + "&label-mode=cutter&label-tear-offset=15.5", "The tear-off position is out of range."},
      {"session=" + session + "&label-mode=sideways&label-tear-offset=1", "Unknown label mode."},
      {"session=forged&label-mode=peel-off&label-tear-offset=1", "Invalid form submission."},
      {"session=" + session + "&label-mode=cutter&label-tear-offset=2.5", "Changes saved."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_NE(app_.WebPage("/labels/label", c.form).find(c.banner), std::string::npos);
  }
  ipp_t* attrs = app_.GetPrinterAttributes("labels");
  ASSERT_TRUE(attrs);
  EXPECT_STREQ(ippGetString(ippFindAttribute(attrs, "label-mode-configured", IPP_TAG_KEYWORD), 0, nullptr), "cutter");
  EXPECT_EQ(ippGetInteger(ippFindAttribute(attrs, "label-tear-offset-configured", IPP_TAG_INTEGER), 0), 250);
  ippDelete(attrs);
  // 2.5 mm are 20 dots at 203 dpi.
  PrintAndExpectCompleted(Write("label.png", PngOf(Picture{406, 203, 40, 30, 300, 120})));
  const std::string zpl = Received(1);
  EXPECT_NE(zpl.find("^MMC"), std::string::npos) << zpl.substr(0, 200);
  EXPECT_NE(zpl.find("~TA020\r\n"), std::string::npos) << zpl.substr(0, 200);
}

// Jobs held until a time print once it has come, by themselves, and not
// before: a time a few seconds ahead, the part of the day it is now, and an
// hour ahead while other jobs print; a job held indefinitely waits; a job
// released before its document came prints once it comes. PAPPL printed the
// job an hour ahead with the next job, never released the others, and made
// the early released job pending without a document, for good.
TEST_F(AppJobs, JobsHeldUntilATimePrintWhenItComes) {
  const std::string document = PngOf(Picture{406, 203, 40, 30, 300, 120});
  const time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const char* current = local.tm_hour >= 6 && local.tm_hour < 18 ? "day-time" : "evening";
  auto heldUntil = [&](time_t until) {
    return app_.PrintJob("labels", document, "image/png",
                         [&](ipp_t* r) { ippAddDate(r, IPP_TAG_JOB, "job-hold-until-time", ippTimeToDate(until)); });
  };
  auto heldFor = [&](const char* keyword) {
    return app_.PrintJob("labels", document, "image/png", [&](ipp_t* r) {
      ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, keyword);
    });
  };
  const int later = heldUntil(now + 3600);
  const int soon = heldUntil(now + 2);
  const int waiting = heldFor("indefinite");
  const int partOfDay = heldFor(current);
  for (const int id : {later, soon, waiting, partOfDay}) ASSERT_GT(id, 0) << app_.lastRefusal();
  PrinterApp::JobInfo job;
  ASSERT_TRUE(app_.GetJob("labels", soon, &job));
  EXPECT_EQ(job.state, IPP_JSTATE_HELD) << "held until 2 s from now";

  const int early = app_.Request("labels", IPP_OP_CREATE_JOB, 0).second;
  ASSERT_GT(early, 0);
  EXPECT_EQ(app_.Request("labels", IPP_OP_RELEASE_JOB, early).first, IPP_STATUS_OK);
  EXPECT_EQ(app_.Request("labels", IPP_OP_SEND_DOCUMENT, early, "image/png", document).first, IPP_STATUS_OK);
  const int plain = app_.PrintJob("labels", document, "image/png");
  for (const int id : {soon, partOfDay, early, plain}) {
    SCOPED_TRACE(id == soon ? "until a time" : id == partOfDay ? current : id == early ? "released early" : "plain");
    EXPECT_EQ(app_.WaitForJobEnd("labels", id, 20000).state, IPP_JSTATE_COMPLETED);
  }
  for (const int id : {later, waiting}) {
    SCOPED_TRACE(id == later ? "an hour ahead" : "indefinite");
    ASSERT_TRUE(app_.GetJob("labels", id, &job));
    EXPECT_EQ(job.state, IPP_JSTATE_HELD);
    EXPECT_TRUE(app_.CancelJob("labels", id));
  }
}

// Jobs that cannot print end failed with a reason; the server keeps
// serving, and the next job prints as usual.
TEST_F(AppJobs, BadJobsEndWithAReasonAndTheNextJobPrints) {
  HangingUpPrinter gone(1024), stalled(1024, true);
  ASSERT_NE(gone.port(), 0);
  ASSERT_NE(stalled.port(), 0);
  ASSERT_EQ(app_.AddPrinter("gone", "socket://127.0.0.1:" + std::to_string(gone.port()), "kyvzpl_203"), "");
  ASSERT_EQ(app_.AddPrinter("stalled", "socket://127.0.0.1:" + std::to_string(stalled.port()), "kyvzpl_203"), "");
  const Picture page{812, 1218, 100, 150, 500, 400};
  // Random dots make graphics far larger than what the printer takes, and
  // than what the connection holds in its buffers: the printer is seen to
  // be gone within the job.
  Picture busy = page;
  busy.noise = true;
  Picture full{812, 1218, 0, 0, 812, 1218};
  full.noise = true;

  struct Case {
    const char* name;
    const char* printer;
    std::string file;
    std::vector<std::string> options;
    std::vector<std::string> anyReason;  // one of these must be given
    size_t labelsPrinted;                // whole pages before the bad one still print
  } cases[] = {
      {"huge png", "labels", Write("huge.png", PngClaiming(100000, 100000)), {},
       {"document-unprintable-error", "document-format-error"}, 0},
      {"pdf without pages", "labels",
       Write("bad.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"),
       {}, {"document-format-error"}, 0},
      {"truncated pwg raster", "labels", Write("short.pwg", PwgOf(busy, 2, 0.75)), {}, {"document-format-error"}, 1},
      {"printer hangs up", "gone", Write("busy.pwg", PwgOf(full, 12)), {}, {"printer-stopped"}, 0},
      // Small enough to fit in the connection's buffers: only the wait for
      // the printer to take it all finds that it stopped reading.
      {"printer stops reading", "stalled", Write("one.png", PngOf(busy)), {}, {"printer-stopped"}, 0},
  };
  size_t printed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = app_.Submit(c.printer, c.file, c.options);
    ASSERT_GT(id, 0);
    const PrinterApp::JobInfo job = app_.WaitForJobEnd(c.printer, id, kTimeoutMs);
    EXPECT_EQ(job.state, IPP_JSTATE_ABORTED);
    bool reasoned = false;
    for (const std::string& r : c.anyReason) reasoned = reasoned || job.HasReason(r);
    std::string all;
    for (const std::string& r : job.reasons) all += r + " ";
    EXPECT_TRUE(reasoned) << all << " / " << job.message;
    EXPECT_FALSE(job.message.empty());
    if (c.labelsPrinted) {
      const zplreader::ReadResult read = zplreader::ReadZpl(Received(++printed));
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(read.labels.size(), c.labelsPrinted);
    }
    // The server still answers, and prints the next job.
    PrintAndExpectCompleted(Write("next.png", PngOf(page)));
    const zplreader::ReadResult read = zplreader::ReadZpl(Received(++printed));
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.labels.size(), 1u);
    ExpectShowsRectangle(read.labels[0], page, 6);
  }
  EXPECT_GE(gone.connections(), 1u);
  EXPECT_GE(stalled.connections(), 1u);
  // Whether a printer is offline is what the latest look at it found, not
  // what a failed job left (app_status_test.cpp).
}

}  // namespace
}  // namespace apptest
}  // namespace kyv

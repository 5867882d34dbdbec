// The application knows its printer: what the stand-in printer reports to
// ~HQES and ~HS becomes printer-state-reasons, supplies and ready media;
// jobs wait while the printer cannot print and go on by themselves; a job
// is done only when the printer took every byte; cancels and SIGTERM take
// effect at once whatever the printer does.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.h"
#include "label_files.h"

namespace kyv {
namespace apptest {
namespace {

using integration::NowMs;
using integration::PrinterCondition;

constexpr int kTimeoutMs = 60000;
// Long enough for a look at the printer (every second) and its report.
constexpr int kReportMs = 10000;

bool WaitFor(const std::function<bool()>& ready, int timeoutMs) {
  for (const long long end = NowMs() + timeoutMs; NowMs() < end; usleep(50 * 1000))
    if (ready()) return true;
  return ready();
}

// A printer-group attribute's values, joined by spaces.
std::string Values(PrinterApp& app, const std::string& printer, const char* name) {
  ipp_t* attrs = app.GetPrinterAttributes(printer);
  if (!attrs) return "(no answer)";
  char text[1024] = "";
  if (ipp_attribute_t* a = ippFindAttribute(attrs, name, IPP_TAG_ZERO)) ippAttributeString(a, text, sizeof text);
  ippDelete(attrs);
  return text;
}

bool Has(const std::string& list, const std::string& value) {
  return ("," + list + ",").find("," + value + ",") != std::string::npos;
}

// Printer commands of about `size` bytes, many labels.
std::string Commands(size_t size) {
  std::string zpl;
  for (int i = 0; zpl.size() < size; ++i)
    zpl += "^XA^FO20,20^GB300,100,4^FS^FO40,40^FDlabel " + std::to_string(i) + "^FS^XZ\r\n";
  return zpl;
}

// A loopback port where nothing listens: connections are refused.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// An address that does not answer: its one place in the queue of waiting
// connections is taken, so that the next connection's requests go
// unanswered, as with a printer that is switched off.
class MuteAddress {
 public:
  MuteAddress() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || listen(listen_, 0) != 0)
      return;
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    port_ = ntohs(addr.sin_port);
    usleep(100 * 1000);
  }
  ~MuteAddress() {
    if (filler_ >= 0) close(filler_);
    if (listen_ >= 0) close(listen_);
  }
  int port() const { return port_; }

 private:
  int listen_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

class AppStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(printer_.port(), 0);
    ASSERT_EQ(app_.Start(), "");
    ASSERT_EQ(app_.AddPrinter("labels", Uri(printer_.port()), "kyvzpl_203"), "");
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "--- the server's log ---\n" << app_.Log();
  }

  static std::string Uri(int port) { return "socket://127.0.0.1:" + std::to_string(port); }

  std::string Reasons(const std::string& printer = "labels") {
    return Values(app_, printer, "printer-state-reasons");
  }

  bool WaitForReason(const std::string& reason, const std::string& printer = "labels") {
    return WaitFor([&] { return Has(Reasons(printer), reason); }, kReportMs);
  }

  PrinterApp::JobInfo Job(int id, const std::string& printer = "labels") {
    PrinterApp::JobInfo info;
    app_.GetJob(printer, id, &info);
    return info;
  }

  bool WaitForJob(int id, const std::function<bool(const PrinterApp::JobInfo&)>& ready,
                  const std::string& printer = "labels", int timeoutMs = kReportMs) {
    return WaitFor([&] { return ready(Job(id, printer)); }, timeoutMs);
  }

  // The jobs the stand-in printer got so far, waiting up to `timeoutMs`
  // for the `count`th.
  std::vector<std::string> Jobs(size_t count, int timeoutMs) {
    std::vector<std::string> got;
    printer_.WaitForJobs(count, timeoutMs, &got);
    return got;
  }

  PrinterApp app_;
  integration::LabelPrinter printer_;
  integration::TempTree scratch_;
};

// Each condition the printer reports shows in printer-state-reasons within
// seconds, and leaves when the printer recovers; supplies follow.
TEST_F(AppStatus, PrinterStateReasonsFollowThePrinter) {
  ASSERT_TRUE(WaitFor([&] { return Reasons() == "none" && !Values(app_, "labels", "marker-levels").empty(); },
                      kReportMs))
      << Reasons();
  PrinterCondition healthy;
  struct Case {
    const char* name;
    uint32_t errors, warnings;
    bool paused;
    const char* reason;
    const char* supply;  // the supply whose level drops to 0, if any
  } const cases[] = {
      {"media out", 0x1, 0, false, "media-empty", "Labels"},
      {"head open", 0x4, 0, false, "cover-open", nullptr},
      {"ribbon out", 0x2, 0, false, "marker-supply-empty", "Ribbon"},
      {"cutter fault", 0x8, 0, false, "other", nullptr},
      {"labels low", 0, 0x8, false, "media-low", nullptr},
      {"paused at its panel", 0, 0, true, "other", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterCondition condition;
    condition.errors = c.errors;
    condition.warnings = c.warnings;
    condition.paused = c.paused;
    printer_.SetCondition(condition);
    EXPECT_TRUE(WaitForReason(c.reason)) << Reasons();
    if (c.supply) {
      const std::string names = Values(app_, "labels", "marker-names");
      const std::string levels = Values(app_, "labels", "marker-levels");
      EXPECT_TRUE(Has(names, "Labels") && Has(names, "Ribbon")) << names;
      const std::string expected = std::string(c.supply) == "Labels" ? "0,100" : "100,0";
      EXPECT_EQ(levels, expected) << names;
    }
    printer_.SetCondition(healthy);
    EXPECT_TRUE(WaitFor([&] { return Reasons() == "none"; }, kReportMs)) << Reasons();
  }
  // Looks at the printer are not jobs.
  EXPECT_GT(printer_.Looks(), 0u);
  EXPECT_TRUE(Jobs(1, 0).empty());
}

// The label length the printer measured is offered as ready media where a
// size has it, keeping the width of the size ready before.
TEST_F(AppStatus, MeasuredLabelLengthIsReadyMedia) {
  PrinterCondition condition;
  condition.labelLengthDots = 406;  // 2 inches at 203 dpi
  printer_.SetCondition(condition);
  EXPECT_TRUE(WaitFor([&] { return Values(app_, "labels", "media-ready") == "oe_4x2-label_4x2in"; }, kReportMs))
      << Values(app_, "labels", "media-ready");
}

// A job sent while the printer is out of labels waits, unfinished, with
// printer-stopped; it prints once, by itself, when the printer recovers.
TEST_F(AppStatus, JobWaitsWhileThePrinterCannotPrint) {
  PrinterCondition out;
  out.errors = 0x1;
  printer_.SetCondition(out);
  ASSERT_TRUE(WaitForReason("media-empty")) << Reasons();
  const std::string zpl = Commands(5000);
  const int id = app_.Submit("labels", scratch_.Write("wait.zpl", zpl));
  ASSERT_GT(id, 0);
  ASSERT_TRUE(WaitForJob(id, [](const PrinterApp::JobInfo& j) { return j.HasReason("printer-stopped"); }));
  usleep(2000 * 1000);
  const PrinterApp::JobInfo waiting = Job(id);
  EXPECT_EQ(waiting.state, IPP_JSTATE_PROCESSING);
  EXPECT_TRUE(waiting.HasReason("printer-stopped"));
  EXPECT_NE(waiting.message.find("out of labels"), std::string::npos) << waiting.message;
  EXPECT_TRUE(Jobs(1, 0).empty()) << "a job was sent to a printer out of labels";

  printer_.SetCondition(PrinterCondition{});
  const PrinterApp::JobInfo done = app_.WaitForJobEnd("labels", id, kTimeoutMs);
  EXPECT_EQ(done.state, IPP_JSTATE_COMPLETED) << done.message;
  EXPECT_FALSE(done.HasReason("printer-stopped"));
  const std::vector<std::string> got = Jobs(2, 1500);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], zpl);
}

// A printer known to answer is asked as a picture job begins, while the
// picture is read and drawn: when it has just run out of labels, unseen
// by the last look, the job waits all the same, and nothing of it is sent;
// it prints once, whole, when the printer recovers.
TEST_F(AppStatus, APictureJobWaitsForAPrinterThatJustRanOut) {
  ASSERT_TRUE(WaitFor([&] { return printer_.Looks() > 0 && Reasons() == "none"; }, kReportMs)) << Reasons();
  PrinterCondition out;
  out.errors = 0x1;
  printer_.SetCondition(out);
  const Picture picture{812, 1218, 100, 150, 500, 400};
  const struct {
    const char* name;
    std::string document;
  } cases[] = {{"label.png", PngOf(picture)}, {"label.pwg", PwgOf(picture)}};
  size_t printed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = app_.Submit("labels", scratch_.Write(c.name, c.document));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitForJob(id, [](const PrinterApp::JobInfo& j) { return j.HasReason("printer-stopped"); }));
    // Not "The labels wait at the printer": nothing was sent.
    const PrinterApp::JobInfo waiting = Job(id);
    EXPECT_EQ(waiting.state, IPP_JSTATE_PROCESSING);
    EXPECT_EQ(waiting.message.rfind("Waiting for the printer", 0), 0u) << waiting.message;
    EXPECT_EQ(Jobs(printed + 1, 500).size(), printed) << "a job was sent to a printer out of labels";
    printer_.SetCondition(PrinterCondition{});
    const PrinterApp::JobInfo done = app_.WaitForJobEnd("labels", id, kTimeoutMs);
    EXPECT_EQ(done.state, IPP_JSTATE_COMPLETED) << done.message;
    const std::vector<std::string> got = Jobs(++printed, kReportMs);
    ASSERT_EQ(got.size(), printed);
    const zplreader::ReadResult read = zplreader::ReadZpl(got.back());
    ASSERT_TRUE(read.ok()) << read.errors.front();
    ASSERT_EQ(read.labels.size(), 1u);
    ExpectShowsRectangle(read.labels[0], picture, 6);
    printer_.SetCondition(out);
  }
}

// A printer that hangs up once it has answered, before any job data came
// (as one that drops idle connections soon): the job is sent over a new
// connection, whole, and completes.
TEST_F(AppStatus, APrinterThatHangsUpAfterItsAnswerGetsTheJobAnew) {
  ASSERT_TRUE(WaitFor([&] { return printer_.Looks() > 0 && Reasons() == "none"; }, kReportMs)) << Reasons();
  printer_.SetHangUpAfterAnswer(true);
  const Picture picture{812, 1218, 100, 150, 500, 400};
  const int id = app_.Submit("labels", scratch_.Write("label.png", PngOf(picture)));
  ASSERT_GT(id, 0);
  const PrinterApp::JobInfo done = app_.WaitForJobEnd("labels", id, kTimeoutMs);
  EXPECT_EQ(done.state, IPP_JSTATE_COMPLETED) << done.message;
  const std::vector<std::string> got = Jobs(1, kReportMs);
  ASSERT_EQ(got.size(), 1u);
  const zplreader::ReadResult read = zplreader::ReadZpl(got[0]);
  ASSERT_TRUE(read.ok()) << read.errors.front();
  ASSERT_EQ(read.labels.size(), 1u);
  ExpectShowsRectangle(read.labels[0], picture, 6);
}

// A job waiting for its printer is cancelled at once, and nothing of it
// reaches the printer.
TEST_F(AppStatus, CancelOfAWaitingJobTakesEffectAtOnce) {
  PrinterCondition open;
  open.errors = 0x4;
  printer_.SetCondition(open);
  ASSERT_TRUE(WaitForReason("cover-open")) << Reasons();
  const int id = app_.Submit("labels", scratch_.Write("wait.zpl", Commands(2000)));
  ASSERT_GT(id, 0);
  ASSERT_TRUE(WaitForJob(id, [](const PrinterApp::JobInfo& j) { return j.HasReason("printer-stopped"); }));
  const long long start = NowMs();
  ASSERT_TRUE(app_.CancelJob("labels", id));
  EXPECT_TRUE(WaitForJob(id, [](const PrinterApp::JobInfo& j) { return j.state == IPP_JSTATE_CANCELED; },
                         "labels", 1000));
  EXPECT_LE(NowMs() - start, 1000);
  printer_.SetCondition(PrinterCondition{});
  EXPECT_TRUE(Jobs(1, 2000).empty());
}

// A printer that runs out of labels while a job's data is on its way: the
// job is not reported done until the printer can print its labels, and
// then it is, without sending them again.
TEST_F(AppStatus, LabelsWaitAtThePrinterUntilItRecovers) {
  ASSERT_TRUE(WaitFor([&] { return printer_.Looks() > 0; }, kReportMs));
  const std::string zpl = Commands(200000);
  printer_.HoldAfter(1000);
  const int id = app_.Submit("labels", scratch_.Write("long.zpl", zpl));
  ASSERT_GT(id, 0);
  ASSERT_TRUE(WaitFor([&] { return printer_.Holding(); }, kReportMs));
  PrinterCondition out;
  out.errors = 0x1;
  printer_.SetCondition(out);
  printer_.Release();
  ASSERT_TRUE(WaitForJob(id, [](const PrinterApp::JobInfo& j) { return j.HasReason("printer-stopped"); }));
  const PrinterApp::JobInfo waiting = Job(id);
  EXPECT_EQ(waiting.state, IPP_JSTATE_PROCESSING);
  EXPECT_NE(waiting.message.find("wait at the printer"), std::string::npos) << waiting.message;
  printer_.SetCondition(PrinterCondition{});
  const PrinterApp::JobInfo done = app_.WaitForJobEnd("labels", id, kTimeoutMs);
  EXPECT_EQ(done.state, IPP_JSTATE_COMPLETED) << done.message;
  const std::vector<std::string> got = Jobs(2, 1500);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], zpl);
}

// A raster job that comes while another job prints waits its turn: it is
// never refused as busy, and both print.
TEST_F(AppStatus, ARasterJobThatComesWhileAnotherPrintsWaitsItsTurn) {
  ASSERT_TRUE(WaitFor([&] { return printer_.Looks() > 0; }, kReportMs));
  printer_.HoldAfter(1000);
  const int first = app_.Submit("labels", scratch_.Write("long.zpl", Commands(200000)));
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitFor([&] { return printer_.Holding(); }, kReportMs));
  const int second = app_.PrintJob("labels", PwgOf(Picture{406, 203, 40, 30, 300, 120}, 1), "image/pwg-raster");
  EXPECT_GT(second, 0) << app_.lastRefusal();
  printer_.Release();
  EXPECT_EQ(app_.WaitForJobEnd("labels", first, kTimeoutMs).state, IPP_JSTATE_COMPLETED);
  if (second > 0) {
    EXPECT_EQ(app_.WaitForJobEnd("labels", second, kTimeoutMs).state, IPP_JSTATE_COMPLETED);
  }
}

// A printer that runs out of labels in the middle of a job gets no further
// label until it can print again; the job then goes on by itself, and the
// printer gets each label once.
TEST_F(AppStatus, AJobStopsBetweenLabelsWhileThePrinterCannotPrint) {
  const Picture page{406, 203, 40, 30, 300, 120};
  printer_.HoldAfter(200);
  const int id = app_.Submit("labels", scratch_.Write("three.pwg", PwgOf(page, 3)));
  ASSERT_GT(id, 0);
  ASSERT_TRUE(WaitFor([&] { return printer_.Holding(); }, kReportMs));
  PrinterCondition out;
  out.errors = 0x1;
  printer_.SetCondition(out);
  printer_.Release();
  ASSERT_TRUE(WaitForJob(id, [](const PrinterApp::JobInfo& j) { return j.HasReason("printer-stopped"); }));
  const PrinterApp::JobInfo waiting = Job(id);
  EXPECT_EQ(waiting.state, IPP_JSTATE_PROCESSING);
  // Waiting with labels still to send, not with all of them at the printer.
  EXPECT_EQ(waiting.message, "Waiting for the printer: out of labels");
  printer_.SetCondition(PrinterCondition{});
  const PrinterApp::JobInfo done = app_.WaitForJobEnd("labels", id, kTimeoutMs);
  EXPECT_EQ(done.state, IPP_JSTATE_COMPLETED) << done.message;
  const std::vector<std::string> got = Jobs(2, 1500);
  ASSERT_EQ(got.size(), 1u);
  const zplreader::ReadResult read = zplreader::ReadZpl(got[0]);
  ASSERT_TRUE(read.ok()) << read.errors.front();
  EXPECT_EQ(read.labels.size(), 3u);
}

// A printer that accepts a connection and closes it at once takes nothing:
// its job never completes; it waits with printer-stopped, the printer shows
// offline, and a cancel ends it.
TEST_F(AppStatus, APrinterThatClosesAtOnceCompletesNothing) {
  HangingUpPrinter closes(0);
  ASSERT_NE(closes.port(), 0);
  ASSERT_EQ(app_.AddPrinter("closes", Uri(closes.port()), "kyvzpl_203"), "");
  const int id = app_.Submit("closes", scratch_.Write("job.zpl", Commands(3000)));
  ASSERT_GT(id, 0);
  ASSERT_TRUE(WaitForJob(id, [](const PrinterApp::JobInfo& j) { return j.HasReason("printer-stopped"); }, "closes"));
  usleep(3000 * 1000);
  EXPECT_EQ(Job(id, "closes").state, IPP_JSTATE_PROCESSING);
  EXPECT_TRUE(Has(Reasons("closes"), "offline")) << Reasons("closes");
  ASSERT_TRUE(app_.CancelJob("closes", id));
  EXPECT_TRUE(WaitForJob(id, [](const PrinterApp::JobInfo& j) { return j.state == IPP_JSTATE_CANCELED; }, "closes",
                         1000));
  EXPECT_GE(closes.connections(), 2u);
}

// A printer that keeps taking data, slower than the time limit of silence
// allows for the whole job, is never declared stopped.
TEST_F(AppStatus, ASlowPrinterIsNeverDeclaredStopped) {
  const std::string zpl = Commands(240000);
  printer_.SetReadRate(40000);  // six seconds for the job; the limit is three
  const long long start = NowMs();
  const int id = app_.Submit("labels", scratch_.Write("slow.zpl", zpl));
  ASSERT_GT(id, 0);
  const PrinterApp::JobInfo done = app_.WaitForJobEnd("labels", id, kTimeoutMs);
  EXPECT_EQ(done.state, IPP_JSTATE_COMPLETED) << done.message;
  EXPECT_GT(NowMs() - start, kDeviceTimeoutSeconds * 1000);
  const std::vector<std::string> got = Jobs(1, kTimeoutMs);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], zpl);
}

// A cancel takes effect within a second while the printer takes no data,
// and while its address does not answer; the printer's attributes answer
// meanwhile.
TEST_F(AppStatus, CancelTakesEffectWhileThePrinterDoesNotAnswer) {
  HangingUpPrinter stalled(4096, true);
  MuteAddress mute;
  ASSERT_NE(stalled.port(), 0);
  ASSERT_NE(mute.port(), 0);
  ASSERT_EQ(app_.AddPrinter("stalled", Uri(stalled.port()), "kyvzpl_203"), "");
  ASSERT_EQ(app_.AddPrinter("mute", Uri(mute.port()), "kyvzpl_203"), "");
  for (const char* printer : {"stalled", "mute"}) {
    SCOPED_TRACE(printer);
    const int id = app_.Submit(printer, scratch_.Write("big.zpl", Commands(4000000)));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitForJob(id, [](const PrinterApp::JobInfo& j) { return j.state == IPP_JSTATE_PROCESSING; }, printer));
    usleep(1200 * 1000);
    for (int i = 0; i < 3; ++i) {
      const long long asked = NowMs();
      EXPECT_NE(Values(app_, printer, "printer-state"), "(no answer)");
      EXPECT_LE(NowMs() - asked, 1000);
    }
    const long long start = NowMs();
    ASSERT_TRUE(app_.CancelJob(printer, id));
    EXPECT_TRUE(WaitForJob(id, [](const PrinterApp::JobInfo& j) { return j.state == IPP_JSTATE_CANCELED; }, printer,
                           1000));
    EXPECT_LE(NowMs() - start, 1000);
  }
}

// SIGTERM while a job retries a printer that refuses connections: the
// server ends within seconds; after a restart that job is aborted with a
// reason, the job queued behind it is still there, and a job to a working
// printer completes with its bytes delivered.
TEST_F(AppStatus, SigtermEndsTheServerAtOnceAndKeepsTheQueue) {
  ASSERT_EQ(app_.AddPrinter("away", Uri(ClosedPort()), "kyvzpl_203"), "");
  const int first = app_.Submit("away", scratch_.Write("first.zpl", Commands(1000)));
  const int second = app_.Submit("away", scratch_.Write("second.zpl", Commands(1000)));
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  ASSERT_TRUE(WaitForJob(first, [](const PrinterApp::JobInfo& j) { return j.HasReason("printer-stopped"); }, "away"));
  EXPECT_TRUE(WaitForReason("offline", "away")) << Reasons("away");

  const long long took = app_.Terminate(10000);
  EXPECT_GE(took, 0) << "the server did not end within 10 s";
  EXPECT_LE(took, 10000);
  ASSERT_EQ(app_.Start(), "");

  const PrinterApp::JobInfo aborted = Job(first, "away");
  EXPECT_EQ(aborted.state, IPP_JSTATE_ABORTED);
  EXPECT_TRUE(aborted.HasReason("aborted-by-system"));
  // The queued job starts again by itself, and waits for its printer.
  EXPECT_TRUE(WaitForJob(second, [](const PrinterApp::JobInfo& j) { return j.HasReason("printer-stopped"); }, "away"));
  EXPECT_EQ(Job(second, "away").state, IPP_JSTATE_PROCESSING);

  const std::string zpl = Commands(3000);
  const int next = app_.Submit("labels", scratch_.Write("next.zpl", zpl));
  ASSERT_GT(next, 0);
  const PrinterApp::JobInfo done = app_.WaitForJobEnd("labels", next, kTimeoutMs);
  EXPECT_EQ(done.state, IPP_JSTATE_COMPLETED) << done.message;
  const std::vector<std::string> got = Jobs(1, kTimeoutMs);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], zpl);
}

}  // namespace
}  // namespace apptest
}  // namespace kyv

// Printing through a real scheduler: a private cupsd with one queue made from
// our PPD, whose device is a socket where the test listens as a network label
// printer. Jobs go in with lp, come out as the bytes the printer would get.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cups_harness.h"
#include "label_checks.h"
#include "pdf_writer.h"

namespace kyv {
namespace integration {
namespace {

constexpr int kJobTimeoutMs = 90000;

class PrintQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    // The jobs run as the spooler's user, who may only write the fixed
    // debug log when no earlier run as root left one behind.
    unlink(e2e::kJobLogPath);
    ASSERT_NE(printer_.port(), 0);
    const std::string error = cupsd_.Start();
    ASSERT_EQ(error, "");
    const e2e::FilterResult r = cupsd_.Client(
        kLpadmin, {"-p", kQueue, "-v", "socket://127.0.0.1:" + std::to_string(printer_.port()), "-P",
                   e2e::PpdPath(203), "-o", "printer-error-policy=abort-job", "-E"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
  }

  // lp with the queue and the arguments; the job id, 0 when lp refused.
  int Print(const std::vector<PdfPage>& pages, std::vector<std::string> args) {
    const std::string pdf = scratch_.Write("job" + std::to_string(++jobs_) + ".pdf", MakePdf(pages));
    args.insert(args.begin(), {"-d", kQueue});
    args.push_back(pdf);
    const e2e::FilterResult r = cupsd_.Client(kLp, args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return PrivateCupsd::JobIdFromLp(r.out);
  }

  // The bytes of the next job the printer received.
  std::string Received(size_t nth) {
    std::vector<std::string> got;
    EXPECT_TRUE(printer_.WaitForJobs(nth, kJobTimeoutMs, &got)) << cupsd_.ErrorLog();
    return got.size() >= nth ? got[nth - 1] : std::string();
  }

  // Processes still running one of our programs from the private tree.
  std::vector<int> OurProcesses() {
    std::vector<int> pids;
    const std::string tree = cupsd_.root() + "/serverbin/";
    if (DIR* proc = opendir("/proc")) {
      while (dirent* e = readdir(proc)) {
        char exe[4096];
        const std::string link = std::string("/proc/") + e->d_name + "/exe";
        const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
        if (n <= 0) continue;
        exe[n] = '\0';
        if (std::string(exe).compare(0, tree.size(), tree) == 0) pids.push_back(std::atoi(e->d_name));
      }
      closedir(proc);
    }
    return pids;
  }

  static constexpr const char* kQueue = "kyvtest";
  LabelPrinter printer_;
  PrivateCupsd cupsd_;
  TempTree scratch_;
  int jobs_ = 0;
};

// A three-page PDF, two copies, cutter after every label, a halftone method
// and a darkness: the printer gets one job start, one label format per page
// with both copies as its quantity, and the pages in order.
TEST_F(PrintQueue, CopiesCuttingAndOptionsReachThePrinter) {
  const std::vector<PdfPage> pages = NumberedPages(3);
  const int id = Print(pages, {"-n", "2", "-o", "Halftone=2", "-o", "Density=15", "-o", "FeedModel=3", "-o",
                               "CutMethod=1"});
  ASSERT_GT(id, 0);
  const std::string zpl = Received(1);
  const PrivateCupsd::JobInfo job = cupsd_.WaitForJobEnd(id, kJobTimeoutMs);
  EXPECT_EQ(job.state, IPP_JSTATE_COMPLETED) << cupsd_.ErrorLog();

  // The job start comes once, before the first graphic, with the cutter mode
  // and the darkness the job asked for.
  const size_t firstGraphic = zpl.find("~DG");
  ASSERT_NE(firstGraphic, std::string::npos);
  EXPECT_EQ(zpl.rfind("^XA", 0), 0u);
  EXPECT_LT(zpl.find("^MMC"), firstGraphic);
  EXPECT_LT(zpl.find("~SD15"), firstGraphic);
  EXPECT_EQ(zpl.find("~SD15", firstGraphic), std::string::npos);

  const zplreader::ReadResult read = ReadPrinted(zpl);
  ASSERT_EQ(read.labels.size(), 6u);
  for (size_t i = 0; i < read.labels.size(); ++i) {
    SCOPED_TRACE(i);
    const zplreader::Label& label = read.labels[i];
    EXPECT_EQ(label.quantity, 2);
    EXPECT_EQ(label.copy, static_cast<long>(i % 2 + 1));
    EXPECT_EQ(label.printMode, 'C');
    EXPECT_TRUE(label.cut);
    ExpectLabelShows(label, pages[i / 2], 203);
  }
  // The scheduler counted the pages from the filter's lines: 3 pages x 2.
  EXPECT_EQ(job.sheets, 6);
  // The PDF stage ran, and kept nothing: the job does not render from the PDF.
  EXPECT_NE(cupsd_.ErrorLog().find("/serverbin/filter/kyvpdfstage (PID"), std::string::npos);
  EXPECT_TRUE(TempJobFiles(id).empty());
}

// "Render From PDF": every page comes from the job's PDF through the stage's
// copy, and no temporary file outlives the job.
TEST_F(PrintQueue, PdfPreprocessPrintsFromThePdfAndLeavesNoTemporaryFile) {
  const std::vector<PdfPage> pages = NumberedPages(2);
  const int id = Print(pages, {"-n", "2", "-o", "PdfPreprocess=1", "-o", "FeedModel=3", "-o", "CutMethod=2"});
  ASSERT_GT(id, 0);
  const std::string zpl = Received(1);
  const PrivateCupsd::JobInfo job = cupsd_.WaitForJobEnd(id, kJobTimeoutMs);
  EXPECT_EQ(job.state, IPP_JSTATE_COMPLETED) << cupsd_.ErrorLog();
  const std::string log = cupsd_.ErrorLog();
  EXPECT_EQ(log.find("could not be rendered from the PDF"), std::string::npos) << log;
  EXPECT_EQ(log.find("the PDF is not kept for rendering"), std::string::npos) << log;

  const zplreader::ReadResult read = ReadPrinted(zpl);
  ASSERT_EQ(read.labels.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ExpectLabelShows(read.labels[i], pages[i / 2], 203);
    // Cut after every page: both copies of a page make one cut group.
    EXPECT_EQ(read.labels[i].cut, i % 2 == 1);
  }
  EXPECT_TRUE(TempJobFiles(id).empty());
}

// A job cancelled while the filter is in the middle of it: the printer stops
// reading, so the filter blocks after a few pages (the job is larger than the
// pipes and socket buffers on the way can take); cancel ends the job, every
// program of the job exits, the temporary files go, and the queue prints the
// next job as usual.
TEST_F(PrintQueue, CancelledJobEndsCleanly) {
  std::vector<PdfPage> busy;
  constexpr unsigned kPages = 64;
  for (unsigned i = 0; i < kPages; ++i) busy.push_back(BusyPage(i));
  printer_.HoldAfter(1);
  const int id = Print(busy, {"-o", "PdfPreprocess=1", "-o", "Halftone=2"});
  ASSERT_GT(id, 0);

  // Wait until the filter has sent a page and the printer has stopped reading.
  PrivateCupsd::JobInfo info;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kJobTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline &&
         !(printer_.Holding() && cupsd_.GetJob(id, &info) && info.state == IPP_JSTATE_PROCESSING &&
           info.message.rfind("Printing page", 0) == 0))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(info.state, IPP_JSTATE_PROCESSING) << cupsd_.ErrorLog();
  ASSERT_EQ(info.message.rfind("Printing page", 0), 0u) << info.message;

  const e2e::FilterResult cancel = cupsd_.Client(kCancel, {std::string(kQueue) + "-" + std::to_string(id)});
  EXPECT_EQ(cancel.exitStatus, 0) << cancel.err;
  printer_.Release();
  EXPECT_EQ(cupsd_.WaitForJobEnd(id, kJobTimeoutMs).state, IPP_JSTATE_CANCELED);

  // Every program of the job ends within the scheduler's grace period.
  for (int i = 0; i < 200 && !OurProcesses().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(OurProcesses().empty());
  const std::vector<std::string> left = TempJobFiles(id);
  EXPECT_TRUE(left.empty()) << left.front();
  // The filter stopped before the end of the job.
  const std::string log = cupsd_.ErrorLog();
  EXPECT_EQ(log.find("PAGE: " + std::to_string(kPages) + " 1"), std::string::npos);

  // The queue is still enabled and prints the next job.
  const std::vector<PdfPage> pages = NumberedPages(1);
  const int next = Print(pages, {});
  ASSERT_GT(next, 0);
  EXPECT_EQ(cupsd_.WaitForJobEnd(next, kJobTimeoutMs).state, IPP_JSTATE_COMPLETED) << cupsd_.ErrorLog();
  std::vector<std::string> got;
  ASSERT_TRUE(printer_.WaitForJobs(2, kJobTimeoutMs, &got));
  const zplreader::ReadResult read = ReadPrinted(got.back());
  ASSERT_EQ(read.labels.size(), 1u);
  ExpectLabelShows(read.labels[0], pages[0], 203);
}

}  // namespace
}  // namespace integration
}  // namespace kyv

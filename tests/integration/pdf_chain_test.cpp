// "Render From PDF" through the real filter chain (cupsfilter with our PPD
// and a private server-bin): where the chain changes the pages (page ranges,
// reversed order, several pages on one, a page fitted to the label) the
// labels are exactly the raster path's, with one warning naming the reason;
// where it does not, every page comes from the PDF. A page far larger than the label is
// never rendered at its own size and writes nothing large to /tmp.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cups_harness.h"
#include "label_checks.h"
#include "pdf_writer.h"
#include "raster_fixture.h"

namespace kyv {
namespace integration {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool SameImage(const zplreader::Bitmap& a, const zplreader::Bitmap& b) {
  return a.width == b.width && a.height == b.height && a.bits == b.bits;
}

class PdfChain : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chain_.Prepare(), "");
    // cupsfilter always runs job 1.
    ASSERT_TRUE(TempJobFiles(1).empty()) << "left over from elsewhere: " << TempJobFiles(1).front();
  }
  void TearDown() override { EXPECT_TRUE(TempJobFiles(1).empty()); }

  std::vector<std::string> Args(const std::vector<PdfPage>& pages, const std::vector<std::string>& options) {
    return chain_.Args(chain_.Write("job.pdf", MakePdf(pages)), options);
  }

  // The labels of one run; the run's standard error in *err.
  std::vector<zplreader::Label> Labels(const std::vector<PdfPage>& pages, std::vector<std::string> options,
                                       bool fromPdf, std::string* err) {
    options.push_back(fromPdf ? "PdfPreprocess=1" : "PdfPreprocess=0");
    const e2e::FilterResult r = RunProgram(kCupsfilter, Args(pages, options));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("rastertokyvcp (PID"), std::string::npos) << r.err;
    *err = r.err;
    return ReadPrinted(r.out).labels;
  }

  CupsfilterChain chain_;
};

// One black rectangle per page, each page's a different width.
std::vector<PdfPage> ThreePages() { return NumberedPages(3); }

PdfPage LetterPage() {
  PdfPage page;
  page.width = 612;
  page.height = 792;
  page.rects.push_back({72, 72, 300, 500, 0});
  return page;
}

TEST_F(PdfChain, ChangedPagesPrintTheRasterPath) {
  struct Case {
    const char* name;
    std::vector<PdfPage> pages;
    std::vector<std::string> options;
    size_t labels;
    const char* reason;
  };
  const Case kCases[] = {
      {"page-ranges", ThreePages(), {"page-ranges=2"}, 1, "the option page-ranges=2 selects pages"},
      {"reversed", ThreePages(), {"outputorder=reverse"}, 3, "the option outputorder=reverse changes the order"},
      {"two up", ThreePages(), {"number-up=2"}, 2, "the option number-up=2 puts several pages on one"},
      {"US Letter on a 4 x 6 in label", {LetterPage()}, {}, 1,
       "PDF page 1 is 612 x 792 pt, raster page 1 is 812 x 1218 pixels at 203 x 203 dpi"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string pdfErr, rasterErr;
    const std::vector<zplreader::Label> pdf = Labels(c.pages, c.options, true, &pdfErr);
    const std::vector<zplreader::Label> raster = Labels(c.pages, c.options, false, &rasterErr);
    ASSERT_EQ(raster.size(), c.labels) << rasterErr;
    ASSERT_EQ(pdf.size(), raster.size()) << pdfErr;
    for (size_t i = 0; i < pdf.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(pdf[i].image && raster[i].image);
      EXPECT_TRUE(SameImage(*pdf[i].image, *raster[i].image));
    }
    EXPECT_EQ(Count(pdfErr, "WARNING: Pages are not rendered from the PDF"), 1u) << pdfErr;
    EXPECT_NE(pdfErr.find(c.reason), std::string::npos) << pdfErr;
    EXPECT_EQ(rasterErr.find("WARNING: Pages are not rendered"), std::string::npos) << rasterErr;
  }
  // What the chain did, seen on the raster path: page 2 alone, then 3 2 1.
  std::string err;
  const std::vector<PdfPage> pages = ThreePages();
  const std::vector<zplreader::Label> second = Labels(pages, {"page-ranges=2"}, false, &err);
  ASSERT_EQ(second.size(), 1u);
  ExpectLabelShows(second[0], pages[1], 203);
  const std::vector<zplreader::Label> reversed = Labels(pages, {"outputorder=reverse"}, false, &err);
  ASSERT_EQ(reversed.size(), 3u);
  for (size_t i = 0; i < 3; ++i) ExpectLabelShows(reversed[i], pages[2 - i], 203);
}

// Where the chain leaves the pages alone, every page comes from the PDF.
// The rectangles' edges fall between dots (36 pt is 101.5 dots at 203 dpi).
// The chain's rasteriser here does not shade such an edge but blackens every
// dot the rectangle touches, so its rectangles grow by up to a dot on each
// side; rendered from the PDF, each rectangle covers just the dots whose
// centres it covers. Either way the block is solid: the labels differ only
// at those edges, and the PDF path's rectangle lies inside the raster's.
TEST_F(PdfChain, UnchangedPagesComeFromThePdf) {
  const std::vector<PdfPage> pages = ThreePages();
  std::string pdfErr, rasterErr;
  const std::vector<zplreader::Label> pdf = Labels(pages, {"Halftone=2"}, true, &pdfErr);
  const std::vector<zplreader::Label> raster = Labels(pages, {"Halftone=2"}, false, &rasterErr);
  ASSERT_EQ(pdf.size(), 3u) << pdfErr;
  ASSERT_EQ(raster.size(), 3u) << rasterErr;
  EXPECT_EQ(pdfErr.find("WARNING"), std::string::npos) << pdfErr;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ExpectLabelShows(pdf[i], pages[i], 203);
    const e2e::DotBox hard = e2e::Dots(*pdf[i].image), soft = e2e::Dots(*raster[i].image);
    EXPECT_EQ(hard.dots, static_cast<long>(hard.width()) * hard.height()) << "a solid block";
    EXPECT_GE(hard.left, soft.left);
    EXPECT_GE(hard.top, soft.top);
    EXPECT_LE(hard.right, soft.right);
    EXPECT_LE(hard.bottom, soft.bottom);
    EXPECT_LT(hard.dots, soft.dots) << "the same rectangle as the raster's would mean the raster was printed";
    // The rectangle's exact edges in dots, each within half a dot.
    const PdfRect& r = pages[i].rects[0];
    const double k = 203.0 / 72.0;
    EXPECT_NEAR(hard.left, r.x * k, 0.5);
    EXPECT_NEAR(hard.right, (r.x + r.width) * k, 0.5);
    EXPECT_NEAR(hard.top, (pages[i].height - r.y - r.height) * k, 0.5);
    EXPECT_NEAR(hard.bottom, (pages[i].height - r.y) * k, 0.5);
  }
}

// Pages that show a crop box, or are turned by their own rotation (as
// labels made landscape and turned upright often are), show the same in the
// chain's raster and in the rendering from the PDF: the rectangle lands on
// the same dots, give or take the one the chain's fill rule adds.
TEST_F(PdfChain, CroppedAndTurnedPagesComeFromThePdf) {
  PdfPage turned;  // 6 x 4 in turned upright onto the 4 x 6 in label
  turned.width = 432;
  turned.height = 288;
  turned.rotate = 90;
  turned.rects.push_back({36, 36, 100, 40, 0});
  PdfPage cropped;  // the label's 4 x 6 in cut from a larger sheet
  cropped.width = 400;
  cropped.height = 500;
  cropped.cropBox = {50, 30, 338, 462};
  cropped.rects.push_back({86, 66, 40, 100, 0});
  cropped.rects.push_back({0, 0, 30, 30, 0});  // outside the crop box
  struct Case {
    const char* name;
    PdfPage page;
  };
  for (const Case& c : {Case{"turned", turned}, Case{"cropped", cropped}}) {
    SCOPED_TRACE(c.name);
    std::string pdfErr, rasterErr;
    const std::vector<zplreader::Label> pdf = Labels({c.page}, {}, true, &pdfErr);
    const std::vector<zplreader::Label> raster = Labels({c.page}, {}, false, &rasterErr);
    ASSERT_EQ(pdf.size(), 1u) << pdfErr;
    ASSERT_EQ(raster.size(), 1u) << rasterErr;
    EXPECT_EQ(pdfErr.find("WARNING"), std::string::npos) << pdfErr;
    const e2e::DotBox hard = e2e::Dots(*pdf[0].image), soft = e2e::Dots(*raster[0].image);
    ASSERT_GT(soft.dots, 0);
    EXPECT_NEAR(hard.left, soft.left, 1);
    EXPECT_NEAR(hard.top, soft.top, 1);
    EXPECT_NEAR(hard.right, soft.right, 1);
    EXPECT_NEAR(hard.bottom, soft.bottom, 1);
    EXPECT_LT(hard.dots, soft.dots);
  }
}

// One page each, the rectangles far apart: a label shows which PDF it came
// from.
PdfPage PageA() {
  PdfPage page;
  page.rects.push_back({36, 36, 40, 100, 0});
  return page;
}
PdfPage PageB() {
  PdfPage page;
  page.rects.push_back({150, 250, 100, 140, 0});
  return page;
}

// cupsfilter runs every job as job 1: two at once are two jobs with the same
// id. Each prints its own PDF, rendered from it (no warning), and neither
// leaves a copy behind.
TEST_F(PdfChain, SameJobIdAtOnceEachPrintsItsOwnPdf) {
  const PdfPage pages[2] = {PageA(), PageB()};
  const std::string files[2] = {chain_.Write("a/job.pdf", MakePdf({pages[0]})),
                                chain_.Write("b/job.pdf", MakePdf({pages[1]}))};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    e2e::FilterResult results[2];
    std::thread runs[2];
    for (int i = 0; i < 2; ++i)
      runs[i] = std::thread([&, i] { results[i] = chain_.Run(files[i], {"PdfPreprocess=1"}); });
    for (std::thread& t : runs) t.join();
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i ? "B" : "A");
      const e2e::FilterResult& r = results[i];
      ASSERT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
      const std::vector<zplreader::Label> labels = ReadPrinted(r.out).labels;
      ASSERT_EQ(labels.size(), 1u) << r.err;
      ExpectLabelShows(labels[0], pages[i], 203);
    }
  }
}

// A job killed after its stage kept the PDF and before its filter took it
// leaves the copy behind. The next job of the same id never prints it, be
// that job a PDF or not, and the next PDF job clears it away. A copy under
// the name the job id alone once gave is never read either.
TEST_F(PdfChain, LeftoverOfAKilledJobIsNeverPrinted) {
  const std::string killedPdf = chain_.Write("killed/job.pdf", MakePdf({PageA()}));
  // The killed job's scheduler: a shell that starts the stage and ends.
  e2e::FilterJob killed;
  killed.program = "/bin/sh";
  killed.ppd = e2e::PpdPath(203);
  killed.args = {"-c", "\"$0\" \"$@\" >/dev/null; exit $?", StageBinary(), "1", "user", "job.pdf", "1",
                 "PdfPreprocess=1", killedPdf};
  const e2e::FilterResult stage = e2e::RunFilter(killed);
  ASSERT_EQ(stage.exitStatus, 0) << stage.err;
  ASSERT_EQ(TempJobFiles(1).size(), 1u) << "the killed job's copy";
  const std::string leftover = TempJobFiles(1).front();
  const std::string legacy = "/tmp/KYVQ_TEMP_CUPS_1.pdf";
  ASSERT_EQ(std::rename(chain_.Write("legacy.pdf", MakePdf({PageA()})).c_str(), legacy.c_str()), 0);
  chmod(legacy.c_str(), 0600);

  // A raster job with the option on: no copy of its own, so its raster.
  fixture::PageShape shape;
  shape.width = 812;
  shape.height = 1218;
  const std::string raster =
      chain_.Write("job.ras", fixture::RasterBytes({fixture::MakePage(shape, fixture::Pattern::kBoxes)}));
  const e2e::FilterResult r = chain_.Run(raster, {"PdfPreprocess=1"}, {"-i", "application/vnd.cups-raster"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("no copy of the job's PDF was kept"), std::string::npos) << r.err;
  const std::vector<zplreader::Label> rasterLabels = ReadPrinted(r.out).labels;
  ASSERT_EQ(rasterLabels.size(), 1u);
  const e2e::DotBox frame = e2e::Dots(*rasterLabels[0].image);
  EXPECT_LT(frame.left, 20) << "the raster's outer frame, not the killed job's rectangle";
  EXPECT_EQ(e2e::ReadFile(leftover).compare(0, 5, "%PDF-"), 0) << "still there until a PDF job clears it";

  // A PDF job prints its own PDF, and the killed job's copy is gone.
  std::string err;
  const std::vector<zplreader::Label> labels = Labels({PageB()}, {}, true, &err);
  ASSERT_EQ(labels.size(), 1u) << err;
  ExpectLabelShows(labels[0], PageB(), 203);
  EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
  EXPECT_NE(access(leftover.c_str(), F_OK), 0) << leftover;
  EXPECT_EQ(access(legacy.c_str(), F_OK), 0) << "not a copy of this scheme: left alone";
  std::remove(legacy.c_str());
}

// Free bytes of the file system holding /tmp, sampled until stopped; the
// largest drop from the start.
class TmpWatch {
 public:
  TmpWatch() : start_(Free()), lowest_(start_), thread_([this] {
    while (!stop_) {
      const unsigned long long f = Free();
      if (f < lowest_) lowest_ = f;
      usleep(2000);
    }
  }) {}
  ~TmpWatch() { Stop(); }
  unsigned long long Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return start_ > lowest_ ? start_ - lowest_ : 0;
  }

 private:
  static unsigned long long Free() {
    struct statvfs s {};
    statvfs("/tmp", &s);
    return static_cast<unsigned long long>(s.f_bavail) * s.f_frsize;
  }
  unsigned long long start_;
  std::atomic<unsigned long long> lowest_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Three 100 x 100 in pages: the chain fits each onto the 4 x 6 in label,
// and the PDF page, not being the raster page, is never rendered: nothing
// large lands in /tmp.
TEST_F(PdfChain, HugePagesAreNeverRenderedAtTheirOwnSize) {
  PdfPage huge;
  huge.width = huge.height = 7200;
  huge.rects.push_back({720, 720, 3600, 3600, 0});
  const std::vector<std::string> args = Args({huge, huge, huge}, {"PdfPreprocess=1"});

  // The run happens in a child of its own, so that the largest resident
  // set among its descendants is this job's alone.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  TmpWatch tmp;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(report[0]);
    const e2e::FilterResult r = RunProgram(kCupsfilter, args);
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const std::string text = std::to_string(usage.ru_maxrss) + "\n" + std::to_string(r.exitStatus) + "\n" +
                             std::to_string(ReadPrinted(r.out).labels.size()) + "\n" + r.err;
    (void)!write(report[1], text.data(), text.size());
    _exit(0);
  }
  close(report[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const unsigned long long tmpGrowth = tmp.Stop();

  long maxRssKb = 0;
  int exitStatus = -1;
  size_t labels = 0;
  char errStart = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "%ld %d %zu%c", &maxRssKb, &exitStatus, &labels, &errStart), 4) << text;
  const std::string err = text.substr(text.find('\n', text.find('\n', text.find('\n') + 1) + 1) + 1);
  EXPECT_EQ(exitStatus, 0) << err;
  EXPECT_EQ(labels, 3u) << err;
  EXPECT_NE(err.find("PDF page 1 is 7200 x 7200 pt"), std::string::npos) << err;
  // Memory is the benchmark's to judge (bench/run_filter_bench.sh); the
  // figure is shown here for the chain as a whole.
  std::printf("peak RSS of the job's largest process: %ld KiB; /tmp grew by at most %llu KiB\n", maxRssKb,
              tmpGrowth / 1024);
  // Rendered at its own size, one page alone would be a 1.2 GB file.
  EXPECT_LT(tmpGrowth, 64ull << 20);
}

}  // namespace
}  // namespace integration
}  // namespace kyv

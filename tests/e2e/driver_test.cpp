// The filter driver end to end: arguments, inputs, the page loop seen through
// the job log, cancellation and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "filter_runner.h"
#include "raster_fixture.h"

namespace {

using kyv::e2e::FilterJob;
using kyv::e2e::FilterResult;
using kyv::e2e::ReadJobLog;
using kyv::e2e::RunFilter;
using kyv::e2e::TempFile;
using kyv::fixture::FixturePage;
using kyv::fixture::MakePage;
using kyv::fixture::PageShape;
using kyv::fixture::Pattern;
using kyv::fixture::RasterBytes;

FixturePage SmallPage(unsigned bits = 24) {
  PageShape s;
  s.width = 64;
  s.height = 32;
  s.bitsPerPixel = bits;
  return MakePage(s, Pattern::kBoxes);
}

FilterJob JobOnStdin(const std::vector<FixturePage>& pages) {
  FilterJob job;
  job.ppd = kyv::e2e::PpdPath(203);
  job.input = RasterBytes(pages);
  return job;
}

// The page numbers TransPrintData logged, in order.
std::vector<int> LoggedPageNumbers(const std::string& log) {
  std::vector<int> pages;
  const std::string key = "curPage is ";
  for (size_t p = 0; (p = log.find(key, p)) != std::string::npos; p += key.size())
    pages.push_back(std::atoi(log.c_str() + p + key.size()));
  return pages;
}

// How many pages were handed to the renderer.
int RenderedPages(const std::string& log) {
  int n = 0;
  for (size_t p = 0; (p = log.find("pbufstart != null && dwcurpagenum > 0", p)) != std::string::npos; ++p) ++n;
  return n;
}

bool HasError(const FilterResult& r) { return r.err.find("ERROR: ") != std::string::npos; }

// Every line on standard error ends with a line end.
void ExpectWholeLines(const FilterResult& r) {
  if (!r.err.empty()) {
    EXPECT_EQ(r.err.back(), '\n') << r.err;
  }
}

TEST(FilterArguments, WrongCountIsAFailure) {
  const std::vector<std::vector<std::string>> kArgs = {
      {}, {"1"}, {"1", "u", "t", "1"}, {"1", "u", "t", "1", "", "f", "extra"}};
  for (const auto& args : kArgs) {
    SCOPED_TRACE(args.size());
    FilterJob job;
    job.args = args;
    job.ppd = kyv::e2e::PpdPath(203);
    FilterResult r = RunFilter(job);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "ERROR: rastertokyvcp job-id user title copies options [file]\n");
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(FilterArguments, UnreadableRasterFileIsAFailure) {
  FilterJob job;
  job.args = {"42", "u", "t", "1", "", "/nonexistent/job.ras"};
  job.ppd = kyv::e2e::PpdPath(203);
  FilterResult r = RunFilter(job);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "ERROR: Unable to open raster file\n");
}

TEST(FilterArguments, UnopenablePpd) {
  for (const std::string& ppd : {std::string("/nonexistent/printer.ppd"), std::string()}) {
    SCOPED_TRACE(ppd);
    FilterJob job = JobOnStdin({SmallPage()});
    job.ppd = ppd;
    FilterResult r = RunFilter(job);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("ERROR: The PPD file could not be opened.\n"), std::string::npos) << r.err;
    // The second line names the parser's complaint and its line number.
    const size_t second = r.err.find("\nERROR: ");
    ASSERT_NE(second, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" on line ", second), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 2), ".\n");
  }
}

TEST(FilterInput, SixArgumentsReadStdinSevenReadTheFile) {
  const std::vector<FixturePage> pages = {SmallPage()};
  FilterJob onStdin = JobOnStdin(pages);
  FilterResult a = RunFilter(onStdin);
  const std::string logA = ReadJobLog();

  TempFile file(RasterBytes(pages));
  FilterJob onFile;
  onFile.ppd = kyv::e2e::PpdPath(203);
  onFile.args.push_back(file.path());
  onFile.input = "this is not read";
  FilterResult b = RunFilter(onFile);
  const std::string logB = ReadJobLog();

  for (const auto& [r, log] : {std::make_pair(a, logA), std::make_pair(b, logB)}) {
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(HasError(r)) << r.err;
    EXPECT_EQ(LoggedPageNumbers(log), (std::vector<int>{1, 1}));
    EXPECT_EQ(RenderedPages(log), 1);
  }
}

TEST(FilterInput, EmptyJob) {
  FilterJob job;
  job.ppd = kyv::e2e::PpdPath(203);
  FilterResult r = RunFilter(job);
  EXPECT_EQ(r.exitStatus, 1);  // as the spooler's own filters end such a job
  EXPECT_EQ(r.err, "ERROR: No pages were found.\n");
  const std::string log = ReadJobLog();
  EXPECT_EQ(LoggedPageNumbers(log), (std::vector<int>{0}));
  EXPECT_EQ(RenderedPages(log), 0);
}

TEST(FilterPageLoop, ThreePagesRenderOneBehindTheReader) {
  FilterResult r = RunFilter(JobOnStdin({SmallPage(), SmallPage(), SmallPage()}));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::string log = ReadJobLog();
  EXPECT_EQ(LoggedPageNumbers(log), (std::vector<int>{1, 2, 3, 3}));
  EXPECT_EQ(RenderedPages(log), 3);
  // Settings are filled once, on the first page, and the logger keeps the
  // name the driver gives it.
  EXPECT_EQ(log.find("Begin to initialize configures"), log.rfind("Begin to initialize configures"));
  EXPECT_NE(log.find("Result of StartDocCMD is"), std::string::npos);
  EXPECT_NE(log.find("name=zaviv"), std::string::npos);
}

TEST(FilterPageLoop, SigtermStopsTheJobAndRendersTheHeldPage) {
  FilterJob job = JobOnStdin({SmallPage()});
  job.sigtermAfterMs = 500;
  timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  FilterResult r = RunFilter(job);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  const long ms = (t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000;
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.termSignal, 0) << "the handler must catch SIGTERM";
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // Input stays open for two seconds after the signal: ending earlier shows
  // the signal, not the end of input, stopped the loop.
  EXPECT_LT(ms, 2300);
  const std::string log = ReadJobLog();
  EXPECT_EQ(LoggedPageNumbers(log), (std::vector<int>{1, 1}));
  EXPECT_EQ(RenderedPages(log), 1);
  EXPECT_EQ(r.err.find("No pages were found"), std::string::npos);
}

TEST(FilterBadInput, TruncatedPageIsNotPrinted) {
  FixturePage good = SmallPage();
  FixturePage cut = SmallPage();
  cut.pixels.resize(cut.pixels.size() / 2);
  FilterResult r = RunFilter(JobOnStdin({good, cut}));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("ERROR: Page 2 is incomplete"), std::string::npos) << r.err;
  ExpectWholeLines(r);
  EXPECT_EQ(RenderedPages(ReadJobLog()), 1);
}

// Crafted headers, each followed by a good page.
TEST(FilterBadInput, CraftedHeadersAreRefused) {
  struct Case {
    const char* name;
    unsigned width, height, bitsPerPixel, bytesPerLine;
    size_t dataBytes;
    int renderedAfter;  // pages that still reach the renderer
  };
  const Case kCases[] = {
      // 536870913 * 24 bits wraps to 24 bits in 32-bit arithmetic: a 3-byte line.
      {"width wraps the line length", 536870913u, 4, 24, 3, 12, 1},
      // 65538 * 65536 passes 2^32; the data is missing, so the stream ends inside it.
      {"height times line passes 2^32", 21846, 65536, 24, 65538, 0, 0},
      {"32 bits per pixel", 16, 4, 32, 64, 256, 1},
      {"16 bits per pixel", 16, 4, 16, 32, 128, 1},
      {"line length does not match the width", 64, 4, 24, 195, 780, 1},
      // The raster library itself refuses this header; the rest of the job is lost.
      {"zero width", 0, 4, 24, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FixturePage bad = SmallPage();
    bad.header.cupsWidth = c.width;
    bad.header.cupsHeight = c.height;
    bad.header.cupsBitsPerPixel = c.bitsPerPixel;
    bad.header.cupsBitsPerColor = c.bitsPerPixel == 16 ? 16 : 8;
    bad.header.cupsBytesPerLine = c.bytesPerLine;
    bad.pixels.assign(c.dataBytes, 0x55);
    FilterResult r = RunFilter(JobOnStdin({bad, SmallPage()}));
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(HasError(r)) << r.err;
    EXPECT_EQ(r.termSignal, 0);
    ExpectWholeLines(r);
    EXPECT_EQ(RenderedPages(ReadJobLog()), c.renderedAfter);
  }
}

TEST(FilterBadInput, HeaderTheLibraryRefusesEndsTheJobWithAnError) {
  // A line of 193 bytes holds no whole number of 3-byte pixels.
  FixturePage bad = SmallPage();
  bad.header.cupsBytesPerLine = 193;
  bad.pixels.assign(bad.header.cupsBytesPerLine * bad.header.cupsHeight, 0);
  FilterResult r = RunFilter(JobOnStdin({SmallPage(), bad, SmallPage()}));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("ERROR: Invalid raster page header after page 1"), std::string::npos) << r.err;
  EXPECT_EQ(RenderedPages(ReadJobLog()), 1);
}

TEST(FilterInput, GrayAndOneBitRastersPrint) {
  for (unsigned bits : {8u, 1u}) {
    SCOPED_TRACE(bits);
    FilterResult r = RunFilter(JobOnStdin({SmallPage(bits), SmallPage(24)}));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(HasError(r)) << r.err;
    EXPECT_EQ(RenderedPages(ReadJobLog()), 2);
  }
}

TEST(FilterFiles, TempPdfOfAPlainJobIdIsDeleted) {
  const std::string pdf = kyv::e2e::JobPdfCopyFor("42");
  std::ofstream(pdf) << "%PDF-1.4\n";
  FilterResult r = RunFilter(JobOnStdin({SmallPage()}));
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(access(pdf.c_str(), F_OK), 0);
}

TEST(FilterFiles, CraftedJobIdDeletesNothing) {
  // "x/../kyv_victim" would name /tmp/kyv_victim.pdf through the directory.
  mkdir("/tmp/KYVQ_TEMP_CUPS_x", 0700);
  const std::string victim = "/tmp/kyv_victim.pdf";
  std::ofstream(victim) << "keep me\n";
  FilterJob job = JobOnStdin({SmallPage()});
  job.args[0] = "x/../kyv_victim";
  FilterResult r = RunFilter(job);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(access(victim.c_str(), F_OK), 0) << "the crafted id deleted a file";
  EXPECT_NE(r.err.find("WARNING: "), std::string::npos);
  unlink(victim.c_str());
  rmdir("/tmp/KYVQ_TEMP_CUPS_x");
}

TEST(FilterSettings, JobMirrorOptionReachesTheSettings) {
  const struct {
    const char* options;
    const char* logged;
  } kCases[] = {{"Mirror=1", "Init sMirror: 1"}, {"mirror=true", "Init sMirror: 1"}, {"", "Init sMirror: 0"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    FilterJob job = JobOnStdin({SmallPage()});
    job.args[4] = c.options;
    RunFilter(job);
    EXPECT_NE(ReadJobLog().find(c.logged), std::string::npos);
  }
}

TEST(FilterSettings, MissingResolutionsFallBackWithAWarning) {
  // A PPD without OutputDPI.
  std::ifstream in(kyv::e2e::PpdPath(203));
  std::string text, line;
  while (std::getline(in, line))
    if (line.rfind("*OutputDPI", 0) != 0) text += line + "\n";
  TempFile ppd(text);
  FilterJob job = JobOnStdin({SmallPage()});
  job.ppd = ppd.path();
  FilterResult r = RunFilter(job);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.err.find("WARNING: "), std::string::npos);
  ExpectWholeLines(r);

  // A raster without a resolution.
  FixturePage page = SmallPage();
  page.header.HWResolution[0] = page.header.HWResolution[1] = 0;
  FilterResult z = RunFilter(JobOnStdin({page}));
  EXPECT_EQ(z.exitStatus, 0);
  EXPECT_EQ(z.termSignal, 0);
  EXPECT_NE(z.err.find("WARNING: "), std::string::npos);
}

}  // namespace

// The filter driver end to end: arguments, inputs, the page loop seen through
// what the spooler and the printer get (PAGE: lines, exit status, labels),
// cancellation and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "filter_runner.h"
#include "raster_fixture.h"
#include "render_support.h"
#include "zpl_reader.h"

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

// The PAGE: lines on standard error, in order: the spooler counts the pages
// that were printed, and their copies, from these alone.
std::vector<std::string> PageLines(const FilterResult& r) {
  std::vector<std::string> lines;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);)
    if (line.rfind("PAGE: ", 0) == 0) lines.push_back(line);
  return lines;
}

// The labels a printer would print from the job's output; output it cannot
// read is a failure.
std::vector<kyv::zplreader::Label> Labels(const FilterResult& r) {
  kyv::zplreader::ReadResult read = kyv::zplreader::ReadZpl(r.out);
  EXPECT_TRUE(read.ok()) << read.errors.front();
  return read.labels;
}

// How many pages were printed: counted by the spooler and found by the
// printer, one label each (the test pages ask for one copy).
size_t PrintedPages(const FilterResult& r) {
  const size_t counted = PageLines(r).size();
  EXPECT_EQ(Labels(r).size(), counted) << r.err;
  return counted;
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

  TempFile file(RasterBytes(pages));
  FilterJob onFile;
  onFile.ppd = kyv::e2e::PpdPath(203);
  onFile.args.push_back(file.path());
  onFile.input = "this is not read";
  FilterResult b = RunFilter(onFile);

  for (const FilterResult& r : {a, b}) {
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(HasError(r)) << r.err;
    EXPECT_EQ(PageLines(r), (std::vector<std::string>{"PAGE: 1 1"}));
    EXPECT_EQ(PrintedPages(r), 1u);
  }
  EXPECT_EQ(a.out, b.out);
}

TEST(FilterInput, EmptyJob) {
  FilterJob job;
  job.ppd = kyv::e2e::PpdPath(203);
  FilterResult r = RunFilter(job);
  EXPECT_EQ(r.exitStatus, 1);  // as the spooler's own filters end such a job
  EXPECT_EQ(r.err, "ERROR: No pages were found.\n");
  EXPECT_EQ(r.out, "");
}

// The loop renders one page behind the reader, so that the renderer knows
// the job's last page when it renders it: with a cut after every page, only
// the last label of the job is cut.
TEST(FilterPageLoop, ThreePagesPrintInOrderAndTheLastIsKnown) {
  FilterJob job = JobOnStdin({SmallPage(), SmallPage(), SmallPage()});
  job.args[4] = "FeedModel=3 CutMethod=2";
  FilterResult r = RunFilter(job);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(PageLines(r), (std::vector<std::string>{"PAGE: 1 1", "PAGE: 2 1", "PAGE: 3 1"}));
  const std::vector<kyv::zplreader::Label> labels = Labels(r);
  ASSERT_EQ(labels.size(), 3u);
  for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i].cut, i == 2) << i;
  // The printer is set up once, before the first label; the logger keeps the
  // name the driver gives it.
  EXPECT_EQ(kyv::e2e::PrintQuantities(r.out).size(), 3u);
  const size_t setUp = r.out.find("^JUS");
  ASSERT_NE(setUp, std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("^JUS"), setUp);
  EXPECT_LT(setUp, r.out.find("~DG"));
  EXPECT_NE(ReadJobLog().find("name=zaviv"), std::string::npos);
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
  EXPECT_EQ(PageLines(r), (std::vector<std::string>{"PAGE: 1 1"}));
  EXPECT_EQ(PrintedPages(r), 1u);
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
  EXPECT_EQ(PageLines(r), (std::vector<std::string>{"PAGE: 1 1"}));
  EXPECT_EQ(PrintedPages(r), 1u);
}

// Crafted headers, each followed by a good page.
TEST(FilterBadInput, CraftedHeadersAreRefused) {
  struct Case {
    const char* name;
    unsigned width, height, bitsPerPixel, bytesPerLine;
    size_t dataBytes;
    size_t printedAfter;  // pages that still print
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
    EXPECT_EQ(PrintedPages(r), c.printedAfter);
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
  EXPECT_EQ(PageLines(r), (std::vector<std::string>{"PAGE: 1 1"}));
  EXPECT_EQ(PrintedPages(r), 1u);
}

TEST(FilterInput, GrayAndOneBitRastersPrint) {
  for (unsigned bits : {8u, 1u}) {
    SCOPED_TRACE(bits);
    FilterResult r = RunFilter(JobOnStdin({SmallPage(bits), SmallPage(24)}));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(HasError(r)) << r.err;
    EXPECT_EQ(PageLines(r), (std::vector<std::string>{"PAGE: 1 1", "PAGE: 2 1"}));
    EXPECT_EQ(PrintedPages(r), 2u);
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

// The job's mirror option, in either spelling, mirrors the label: a mark at
// the page's left edge prints at the label's right edge.
TEST(FilterSettings, JobMirrorOptionMirrorsTheLabel) {
  const struct {
    const char* options;
    bool mirrored;
  } kCases[] = {{"Mirror=1", true}, {"mirror=true", true}, {"", false}};
  kyv::e2e::DrawnPage page(200, 100);
  page.Box(0, 0, 40, 100);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    FilterJob job = JobOnStdin({page.page});
    job.args[4] = c.options;
    const FilterResult r = RunFilter(job);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<kyv::zplreader::Label> labels = Labels(r);
    ASSERT_EQ(labels.size(), 1u);
    ASSERT_TRUE(labels[0].image);
    const kyv::e2e::DotBox dots = kyv::e2e::Dots(*labels[0].image);
    ASSERT_GT(dots.dots, 0);
    if (c.mirrored) {
      EXPECT_EQ(dots.right, labels[0].width);
      EXPECT_GT(dots.left, labels[0].width / 2);
    } else {
      EXPECT_EQ(dots.left, 0);
      EXPECT_LT(dots.right, labels[0].width / 2);
    }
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

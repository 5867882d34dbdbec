// The real filter under valgrind's memcheck: no invalid read or write, no
// use of undefined values, nothing lost, and the memory still held at exit
// does not grow with the number of pages. Skipped without valgrind and in
// sanitizer builds, whose runtime valgrind cannot host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../pages/pdf_fixture.h"
#include "filter_runner.h"
#include "raster_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define KYV_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KYV_UNDER_SANITIZER 1
#endif
#endif

namespace {

using kyv::e2e::FilterJob;
using kyv::e2e::FilterResult;

std::string FindValgrind() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
    const std::string path = std::string(dir) + "/valgrind";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Bytes the process still held at exit, from memcheck's heap summary.
long long InUseAtExit(const std::string& report) {
  const std::string key = "in use at exit: ";
  const size_t at = report.find(key);
  if (at == std::string::npos) return -1;
  std::string digits;
  for (size_t i = at + key.size(); i < report.size() && report[i] != ' '; ++i)
    if (report[i] != ',') digits += report[i];
  return std::atoll(digits.c_str());
}

struct MemcheckRun {
  FilterResult result;
  long long heldAtExit = -1;
};

MemcheckRun UnderMemcheck(const std::string& valgrind, unsigned pages, const std::string& options, bool pdf) {
  kyv::fixture::PageShape shape;
  shape.width = 203;
  shape.height = 102;
  const kyv::fixture::Pattern pattern = pages % 2 ? kyv::fixture::Pattern::kBoxes : kyv::fixture::Pattern::kBars;
  FilterJob job;
  const std::string id = std::to_string(7200000 + getpid() % 10000);
  job.program = valgrind;
  job.args = {"--error-exitcode=99", "--leak-check=full", "--show-leak-kinds=definite,indirect",
              "--errors-for-leak-kinds=definite,indirect", kyv::e2e::FilterBinary(), id, "user", "title", "1", options};
  job.ppd = kyv::e2e::PpdPath(203);
  job.input = kyv::fixture::RasterBytes(
      std::vector<kyv::fixture::FixturePage>(pages, kyv::fixture::MakePage(shape, pattern)));
  job.timeoutMs = 120000;
  if (pdf) {
    std::ofstream(kyv::e2e::JobPdfCopyFor(id), std::ios::binary)
        << kyv::pdffixture::MakePdf(kyv::pdffixture::NumberedPages(static_cast<int>(pages)));
  }
  MemcheckRun run;
  run.result = kyv::e2e::RunFilter(job);
  run.heldAtExit = InUseAtExit(run.result.err);
  return run;
}

TEST(FaultValgrind, NoInvalidAccessAndNoGrowingLeaks) {
#ifdef KYV_UNDER_SANITIZER
  GTEST_SKIP() << "sanitizer build";
#endif
  const std::string valgrind = FindValgrind();
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";

  struct Case {
    const char* name;
    const char* options;
    bool pdf;
  };
  const Case kCases[] = {
      {"defaults", "", false},
      {"diffusion, dashes, turned, cut every 2", "Halftone=2 IsToDashed=1 Rotation=3 Mode=2 CutMethod=3 Interval=2",
       false},
      {"pixels from the PDF", "PdfPreprocess=1", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const MemcheckRun one = UnderMemcheck(valgrind, 1, c.options, c.pdf);
    const MemcheckRun many = UnderMemcheck(valgrind, c.pdf ? 4 : 20, c.options, c.pdf);
    for (const MemcheckRun* r : {&one, &many}) {
      ASSERT_FALSE(r->result.timedOut);
      EXPECT_EQ(r->result.exitStatus, 0) << r->result.err;
      EXPECT_EQ(r->result.err.find("Invalid "), std::string::npos) << r->result.err;
      EXPECT_EQ(r->result.err.find("uninitialised"), std::string::npos) << r->result.err;
      EXPECT_GE(r->heldAtExit, 0) << r->result.err;
    }
    // What stays allocated at exit (the log manager, the PPD library's
    // caches) is per job, never per page.
    EXPECT_EQ(one.heldAtExit, many.heldAtExit) << many.result.err;
  }
}

}  // namespace

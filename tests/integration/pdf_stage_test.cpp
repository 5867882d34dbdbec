// The PDF stage on its own: the job passes through byte for byte whatever
// happens to the copy, and the copy is made only when it will be used, only
// by the stage, under this run's own name, and readable only by the
// spooler's user. And the filter's side: a file under the name that the
// stage did not make is not used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "cups_harness.h"
#include "raster_fixture.h"

namespace kyv {
namespace integration {
namespace {

// A job id of this test process alone.
std::string OwnJobId() { return std::to_string(900000 + getpid() % 90000); }
// The stage and the filter are started by this process, as by a scheduler.
std::string CopyName(const std::string& id) { return e2e::JobPdfCopyFor(id); }

// Bytes that are not a PDF: the stage must not care what it passes on.
std::string JobBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

e2e::FilterResult RunStage(const std::string& id, const std::string& options, const std::string& input,
                           const std::string& file = "") {
  e2e::FilterJob job;
  job.program = StageBinary();
  job.ppd = e2e::PpdPath(203);
  job.args = {id, "user", "title", "1", options};
  if (!file.empty()) job.args.push_back(file);
  job.input = input;
  return e2e::RunFilter(job);
}

class PdfStage : public ::testing::Test {
 protected:
  void TearDown() override { std::remove(CopyName(id_).c_str()); }
  const std::string id_ = OwnJobId();
};

TEST_F(PdfStage, CopiesOnlyWhenTheJobRendersFromThePdf) {
  const std::string input = JobBytes(300 * 1024);
  struct Case {
    const char* options;
    bool copied;
  } const cases[] = {{"", false},
                     {"PdfPreprocess=0", false},
                     {"PdfPreprocess=1", true},
                     {"PdfPreprocess=5", false},
                     // Raster pages that are not the PDF's pages as they are
                     // are never replaced, so the PDF is not kept for them.
                     {"PdfPreprocess=1 page-ranges=2", false},
                     {"PdfPreprocess=1 number-up=2", false},
                     {"PdfPreprocess=1 number-up=1 outputorder=normal", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::remove(CopyName(id_).c_str());
    const e2e::FilterResult r = RunStage(id_, c.options, input);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == input);
    struct stat st;
    const bool exists = lstat(CopyName(id_).c_str(), &st) == 0;
    ASSERT_EQ(exists, c.copied);
    if (!exists) continue;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_TRUE(e2e::ReadFile(CopyName(id_)) == input);
  }
}

TEST_F(PdfStage, ReadsTheFileArgumentLikeStandardInput) {
  TempTree tree;
  const std::string input = JobBytes(70 * 1024);
  const std::string file = tree.Write("job.pdf", input);
  const e2e::FilterResult r = RunStage(id_, "PdfPreprocess=1", "", file);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(r.out == input);
  EXPECT_TRUE(e2e::ReadFile(CopyName(id_)) == input);
}

// Whatever is already under the run's name (a file left there, a link to
// something else) is not this run's PDF: it gives way to the copy, and a
// linked file is never written.
TEST_F(PdfStage, ReplacesWhateverIsUnderItsName) {
  TempTree tree;
  const std::string victim = tree.Write("victim", "precious");
  const std::string input = JobBytes(1000);
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "symbolic link" : "file");
    std::remove(CopyName(id_).c_str());
    if (link)
      ASSERT_EQ(symlink(victim.c_str(), CopyName(id_).c_str()), 0);
    else
      std::ofstream(CopyName(id_)) << "stale";
    const e2e::FilterResult r = RunStage(id_, "PdfPreprocess=1", input);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(r.out == input);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(e2e::ReadFile(victim), "precious");
    struct stat st;
    ASSERT_EQ(lstat(CopyName(id_).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(e2e::ReadFile(CopyName(id_)) == input);
  }
}

TEST_F(PdfStage, JobIdThatIsNotANumberMakesNoFile) {
  const std::string input = JobBytes(1000);
  for (const char* id : {"../../etc/x", "12a", ""}) {
    SCOPED_TRACE(id);
    const e2e::FilterResult r = RunStage(id, "PdfPreprocess=1", input);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(r.out == input);
    EXPECT_EQ(r.err, "WARNING: The job id is not a plain number; the PDF is not kept for rendering\n");
  }
}

TEST_F(PdfStage, WrongArgumentCountIsAnError) {
  e2e::FilterJob job;
  job.program = StageBinary();
  job.args = {"1", "user"};
  const e2e::FilterResult r = e2e::RunFilter(job);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "ERROR: kyvpdfstage job-id user title copies options [file]\n");
}

// A file under the job's name that belongs to someone else was planted: the
// filter renders nothing from it, leaves it alone and prints the raster.
TEST_F(PdfStage, FilterIgnoresAPdfItDidNotGetFromTheStage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a file of another user";
  {
    std::ofstream(CopyName(id_)) << "%PDF-1.4 planted";
  }
  ASSERT_EQ(chown(CopyName(id_).c_str(), 65534, 65534), 0);
  fixture::PageShape shape;
  e2e::FilterJob job;
  job.ppd = e2e::PpdPath(203);
  job.args = {id_, "user", "title", "1", "PdfPreprocess=1"};
  job.input = fixture::RasterBytes({fixture::MakePage(shape, fixture::Pattern::kBoxes)});
  const e2e::FilterResult r = e2e::RunFilter(job);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find(CopyName(id_) + " belongs to another user"), std::string::npos) << r.err;
  EXPECT_EQ(e2e::ReadFile(CopyName(id_)), "%PDF-1.4 planted");
  EXPECT_NE(r.out.find("^XG"), std::string::npos);
}

}  // namespace
}  // namespace integration
}  // namespace kyv

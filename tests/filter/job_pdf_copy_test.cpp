// The name of a job's PDF copy: one per run of one job, nothing for a job id
// that is not a plain number; and the sweep of copies whose run has ended.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "filter/job_pdf_copy.h"

namespace {

ChainStarter Starter(pid_t pid, unsigned long long ticks) {
  ChainStarter s;
  s.pid = pid;
  s.startTicks = ticks;
  return s;
}

TEST(JobPdfCopyName, OnlyPlainJobIdsNameACopy) {
  const struct {
    const char* id;
    const char* start;  // the name's beginning; empty: no name at all
  } kCases[] = {{"42", "/tmp/KYVQ_TEMP_CUPS_42-300-7000-"},
                {"0", "/tmp/KYVQ_TEMP_CUPS_0-300-7000-"},
                {"", ""},
                {"x/../victim", ""},
                {"../../etc/passwd", ""},
                {"12 34", ""},
                {"-1", ""},
                {"123456789012345678901", ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    const std::string name = JobPdfCopyName(c.id, "", Starter(300, 7000));
    if (!*c.start) {
      EXPECT_EQ(name, "");
      continue;
    }
    ASSERT_EQ(name.rfind(c.start, 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string(c.start).size() + 16 + 4) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
  }
  EXPECT_EQ(JobPdfCopyName(nullptr, "", Starter(300, 7000)), "");
}

// Two runs that the spooler could have going at once, or one after the
// other with the same job id, never share a name; what differs between the
// stage and the filter of one run (nothing here) never parts them.
TEST(JobPdfCopyName, EachRunOfEachJobHasItsOwn) {
  const std::string base = JobPdfCopyName(
      "7", "job-uuid=urn:uuid:0a time-at-processing=1700000000 PdfPreprocess=1", Starter(300, 7000));
  const struct {
    const char* name;
    std::string other;
  } kOthers[] = {
      {"another starter (a second cupsfilter)",
       JobPdfCopyName("7", "job-uuid=urn:uuid:0a time-at-processing=1700000000 PdfPreprocess=1", Starter(301, 7000))},
      {"a restarted scheduler under the same pid",
       JobPdfCopyName("7", "job-uuid=urn:uuid:0a time-at-processing=1700000000 PdfPreprocess=1", Starter(300, 7001))},
      {"another job id", JobPdfCopyName("8", "job-uuid=urn:uuid:0a time-at-processing=1700000000", Starter(300, 7000))},
      {"another job", JobPdfCopyName("7", "job-uuid=urn:uuid:0b time-at-processing=1700000000", Starter(300, 7000))},
      {"the job run again", JobPdfCopyName("7", "job-uuid=urn:uuid:0a time-at-processing=1700000001", Starter(300, 7000))},
      {"values that run together", JobPdfCopyName("7", "job-uuid=urn:uuid:0a1 time-at-processing=700000000", Starter(300, 7000))},
  };
  for (const auto& o : kOthers) {
    SCOPED_TRACE(o.name);
    EXPECT_NE(o.other, base);
  }
  EXPECT_EQ(JobPdfCopyName("7", "PdfPreprocess=1 time-at-processing=1700000000 job-uuid=urn:uuid:0a", Starter(300, 7000)),
            base)
      << "the same run, options in another order";
}

TEST(StarterOf, KnowsALiveProcessAndNoEndedOne) {
  const ChainStarter self = StarterOf(getpid());
  EXPECT_EQ(self.pid, getpid());
  EXPECT_GT(self.startTicks, 0u);
  EXPECT_EQ(StarterOf(getpid()).startTicks, self.startTicks);
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(StarterOf(child).startTicks, 0u);
}

// Copies of runs whose starter ended go; a live run's copy, other people's
// names and things that only look like a copy stay.
TEST(SweepEndedCopies, RemovesOnlyCopiesOfEndedRuns) {
  const ChainStarter self = StarterOf(getpid());
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  const ChainStarter ended = StarterOf(child);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_GT(ended.startTicks, 0u);

  const std::string endedCopy = JobPdfCopyName("5", "", ended);
  const std::string endedDir = JobPdfCopyName("6", "", ended);
  const std::string liveCopy = JobPdfCopyName("5", "", self);
  const std::string unknownStart = JobPdfCopyName("5", "", Starter(child, 0));
  const std::string kept[] = {liveCopy, unknownStart, "/tmp/KYVQ_TEMP_CUPS_5.pdf",
                              endedCopy + ".keep", "/tmp/kyv_other.pdf"};
  for (const std::string& name : kept) std::ofstream(name) << "%PDF";
  std::ofstream(endedCopy) << "%PDF";
  ASSERT_EQ(mkdir(endedDir.c_str(), 0700), 0);

  EXPECT_EQ(SweepEndedCopies(), 1u);
  EXPECT_NE(access(endedCopy.c_str(), F_OK), 0);
  EXPECT_EQ(access(endedDir.c_str(), F_OK), 0) << "not a file: left alone";
  for (const std::string& name : kept) {
    EXPECT_EQ(access(name.c_str(), F_OK), 0) << name;
    unlink(name.c_str());
  }
  rmdir(endedDir.c_str());
}

}  // namespace

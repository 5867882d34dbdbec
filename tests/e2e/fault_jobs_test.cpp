// Jobs under hostile conditions: many at once, one killed halfway, a debug
// log that cannot be written, a reader that goes away. Each job's output is
// compared with the same job run alone on a quiet machine.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../pages/pdf_fixture.h"
#include "filter_runner.h"
#include "raster_fixture.h"
#include "zpl_reader.h"

namespace {

using kyv::e2e::FilterBinary;
using kyv::e2e::PpdPath;
using kyv::e2e::TempFile;
using kyv::fixture::Pattern;

// Entries of /tmp that belong to a job's PDF path: its PDF copy and any
// file or directory named after the job. Other jobs' names continue with a
// digit.
std::vector<std::string> JobTempEntries(const std::string& jobId) {
  std::vector<std::string> found;
  const std::string prefix = "KYVQ_TEMP_CUPS_" + jobId;
  if (DIR* listing = opendir("/tmp")) {
    while (dirent* e = readdir(listing)) {
      const std::string name = e->d_name;
      if (name.compare(0, prefix.size(), prefix) == 0 &&
          (name.size() == prefix.size() || name[prefix.size()] == '.' || name[prefix.size()] == '-'))
        found.push_back("/tmp/" + name);
    }
    closedir(listing);
  }
  return found;
}

void RemoveTree(const std::string& path) {
  if (DIR* listing = opendir(path.c_str())) {
    while (dirent* e = readdir(listing)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") RemoveTree(path + "/" + name);
    }
    closedir(listing);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// One job as the spooler starts it, with the raster in a file (argv[6]).
struct Job {
  std::string id;
  std::string options;
  std::string raster;  // stream bytes
  std::string pdf;     // written to the job's temporary PDF before each run; empty for none
};

struct Outcome {
  std::string out;
  std::string err;
  int exitStatus = -1;
  int termSignal = 0;
  bool timedOut = false;
};

// A started filter process whose output goes to scratch files.
class Running {
 public:
  // `inFd` >= 0 replaces the raster file with that descriptor as standard
  // input; `childSetup` runs in the child just before the filter starts.
  Running(const Job& job, int inFd = -1, const std::function<bool()>& childSetup = nullptr)
      : raster_(job.raster) {
    if (!job.pdf.empty()) WriteJobPdf(job);
    std::vector<std::string> args = {"rastertokyvcp", job.id, "user", "title", "1", job.options};
    if (inFd < 0) args.push_back(raster_.path());
    const std::string binary = FilterBinary();
    const std::string ppd = PpdPath(203);
    const int out = open(out_.path().c_str(), O_WRONLY | O_TRUNC);
    const int err = open(err_.path().c_str(), O_WRONLY | O_TRUNC);
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      dup2(inFd >= 0 ? inFd : open("/dev/null", O_RDONLY), 0);
      dup2(out, 1);
      dup2(err, 2);
      setenv("PPD", ppd.c_str(), 1);
      signal(SIGPIPE, SIG_DFL);
      if (childSetup) {
        // The set-up may hide the build tree (a fresh /tmp over a checkout
        // under /tmp), so hold the binary and the PPD open across it.
        const int bin = open(binary.c_str(), O_RDONLY | O_CLOEXEC);
        const int ppdFd = open(ppd.c_str(), O_RDONLY);
        if (bin < 0 || ppdFd < 0) _exit(127);
        setenv("PPD", ("/proc/self/fd/" + std::to_string(ppdFd)).c_str(), 1);
        if (!childSetup()) _exit(126);
        fexecve(bin, argv.data(), environ);
        _exit(127);
      }
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    close(out);
    close(err);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() {
    if (pid_ > 0) Kill();
  }

  static void WriteJobPdf(const Job& job) {
    std::ofstream(TempPdf(job.id), std::ios::binary) << job.pdf;
  }
  static std::string TempPdf(const std::string& id) { return kyv::e2e::JobPdfCopyFor(id); }

  const std::string& errPath() const { return err_.path(); }

  void Kill() {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  Outcome Wait(int timeoutMs = 30000) {
    Outcome o;
    int status = 0;
    for (int waited = 0;; waited += 10) {
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      if (r < 0 && errno != EINTR) return o;
      if (waited >= timeoutMs) {
        o.timedOut = true;
        Kill();
        return o;
      }
      const timespec tick{0, 10 * 1000 * 1000};
      nanosleep(&tick, nullptr);
    }
    pid_ = -1;
    if (WIFEXITED(status)) o.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.termSignal = WTERMSIG(status);
    o.out = kyv::e2e::ReadFile(out_.path());
    o.err = kyv::e2e::ReadFile(err_.path());
    return o;
  }

 private:
  TempFile raster_;
  TempFile out_;
  TempFile err_;
  pid_t pid_ = -1;
};

Outcome RunAlone(const Job& job) { return Running(job).Wait(); }

// Eight jobs whose labels differ in size and content. The even ones take
// their pixels from their PDF over a white raster page, so a job that read
// another's PDF, or lost its own, prints a different label.
std::vector<Job> EightJobs() {
  const unsigned base = 7100000u + static_cast<unsigned>(getpid() % 10000) * 10u;
  std::vector<Job> jobs;
  for (unsigned i = 0; i < 8; ++i) {
    Job job;
    job.id = std::to_string(base + i);
    kyv::fixture::PageShape shape;
    shape.width = 64 + 24 * i;
    shape.height = 40 + 8 * i;
    const bool pdf = i % 2 == 0;
    const Pattern pattern = pdf ? Pattern::kSolidWhite : (i % 4 == 1 ? Pattern::kBoxes : Pattern::kBars);
    std::vector<kyv::fixture::FixturePage> pages(1 + i % 3, kyv::fixture::MakePage(shape, pattern));
    job.raster = kyv::fixture::RasterBytes(pages);
    if (pdf) {
      job.options = "PdfPreprocess=1";
      std::vector<kyv::pdffixture::PdfPage> pdfPages(pages.size());
      for (auto& p : pdfPages) {
        p.widthPt = static_cast<int>(shape.width * 72 / 203);
        p.heightPt = static_cast<int>(shape.height * 72 / 203);
        p.box = kyv::pdffixture::Box{2 + static_cast<int>(i), 2, 6 + 2 * static_cast<int>(i), 8};
      }
      job.pdf = kyv::pdffixture::MakePdf(pdfPages);
    }
    jobs.push_back(job);
  }
  return jobs;
}

TEST(FaultJobs, EightJobsAtOnceEachPrintTheirOwnOutput) {
  const std::vector<Job> jobs = EightJobs();
  std::vector<std::string> alone;
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.id);
    const Outcome o = RunAlone(job);
    ASSERT_EQ(o.exitStatus, 0) << o.err;
    const kyv::zplreader::ReadResult read = kyv::zplreader::ReadZpl(o.out);
    ASSERT_TRUE(read.ok()) << read.errors.front();
    ASSERT_FALSE(read.labels.empty());
    // The white raster pages print black only if the PDF was used.
    if (!job.pdf.empty()) {
      EXPECT_GT(read.labels.front().image->DotCount(), 0u);
    }
    for (const std::string& other : alone) ASSERT_NE(o.out, other) << "two jobs print the same";
    alone.push_back(o.out);
  }

  std::vector<std::unique_ptr<Running>> running;
  for (const Job& job : jobs) running.push_back(std::make_unique<Running>(job));
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(jobs[i].id);
    const Outcome o = running[i]->Wait();
    EXPECT_EQ(o.exitStatus, 0) << o.err;
    EXPECT_EQ(o.out, alone[i]) << o.err;
    EXPECT_EQ(o.err.find("WARNING"), std::string::npos) << o.err;
  }
  // Every job removed its own PDF and page directories, and only those.
  for (const Job& job : jobs) EXPECT_TRUE(JobTempEntries(job.id).empty()) << job.id;
}

// The killed job stops inside its second page, with its PDF and log in place.
TEST(FaultJobs, JobKilledHalfwayLeavesNothingThatBreaksTheNext) {
  const std::vector<Job> jobs = EightJobs();
  const Job& victim = jobs[2];  // PDF path, three pages
  const Job& next = jobs[4];
  const Outcome victimAlone = RunAlone(victim);
  const Outcome nextAlone = RunAlone(next);
  ASSERT_EQ(victimAlone.exitStatus, 0) << victimAlone.err;
  ASSERT_EQ(nextAlone.exitStatus, 0) << nextAlone.err;

  int in[2];
  ASSERT_EQ(pipe(in), 0);
  {
    Running killed(victim, in[0]);
    close(in[0]);
    // The first page and half of the second: the filter renders page 1 as
    // soon as it sees the second header, then waits for pixels.
    const size_t part = victim.raster.size() * 1 / 2;
    ASSERT_EQ(write(in[1], victim.raster.data(), part), static_cast<ssize_t>(part));
    bool printing = false;
    for (int waited = 0; waited < 20000 && !printing; waited += 20) {
      printing = kyv::e2e::ReadFile(killed.errPath()).find("PAGE: 1") != std::string::npos;
      const timespec tick{0, 20 * 1000 * 1000};
      nanosleep(&tick, nullptr);
    }
    ASSERT_TRUE(printing) << kyv::e2e::ReadFile(killed.errPath());
    killed.Kill();
  }
  close(in[1]);

  // Another job, then the killed job again (a spooler restarts it under its id).
  for (const auto& [job, expected] : {std::make_pair(&next, &nextAlone), std::make_pair(&victim, &victimAlone)}) {
    SCOPED_TRACE(job->id);
    const Outcome o = RunAlone(*job);
    EXPECT_EQ(o.exitStatus, 0) << o.err;
    EXPECT_EQ(o.out, expected->out);
  }
  for (const Job& job : {victim, next}) {
    for (const std::string& left : JobTempEntries(job.id)) RemoveTree(left);
  }
}

// In the child, before the filter starts: a private /tmp of 64 KiB that is
// already full. False when mounting is not permitted here.
bool MountFullTmp() {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("kyvfull", "/tmp", "tmpfs", 0, "size=64k") != 0) return false;
  const int fd = open("/tmp/filler", O_WRONLY | O_CREAT, 0600);
  if (fd < 0) return false;
  char block[4096] = {};
  while (write(fd, block, sizeof block) > 0) {
  }
  close(fd);
  return true;
}

TEST(FaultJobs, UnwritableDebugLogNeverStopsPrinting) {
  const Job job = EightJobs()[1];  // raster only: the PDF path needs /tmp
  const Outcome alone = RunAlone(job);
  ASSERT_EQ(alone.exitStatus, 0) << alone.err;

  // A non-empty directory where the log file belongs survives the filter's
  // removal of the old log, so the log cannot be opened at all.
  const std::string planted = std::string(kyv::e2e::kJobLogPath) + "/kept";
  RemoveTree(kyv::e2e::kJobLogPath);
  ASSERT_EQ(mkdir(kyv::e2e::kJobLogPath, 0700), 0);
  ASSERT_TRUE(std::ofstream(planted).good());
  const Outcome blocked = RunAlone(job);
  RemoveTree(kyv::e2e::kJobLogPath);
  EXPECT_EQ(blocked.exitStatus, 0) << blocked.err;
  EXPECT_EQ(blocked.out, alone.out);

  // A file system that is full: the log opens, and every write fails.
  TempFile raster(job.raster);
  const int in = open(raster.path().c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  Running full(job, in, MountFullTmp);
  close(in);
  const Outcome o = full.Wait();
  if (o.exitStatus == 126) GTEST_SKIP() << "mounting a small file system is not permitted here";
  EXPECT_FALSE(o.timedOut);
  EXPECT_EQ(o.exitStatus, 0) << o.err;
  EXPECT_EQ(o.out, alone.out);
}

TEST(FaultJobs, ReaderGoneEndsTheJobWithAnError) {
  kyv::fixture::PageShape shape;
  shape.width = 812;
  shape.height = 400;
  Job job;
  job.id = "77";
  job.raster = kyv::fixture::RasterBytes(
      std::vector<kyv::fixture::FixturePage>(4, kyv::fixture::MakePage(shape, Pattern::kBoxes)));
  // Both ends of the stream: the output is lost at once, or only at exit
  // because it all fitted into the stream's buffer.
  for (const bool small : {false, true}) {
    SCOPED_TRACE(small ? "one small page" : "four pages");
    if (small) job.raster = kyv::fixture::RasterBytes({kyv::fixture::MakePage({}, Pattern::kSolidWhite)});
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);
    Running filter(job, -1, [&] { return dup2(out[1], 1) == 1; });
    close(out[1]);
    const Outcome o = filter.Wait();
    EXPECT_FALSE(o.timedOut);
    EXPECT_EQ(o.termSignal, 0);
    EXPECT_EQ(o.exitStatus, 1);
    EXPECT_NE(o.err.find("ERROR: Unable to write the print data"), std::string::npos) << o.err;
  }
}

}  // namespace

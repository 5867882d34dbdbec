#include "filter/job_pdf_copy.h"

#include <cups/cups.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filter/job_setup.h"

namespace {

// The options that tell one job, and one run of it, from another.
constexpr const char* kRunOptions[] = {"job-uuid", "time-at-processing"};

// FNV-1a over the job's identity; a name part, not a secret: the names are
// only ever compared whole.
uint64_t Mix(uint64_t hash, const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    hash ^= *p;
    hash *= 0x100000001b3ull;
  }
  hash ^= 0xFF;  // separates "ab","c" from "a","bc"
  return hash * 0x100000001b3ull;
}

uint64_t RunHash(const char* jobId, const char* options) {
  uint64_t hash = Mix(0xcbf29ce484222325ull, jobId);
  cups_option_t* parsed = nullptr;
  const int count = cupsParseOptions(options ? options : "", 0, &parsed);
  for (const char* name : kRunOptions) {
    const char* value = cupsGetOption(name, count, parsed);
    hash = Mix(hash, value ? value : "");
  }
  cupsFreeOptions(count, parsed);
  return hash;
}

// A decimal number of at most 19 digits at *p, which then points past it.
bool ReadDecimal(const char** p, unsigned long long* value) {
  const char* start = *p;
  unsigned long long v = 0;
  while (**p >= '0' && **p <= '9' && *p - start < 19) {
    v = v * 10 + static_cast<unsigned>(**p - '0');
    ++*p;
  }
  *value = v;
  return *p > start && !(**p >= '0' && **p <= '9');
}

// The parts of a copy's name after the prefix: job id, starter pid and start
// ticks; false for any other name.
bool ParseCopyName(const char* name, unsigned long long* pid, unsigned long long* ticks) {
  const char* base = std::strrchr(kJobTempPrefix, '/') + 1;
  const size_t prefix = std::strlen(base);
  if (std::strncmp(name, base, prefix) != 0) return false;
  const char* p = name + prefix;
  unsigned long long job = 0;
  if (!ReadDecimal(&p, &job) || *p++ != '-') return false;
  if (!ReadDecimal(&p, pid) || *p++ != '-') return false;
  if (!ReadDecimal(&p, ticks) || *p++ != '-') return false;
  for (int i = 0; i < 16; ++i, ++p)
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
  return std::strcmp(p, ".pdf") == 0;
}

}  // namespace

ChainStarter StarterOf(pid_t pid) {
  ChainStarter starter;
  starter.pid = pid;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return starter;
  char text[1024];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return starter;
  text[n] = '\0';
  // The command name in parentheses may hold blanks and parentheses of its
  // own; the fields after the last ")" are numbers, the start time 20th.
  const char* p = std::strrchr(text, ')');
  if (!p) return starter;
  ++p;
  for (int field = 0; field < 19; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  unsigned long long ticks = 0;
  if (ReadDecimal(&p, &ticks) && (*p == ' ' || *p == '\n' || *p == '\0')) starter.startTicks = ticks;
  return starter;
}

std::string JobPdfCopyName(const char* jobId, const char* options, const ChainStarter& starter) {
  if (!IsPlainJobId(jobId)) return {};
  char name[256];
  std::snprintf(name, sizeof name, "%s%s-%d-%llu-%016" PRIx64 ".pdf", kJobTempPrefix, jobId,
                static_cast<int>(starter.pid), starter.startTicks, RunHash(jobId, options));
  return name;
}

std::string OwnJobPdfCopyName(const char* jobId, const char* options) {
  return JobPdfCopyName(jobId, options, StarterOf(getppid()));
}

unsigned SweepEndedCopies() {
  const std::string dir(kJobTempPrefix, std::strrchr(kJobTempPrefix, '/'));
  DIR* listing = opendir(dir.c_str());
  if (!listing) return 0;
  unsigned removed = 0;
  while (const dirent* e = readdir(listing)) {
    unsigned long long pid = 0, ticks = 0;
    // Without a start time there is no telling whether the starter still runs.
    if (!ParseCopyName(e->d_name, &pid, &ticks) || ticks == 0 || pid > INT32_MAX) continue;
    const ChainStarter now = StarterOf(static_cast<pid_t>(pid));
    if (now.startTicks == ticks) continue;
    // A process under that pid whose start cannot be read may be the starter.
    if (now.startTicks == 0 && (kill(now.pid, 0) == 0 || errno == EPERM)) continue;
    const std::string path = dir + "/" + e->d_name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (unlink(path.c_str()) == 0) ++removed;
  }
  closedir(listing);
  return removed;
}

// Shared helpers of the log tests: a private temporary directory per test,
// file reading, and a statement that targets a given manager.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log/joblog.h"

namespace corvus {
namespace joblog {
namespace testing {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/kyvlog-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  ~TempDir() {
    if (!path_.empty()) nftw(path_.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    std::remove(path);
    return 0;
  }
  std::string path_;
};

inline bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Records of a log file, each without its CR LF.
inline std::vector<std::string> Records(const std::string& text) {
  std::vector<std::string> records;
  size_t begin = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", begin)) {
    records.push_back(text.substr(begin, end - begin));
    begin = end + 2;
  }
  return records;
}

// The text after a well-formed "YYYY-MM-DD hh:mm:ss.mmm [tid] LEVEL " prefix
// (thread id of at least 4 digits), or a note naming the malformed record.
inline std::string AfterPrefix(const std::string& record, const std::string& level) {
  const std::string bad = "<malformed> " + record;
  const char shape[] = "dddd-dd-dd dd:dd:dd.ddd [";
  size_t at = 0;
  for (const char* s = shape; *s != '\0'; ++s, ++at) {
    if (at >= record.size()) return bad;
    const bool digit = record[at] >= '0' && record[at] <= '9';
    if (*s == 'd' ? !digit : record[at] != *s) return bad;
  }
  const size_t idStart = at;
  while (at < record.size() && record[at] >= '0' && record[at] <= '9') ++at;
  if (at - idStart < 4) return bad;
  const std::string tail = "] " + level + " ";
  if (record.compare(at, tail.size(), tail) != 0) return bad;
  return record.substr(at + tail.size());
}

// The statement path of LOG_PRINTF, aimed at a manager of the test's own.
inline bool Emit(IJobLogManager& manager, int id, int level, const char* message, const char* file = "unit.cpp",
                 int line = 7) {
  if (!manager.prePushLog(id, level)) return false;
  LogData* data = manager.makeLogData(id, level);
  if (data == nullptr) return false;
  AppendFormat(data, "%s", message);
  return manager.pushLog(data, file, line);
}

}  // namespace testing
}  // namespace joblog
}  // namespace corvus

/*
 * Wraps POSIX file access for the logger. JobLogFileHandler opens a path through open() with
 * chosen flags and then turns the descriptor into a stdio stream. The free functions build
 * directory chains, month directory names and local midnights, and keep the retention list of
 * written files. A handler holds at most one stream, and opening again first closes the old one
 * with a sync.
 */
#include "log/log_file.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvus {
namespace joblog {
namespace {

constexpr size_t kReadChunk = 8192;

// Wraps a descriptor of a regular file in a stream, or closes it.
FILE* StreamOfRegularFile(int fd, const char* mode) {
  // Every failure closes the descriptor here, so a null return leaves the caller nothing to
  // release; on success the stream owns the descriptor.
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // Opened non-blocking only so that a FIFO could not hang the open itself;
  // regular files take the usual blocking writes.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = fdopen(fd, mode);
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

// The destructor closes without the sync that close() performs.
JobLogFileHandler::~JobLogFileHandler() { plainClose(); }

bool JobLogFileHandler::openAppend(const std::string& path) {
  close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  file_ = StreamOfRegularFile(fd, "ab");
  return file_ != nullptr;
}

bool JobLogFileHandler::openRead(const std::string& path) {
  close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  file_ = StreamOfRegularFile(fd, "rb");
  return file_ != nullptr;
}

size_t JobLogFileHandler::write(const void* data, size_t size) {
  if (file_ == nullptr) return 0;
  // With an item size of 1, the count returned is the number of bytes written.
  return std::fwrite(data, 1, size, file_);
}

uint64_t JobLogFileHandler::size() const {
  if (file_ == nullptr) return 0;
  struct stat info {};
  // The size comes from the descriptor, so bytes still in the stdio buffer are not counted.
  if (fstat(fileno(file_), &info) != 0 || info.st_size < 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

bool JobLogFileHandler::readContent(std::string* content, size_t maxBytes) {
  content->clear();
  if (file_ == nullptr) return false;
  char chunk[kReadChunk];
  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, file_);
    // The check runs before appending, so content never grows past maxBytes. A file whose length
    // is an exact multiple of the chunk size ends with one more read that returns 0.
    if (got > maxBytes - content->size()) return false;
    content->append(chunk, got);
    if (got < sizeof chunk) return true;
  }
}

void JobLogFileHandler::close() {
  if (file_ == nullptr) return;
  std::fflush(file_);
  const int fd = fileno(file_);
  fsync(fd);
  // Dropping pages from the cache skips dirty pages, which is why the data is synced first.
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  fsync(fd);
  plainClose();
}

void JobLogFileHandler::plainClose() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

bool IsDirectory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  // A directory that cannot be opened also reads as absent; mkdir below then fails with EEXIST,
  // which is tolerated.
  if (dir == nullptr) return false;
  closedir(dir);
  return true;
}

void CreateDirectoryChain(const std::string& directory) {
  std::string chain = directory;
  for (char& c : chain) {
    if (c == '\\') c = '/';
  }
  if (chain.empty() || chain.back() != '/') chain += '/';
  // Each '/' ends one level. For example, "log\\a" becomes "log/a/", giving "log" and then
  // "log/a"; a leading '/' yields an empty level, which is skipped.
  for (size_t slash = chain.find('/'); slash != std::string::npos; slash = chain.find('/', slash + 1)) {
    const std::string level = chain.substr(0, slash);
    if (level.empty() || IsDirectory(level)) continue;
    if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return;
  }
}

std::string MonthDirName(time_t when) {
  tm local{};
  localtime_r(&when, &local);
  char text[32];
  // tm_mon counts from 0, so January prints as "_01/".
  std::snprintf(text, sizeof text, "%04d_%02d/", local.tm_year + 1900, local.tm_mon + 1);
  return text;
}

time_t LocalMidnight(time_t when) {
  tm local{};
  localtime_r(&when, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // mktime reads the fields as local time and returns (time_t)-1 if they cannot be represented.
  return mktime(&local);
}

void ApplyRetention(FileHistory* history, time_t now, time_t reserveSeconds, const std::string& currentPath) {
  // A reserve below 1 turns retention off entirely, including the recording of the current file.
  if (reserveSeconds < 1) return;
  // With fewer than two entries nothing is removed, so a lone file outlives its reserve until
  // another file is recorded. For example, with reserve 3600, a front entry first opened 4000
  // seconds ago is removed, and then the next entry is checked.
  if (history->size() >= 2) {
    while (!history->empty() && now - history->front().first > reserveSeconds) {
      // Removing the file the current record is about to go to would lose it.
      if (history->front().second != currentPath) std::remove(history->front().second.c_str());
      history->pop_front();
    }
  }
  // Only a change of path adds an entry, so reopening the same file keeps its first-open time.
  if (history->empty() || history->back().second != currentPath) history->emplace_back(now, currentPath);
}

}  // namespace joblog
}  // namespace corvus

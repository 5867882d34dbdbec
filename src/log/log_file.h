// Log files on disk: the file handle, directory chains, month directories
// and the retention of older files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <list>
#include <string>
#include <utility>

namespace corvus {
namespace joblog {

// The file-name part "<name>.log" is limited to 500 bytes with its zero.
constexpr size_t LOG_MAX_NAME_LENGTH = 495;

// One stdio stream over a log or configuration file.
class JobLogFileHandler {
 public:
  JobLogFileHandler() = default;
  virtual ~JobLogFileHandler();
  JobLogFileHandler(const JobLogFileHandler&) = delete;
  JobLogFileHandler& operator=(const JobLogFileHandler&) = delete;

  // Opens for appending, creating the file with mode 0666 less the umask. A
  // symbolic link or any non-regular file at the path fails the open: the
  // log's usual home is a world-writable directory, where another user could
  // plant a link to a file of ours, or a FIFO that would block the writer.
  bool openAppend(const std::string& path);
  // Opens an existing regular file for reading (links are followed).
  bool openRead(const std::string& path);
  bool isOpen() const { return file_ != nullptr; }

  size_t write(const void* data, size_t size);
  // Current length of the file in bytes, 0 when unknown.
  uint64_t size() const;
  // The rest of the file, read in 8192-byte chunks until a short read; false
  // when it would exceed maxBytes.
  bool readContent(std::string* content, size_t maxBytes);

  // Makes the data durable and drops it from the page cache before closing,
  // so that a log never competes with the job for memory.
  void close();
  // Closes without syncing.
  void plainClose();

 private:
  FILE* file_ = nullptr;
};

bool IsDirectory(const std::string& path);

// Creates every missing directory of the chain with mode 0777 (less the
// umask); '\' counts as '/'. Stops at the first level that cannot be created.
void CreateDirectoryChain(const std::string& directory);

// "YYYY_MM/" of the local month of `when`.
std::string MonthDirName(time_t when);

// Local midnight of the day of `when`.
time_t LocalMidnight(time_t when);

// First-open time and full path of each distinct file a logger wrote.
using FileHistory = std::list<std::pair<time_t, std::string>>;

// Removes files whose first open lies more than reserveSeconds before now,
// oldest first, stopping at the first younger one, then records the current
// file. The current file itself is never removed: its old entry is dropped
// and it is recorded again as first opened now.
void ApplyRetention(FileHistory* history, time_t now, time_t reserveSeconds, const std::string& currentPath);

}  // namespace joblog
}  // namespace corvus

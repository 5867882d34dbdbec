// The process-wide log manager behind IJobLogManager. Tests build their own
// instances; the program reaches the shared one through getInstance().
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "log/joblog.h"
#include "log/log_file.h"
#include "log/log_support.h"

namespace corvus {
namespace joblog {

// Attributes and file state of one logger. The flags read by every statement
// without a lock are atomic; everything else changes under the log lock.
struct LoggerInfo {
  std::string key;
  std::string name;
  std::string path = "./log/";
  std::atomic<int> level{LOG_LEVEL_DEBUG};
  bool display = true;
  bool outfile = true;
  bool monthdir = false;
  unsigned int limitsize = 100;
  std::atomic<bool> enable{false};
  bool fileline = true;
  time_t reserveTime = 0;

  time_t dayStart = 0;
  uint64_t fileSize = 0;
  JobLogFileHandler handle;
  FileHistory history;
};

class LogerManager : public ThreadHelper, public IJobLogManager {
 public:
  // Largest configuration file read, so that a wrong path cannot pull a huge
  // file into memory.
  static constexpr size_t kMaxConfigBytes = 1 << 20;
  // Idle records kept for reuse.
  static constexpr size_t kRecordCacheLimit = 200;

  LogerManager();
  ~LogerManager() override;

  bool config(const char* configPath) override;
  bool configFromString(const char* configText) override;
  int createLogger(const char* key) override;
  bool start() override;
  bool stop() override;
  int findLogger(const char* key) override;
  bool prePushLog(int id, int level) override;
  bool pushLog(LogData* data, const char* file, int line) override;
  bool enableLogger(int id, bool enable) override;
  bool setLoggerName(int id, const char* name) override;
  bool setLoggerPath(int id, const char* path) override;
  bool setLoggerLevel(int id, int level) override;
  bool setLoggerFileLine(int id, bool enable) override;
  bool setLoggerDisplay(int id, bool enable) override;
  bool setLoggerOutFile(int id, bool enable) override;
  bool setLoggerLimitsize(int id, unsigned int limitsize) override;
  bool setLoggerMonthdir(int id, bool enable) override;
  bool setLoggerReserveTime(int id, time_t sec) override;
  bool setAutoUpdate(int interval) override;
  bool updateConfig() override;
  bool isLoggerEnable(int id) override;
  unsigned long long getStatusTotalWriteCount() override;
  unsigned long long getStatusTotalWriteBytes() override;
  unsigned long long getStatusTotalPushQueue() override;
  unsigned long long getStatusTotalPopQueue() override;
  unsigned int getStatusActiveLoggers() override;
  LogData* makeLogData(int id, int level) override;
  void freeLogData(LogData* data) override;
  void setRecordSink(RecordSink sink, void* context) override;

  // Whether the logger's records currently go to its file; tests read the
  // switch a failed open turns off.
  bool isLoggerOutFile(int id);
  // Records held by the free-record cache.
  size_t cachedRecordCount();

 protected:
  void run() override;

 private:
  bool validId(int id) const { return id >= 0 && id <= lastId_.load(); }
  bool hotChange(int id, LogDataType kind, long long value, const char* text);
  void onHotChange(int id, LogDataType kind, long long value, const char* text);
  // Formats one line at LOG_ALARM on logger 0 the way a statement does.
  void logWriterLine(int sourceLine, const char* text);
  void logLoggerLines(int sourceLine);
  bool openLogger(LogData* data);
  void closeLogger(int id);
  void writeRecord(LogData* data);
  void releaseCachedRecords();
  bool configFromStringImpl(const std::string& text, bool updateOnly);
  bool readConfigFile(const std::string& path, bool updateOnly);

  std::atomic<bool> running_{false};
  SemHelper startSignal_;
  std::atomic<int> autoUpdateSeconds_{0};
  uint32_t configChecksum_ = 0;
  std::string configText_;
  std::string configPath_;
  std::mutex configMutex_;
  std::map<std::string, int> ids_;
  std::mutex registryMutex_;
  std::atomic<int> lastId_{0};
  LoggerInfo loggers_[LOG_MAX_LOGGERS];

  // Kept on separate cache lines: statement threads take the log lock, the
  // cache lock and the writer's state independently of each other.
  alignas(256) LockHelper logLock_;
  RecordSink sink_ = nullptr;  // under logLock_
  void* sinkContext_ = nullptr;
  alignas(256) LockHelper cacheLock_;
  std::vector<LogData*> recordCache_;
  alignas(256) std::mutex controlMutex_;
  bool threadActive_ = false;
  std::chrono::steady_clock::time_point lastConfigCheck_{};

  std::atomic<unsigned long long> writeCount_{0};
  std::atomic<unsigned long long> writeBytes_{0};
};

}  // namespace joblog
}  // namespace corvus

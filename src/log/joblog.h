// Process-wide job log. One manager holds up to 20 loggers; every log
// statement becomes one CR LF terminated record appended to its logger's
// file by the thread that logs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace corvus {
namespace joblog {

enum LogLevel {
  LOG_LEVEL_TRACE = 0,
  LOG_LEVEL_DEBUG = 1,
  LOG_LEVEL_INFO = 2,
  LOG_LEVEL_WARN = 3,
  LOG_LEVEL_ERROR = 4,
  LOG_LEVEL_ALARM = 5,
  LOG_LEVEL_FATAL = 6,
};

enum LogDataType {
  LDT_GENERAL = 0,
  LDT_ENABLE_LOGGER = 1,
  LDT_SET_LOGGER_NAME = 2,
  LDT_SET_LOGGER_PATH = 3,
  LDT_SET_LOGGER_LEVEL = 4,
  LDT_SET_LOGGER_FILELINE = 5,
  LDT_SET_LOGGER_DISPLAY = 6,
  LDT_SET_LOGGER_OUTFILE = 7,
  LDT_SET_LOGGER_LIMITSIZE = 8,
  LDT_SET_LOGGER_MONTHDIR = 9,
  LDT_SET_LOGGER_RESERVETIME = 10,
};

constexpr int LOG_MAX_LOGGERS = 20;
constexpr int LOG_CONTENT_SIZE = 8192;

struct LogData {
  int loggerId;
  int kind;
  int kindValue;
  int level;
  time_t time;
  unsigned int milliseconds;
  unsigned int threadId;
  int contentLength;
  char content[LOG_CONTENT_SIZE];
};

class IJobLogManager {
 public:
  virtual ~IJobLogManager() = default;

  virtual bool config(const char* configPath) = 0;
  virtual bool configFromString(const char* configText) = 0;
  virtual int createLogger(const char* key) = 0;
  virtual bool start() = 0;
  virtual bool stop() = 0;
  virtual int findLogger(const char* key) = 0;
  virtual bool prePushLog(int id, int level) = 0;
  virtual bool pushLog(LogData* data, const char* file, int line) = 0;
  virtual bool enableLogger(int id, bool enable) = 0;
  virtual bool setLoggerName(int id, const char* name) = 0;
  virtual bool setLoggerPath(int id, const char* path) = 0;
  virtual bool setLoggerLevel(int id, int level) = 0;
  virtual bool setLoggerFileLine(int id, bool enable) = 0;
  virtual bool setLoggerDisplay(int id, bool enable) = 0;
  virtual bool setLoggerOutFile(int id, bool enable) = 0;
  virtual bool setLoggerLimitsize(int id, unsigned int limitsize) = 0;
  virtual bool setLoggerMonthdir(int id, bool enable) = 0;
  virtual bool setLoggerReserveTime(int id, time_t sec) = 0;
  virtual bool setAutoUpdate(int interval) = 0;
  virtual bool updateConfig() = 0;
  virtual bool isLoggerEnable(int id) = 0;
  virtual unsigned long long getStatusTotalWriteCount() = 0;
  virtual unsigned long long getStatusTotalWriteBytes() = 0;
  virtual unsigned long long getStatusTotalPushQueue() = 0;
  virtual unsigned long long getStatusTotalPopQueue() = 0;
  virtual unsigned int getStatusActiveLoggers() = 0;
  virtual LogData* makeLogData(int id, int level) = 0;
  virtual void freeLogData(LogData* data) = 0;

  // Hands every record that is written (its level, and its text without the
  // line end) to `sink` as well, for a front end that keeps a log of its own;
  // null stops it. The sink runs under the log lock and must not log.
  using RecordSink = void (*)(void* context, int level, const char* text, size_t length);
  virtual void setRecordSink(RecordSink sink, void* context) = 0;

  static IJobLogManager* getInstance();
};

// Formats printf-style into the record's free room after contentLength and
// advances contentLength; output that does not fit is cut at the buffer end.
void AppendFormat(LogData* data, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace joblog
}  // namespace corvus

// Level names as used by the statements: LOG_DEBUG, LOG_INFO, ...
#define LOG_TRACE corvus::joblog::LOG_LEVEL_TRACE
#define LOG_DEBUG corvus::joblog::LOG_LEVEL_DEBUG
#define LOG_INFO corvus::joblog::LOG_LEVEL_INFO
#define LOG_WARN corvus::joblog::LOG_LEVEL_WARN
#define LOG_ERROR corvus::joblog::LOG_LEVEL_ERROR
#define LOG_ALARM corvus::joblog::LOG_LEVEL_ALARM
#define LOG_FATAL corvus::joblog::LOG_LEVEL_FATAL

// The source tag a record's suffix names. A source file may define it before
// including this header to log under a stable module name instead of its path.
#ifndef KYV_LOG_FILE
#define KYV_LOG_FILE __FILE__
#endif

// The arguments after the format are evaluated only when the record will be
// written, so a statement below the threshold costs one virtual call. A record
// that cannot be allocated is skipped rather than dereferenced.
#define LOG_PRINTF(id, level, ...)                                                              \
  do {                                                                                          \
    corvus::joblog::IJobLogManager* kyvLogMgr_ = corvus::joblog::IJobLogManager::getInstance(); \
    if (kyvLogMgr_->prePushLog((id), (level))) {                                                \
      corvus::joblog::LogData* kyvLogRec_ = kyvLogMgr_->makeLogData((id), (level));             \
      if (kyvLogRec_ != nullptr) {                                                              \
        corvus::joblog::AppendFormat(kyvLogRec_, __VA_ARGS__);                                  \
        kyvLogMgr_->pushLog(kyvLogRec_, KYV_LOG_FILE, __LINE__);                                \
      }                                                                                         \
    }                                                                                           \
  } while (0)

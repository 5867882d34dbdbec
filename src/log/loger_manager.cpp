// The manager's front: registry defaults, attribute operations, queries and
// the record life cycle from makeLogData to pushLog.
#include "log/loger_manager.h"

#include <cstdlib>
#include <cstring>

#include <sys/time.h>

#include "log/log_record.h"

namespace corvus {
namespace joblog {
namespace {

constexpr unsigned int kNoPracticalLimit = 0xFFFFFFFFu;

bool EndsWithSeparator(const char* path) {
  const size_t length = std::strlen(path);
  return length > 0 && (path[length - 1] == '/' || path[length - 1] == '\\');
}

// Owns the shared manager. The manager itself is never freed: a statement in
// another object's destructor at exit then finds a stopped manager that drops
// the record, not a destroyed one.
struct SharedManager {
  LogerManager* manager = new LogerManager();
  ~SharedManager() { manager->stop(); }
};

}  // namespace

IJobLogManager* IJobLogManager::getInstance() {
  static SharedManager shared;
  return shared.manager;
}

LogerManager::LogerManager() {
  ids_.emplace("Main", 0);
  loggers_[0].key = "Main";
  loggers_[0].name = "Main";
  loggers_[0].enable = true;
}

LogerManager::~LogerManager() {
  stop();
  {
    std::lock_guard<std::mutex> control(controlMutex_);
    // A thread that never signalled its start is detached by ThreadHelper.
    threadActive_ = false;
  }
  for (LoggerInfo& logger : loggers_) logger.handle.close();
  releaseCachedRecords();
}

bool LogerManager::prePushLog(int id, int level) {
  if (!validId(id) || !running_.load(std::memory_order_relaxed)) return false;
  const LoggerInfo& logger = loggers_[id];
  return logger.enable.load(std::memory_order_relaxed) && level >= logger.level.load(std::memory_order_relaxed);
}

LogData* LogerManager::makeLogData(int id, int level) {
  LogData* data = nullptr;
  {
    LockGuard hold(cacheLock_);
    if (!recordCache_.empty()) {
      data = recordCache_.back();
      recordCache_.pop_back();
    }
  }
  if (data == nullptr) {
    // Out of memory the statement is skipped; the caller checks for null.
    data = static_cast<LogData*>(std::malloc(sizeof(LogData)));
    if (data == nullptr) return nullptr;
  }
  // Every header field is set here and the prefix replaces any old text, so
  // a fresh record and a reused one come out the same.
  data->loggerId = id;
  data->level = level;
  data->kind = LDT_GENERAL;
  data->kindValue = 0;
  data->contentLength = 0;
  timeval now{};
  gettimeofday(&now, nullptr);
  data->time = now.tv_sec;
  data->milliseconds = static_cast<unsigned int>(now.tv_usec / 1000);
  data->threadId = CurrentThreadId();
  WriteRecordPrefix(data);
  return data;
}

void LogerManager::freeLogData(LogData* data) {
  if (data == nullptr) return;
  {
    LockGuard hold(cacheLock_);
    if (recordCache_.size() < kRecordCacheLimit) {
      recordCache_.push_back(data);
      return;
    }
  }
  std::free(data);
}

void LogerManager::releaseCachedRecords() {
  std::vector<LogData*> records;
  {
    LockGuard hold(cacheLock_);
    records.swap(recordCache_);
  }
  for (LogData* data : records) std::free(data);
}

size_t LogerManager::cachedRecordCount() {
  LockGuard hold(cacheLock_);
  return recordCache_.size();
}

bool LogerManager::pushLog(LogData* data, const char* file, int line) {
  if (data == nullptr) return false;
  const int id = data->loggerId;
  if (!prePushLog(id, data->level)) {
    freeLogData(data);
    return false;
  }
  {
    LockGuard hold(logLock_);
    const LoggerInfo& logger = loggers_[id];
    if (logger.fileline) AppendSourceSuffix(data, file, line);
    TerminateRecord(data);
    if (logger.outfile) writeRecord(data);
    if (sink_) {
      const size_t length = std::strlen(data->content);
      sink_(sinkContext_, data->level, data->content, length >= 2 ? length - 2 : 0);  // without CR LF
    }
  }
  freeLogData(data);
  return true;
}

void LogerManager::setRecordSink(RecordSink sink, void* context) {
  LockGuard hold(logLock_);
  sink_ = sink;
  sinkContext_ = context;
}

bool LogerManager::hotChange(int id, LogDataType kind, long long value, const char* text) {
  if (!validId(id)) return false;
  if (text != nullptr && std::strlen(text) >= static_cast<size_t>(LOG_CONTENT_SIZE)) return false;
  onHotChange(id, kind, value, text);
  return true;
}

void LogerManager::onHotChange(int id, LogDataType kind, long long value, const char* text) {
  // Under the log lock: the strings must not change while a record's file
  // path is being built from them.
  LockGuard hold(logLock_);
  LoggerInfo& logger = loggers_[id];
  switch (kind) {
    case LDT_ENABLE_LOGGER: logger.enable = value != 0; break;
    case LDT_SET_LOGGER_NAME: logger.name = text; break;
    case LDT_SET_LOGGER_PATH: logger.path = text; break;
    case LDT_SET_LOGGER_LEVEL: logger.level = static_cast<int>(value); break;
    case LDT_SET_LOGGER_FILELINE: logger.fileline = value != 0; break;
    case LDT_SET_LOGGER_DISPLAY: logger.display = value != 0; break;
    case LDT_SET_LOGGER_OUTFILE: logger.outfile = value != 0; break;
    case LDT_SET_LOGGER_LIMITSIZE: logger.limitsize = static_cast<unsigned int>(value); break;
    case LDT_SET_LOGGER_MONTHDIR: logger.monthdir = value != 0; break;
    case LDT_SET_LOGGER_RESERVETIME: logger.reserveTime = static_cast<time_t>(value); break;
    case LDT_GENERAL: break;
  }
}

bool LogerManager::enableLogger(int id, bool enable) { return hotChange(id, LDT_ENABLE_LOGGER, enable, nullptr); }

bool LogerManager::setLoggerName(int id, const char* name) {
  // The name becomes "<name>.log" in a file-name buffer of 500 bytes; a name
  // that does not fit is refused rather than cut into another file's name.
  if (name == nullptr || name[0] == '\0' || std::strlen(name) > LOG_MAX_NAME_LENGTH) return false;
  return hotChange(id, LDT_SET_LOGGER_NAME, 0, name);
}

bool LogerManager::setLoggerPath(int id, const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  if (EndsWithSeparator(path)) return hotChange(id, LDT_SET_LOGGER_PATH, 0, path);
  const std::string withSlash = std::string(path) + "/";
  return hotChange(id, LDT_SET_LOGGER_PATH, 0, withSlash.c_str());
}

bool LogerManager::setLoggerLevel(int id, int level) { return hotChange(id, LDT_SET_LOGGER_LEVEL, level, nullptr); }

bool LogerManager::setLoggerFileLine(int id, bool enable) {
  return hotChange(id, LDT_SET_LOGGER_FILELINE, enable, nullptr);
}

bool LogerManager::setLoggerDisplay(int id, bool enable) {
  return hotChange(id, LDT_SET_LOGGER_DISPLAY, enable, nullptr);
}

bool LogerManager::setLoggerOutFile(int id, bool enable) {
  return hotChange(id, LDT_SET_LOGGER_OUTFILE, enable, nullptr);
}

bool LogerManager::setLoggerLimitsize(int id, unsigned int limitsize) {
  return hotChange(id, LDT_SET_LOGGER_LIMITSIZE, limitsize == 0 ? kNoPracticalLimit : limitsize, nullptr);
}

bool LogerManager::setLoggerMonthdir(int id, bool enable) {
  return hotChange(id, LDT_SET_LOGGER_MONTHDIR, enable, nullptr);
}

bool LogerManager::setLoggerReserveTime(int id, time_t sec) {
  return hotChange(id, LDT_SET_LOGGER_RESERVETIME, sec < 0 ? 0 : static_cast<long long>(sec), nullptr);
}

bool LogerManager::isLoggerEnable(int id) { return validId(id) && loggers_[id].enable.load(); }

bool LogerManager::isLoggerOutFile(int id) {
  if (!validId(id)) return false;
  LockGuard hold(logLock_);
  return loggers_[id].outfile;
}

unsigned long long LogerManager::getStatusTotalWriteCount() { return writeCount_.load(); }
unsigned long long LogerManager::getStatusTotalWriteBytes() { return writeBytes_.load(); }
// Records are written by the thread that logs them; no queue is ever filled.
unsigned long long LogerManager::getStatusTotalPushQueue() { return 0; }
unsigned long long LogerManager::getStatusTotalPopQueue() { return 0; }

unsigned int LogerManager::getStatusActiveLoggers() {
  unsigned int active = 0;
  const int last = lastId_.load();
  for (int id = 0; id <= last; ++id) {
    if (loggers_[id].enable.load()) ++active;
  }
  return active;
}

}  // namespace joblog
}  // namespace corvus

// The writer thread and the open, append, durable close of every record.
#define KYV_LOG_FILE "joblog"
#include <unistd.h>

#include <string>

#include "log/log_record.h"
#include "log/loger_manager.h"

namespace corvus {
namespace joblog {
namespace {

// The time start() waits for run() to post startSignal_, which run() does only after writing its
// opening lines.
constexpr int kStartTimeoutMs = 3000;
constexpr useconds_t kWatchSleepUs = 50 * 1000;
constexpr time_t kSecondsPerDay = 86400;
constexpr uint64_t kBytesPerMiB = uint64_t{1} << 20;

}  // namespace

// The thread counts as active as soon as it is launched. If it does not signal within
// kStartTimeoutMs, start() returns false, threadActive_ stays true, and later calls are refused
// until stop() or the destructor clear it.
bool LogerManager::start() {
  std::lock_guard<std::mutex> control(controlMutex_);
  // threadActive_ also covers the moment before the new thread sets running_.
  if (running_ || threadActive_) return false;
  if (!startSignal_.create(0)) return false;
  if (!ThreadHelper::start()) return false;
  threadActive_ = true;
  return startSignal_.wait(kStartTimeoutMs);
}

bool LogerManager::stop() {
  std::lock_guard<std::mutex> control(controlMutex_);
  if (!running_) return false;
  // running_ is cleared before the join. run() notices only after its current sleep, so stop() can
  // block for about one kWatchSleepUs.
  running_ = false;
  ThreadHelper::wait();
  threadActive_ = false;
  releaseCachedRecords();
  return true;
}

void LogerManager::logWriterLine(int sourceLine, const char* text) {
  // This goes through the same level and enable gate as any statement. The lines are dropped
  // unless run() has already set running_.
  if (!prePushLog(0, LOG_LEVEL_ALARM)) return;
  LogData* data = makeLogData(0, LOG_LEVEL_ALARM);
  if (data == nullptr) return;
  JobLogStream(data).writeString(text);
  pushLog(data, KYV_LOG_FILE, sourceLine);
}

void LogerManager::logLoggerLines(int sourceLine) {
  const int last = lastId_.load();
  for (int id = 0; id <= last; ++id) {
    if (!loggers_[id].enable.load()) continue;
    LogData line{};
    {
      // The logger's strings are read under logLock_ because onHotChange replaces them under that
      // lock. The lock is released before logWriterLine, whose pushLog takes it again.
      LockGuard hold(logLock_);
      const LoggerInfo& logger = loggers_[id];
      JobLogStream out(line.content, LOG_CONTENT_SIZE, &line.contentLength);
      out.writeString("logger id=").writeLongLong(id);
      out.writeString(" key=").writeString(logger.key.c_str());
      out.writeString(" name=").writeString(logger.name.c_str());
      out.writeString(" path=").writeString(logger.path.c_str());
      out.writeString(" level=").writeLongLong(logger.level.load());
      out.writeString(" display=").writeString(logger.display ? "true" : "false");
    }
    logWriterLine(sourceLine, line.content);
  }
}

void LogerManager::run() {
  // running_ must be true before the opening lines, or prePushLog rejects them.
  running_ = true;
  lastConfigCheck_ = std::chrono::steady_clock::now();
  logWriterLine(__LINE__, "-----------------  joblog thread started!   ----------------------------");
  logLoggerLines(__LINE__);
  startSignal_.post();

  for (;;) {
    const int last = lastId_.load();
    for (int id = 0; id <= last; ++id) {
      // Each pass closes the files of loggers that have been disabled since the last pass.
      if (!loggers_[id].enable.load()) closeLogger(id);
    }
    usleep(kWatchSleepUs);
    if (!running_) {
      for (int id = 0; id <= lastId_.load(); ++id) {
        if (!loggers_[id].enable.load()) continue;
        loggers_[id].enable = false;
        closeLogger(id);
      }
      return;
    }
    const int interval = autoUpdateSeconds_.load();
    const auto now = std::chrono::steady_clock::now();
    // An interval of 0 turns reloading off. With 60, updateConfig runs on the first pass more than
    // 60 s after the last check.
    if (interval != 0 && now - lastConfigCheck_ > std::chrono::seconds(interval)) {
      updateConfig();
      lastConfigCheck_ = now;
    }
  }
}

void LogerManager::closeLogger(int id) {
  if (!validId(id)) return;
  LockGuard hold(logLock_);
  loggers_[id].handle.close();
}

bool LogerManager::openLogger(LogData* data) {
  const int id = data->loggerId;
  if (!validId(id)) return false;
  LoggerInfo& logger = loggers_[id];
  if (!logger.enable || !logger.outfile || data->level < logger.level) return false;

  // A new day or a passed size limit re-opens the file, which keeps its name:
  // nothing is moved or lost.
  const bool newDay = data->time < logger.dayStart || data->time - logger.dayStart > kSecondsPerDay - 1;
  // limitsize is in MiB, so the default 100 allows up to 104857600 bytes.
  const bool overLimit = logger.fileSize > uint64_t{logger.limitsize} * kBytesPerMiB;
  if (!newDay && !overLimit && logger.handle.isOpen()) return true;
  logger.handle.close();

  logger.fileSize = 0;
  logger.dayStart = LocalMidnight(data->time);
  std::string directory = logger.path;
  if (logger.monthdir) directory += MonthDirName(data->time);
  if (!IsDirectory(directory)) CreateDirectoryChain(directory);
  const std::string filePath = directory + logger.name + ".log";

  if (!logger.handle.openAppend(filePath)) {
    // A failed open turns file output off, so later records skip writeRecord until
    // setLoggerOutFile turns it back on.
    logger.outfile = false;
    return false;
  }
  // The file is opened for append, so the size counted from here includes what is already in it.
  logger.fileSize = logger.handle.size();
  ApplyRetention(&logger.history, data->time, logger.reserveTime, filePath);
  return true;
}

void LogerManager::writeRecord(LogData* data) {
  if (!openLogger(data)) return;
  LoggerInfo& logger = loggers_[data->loggerId];
  const size_t length = static_cast<size_t>(data->contentLength);
  // A short write needs nothing more: the file is closed after every record.
  if (length != 0) logger.handle.write(data->content, length);
  logger.fileSize += length;
  // The handle is closed after every record, so the next record goes back through openLogger and
  // re-opens it.
  logger.handle.close();
  ++writeCount_;
  writeBytes_ += length;
}

}  // namespace joblog
}  // namespace corvus

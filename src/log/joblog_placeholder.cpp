// Placeholder so that dependants link until the manager lands: never running,
// so every statement is dropped before it is formatted.
#include "log/joblog.h"

namespace corvus {
namespace joblog {
namespace {
// Every method returns the failure or empty value of its return type and keeps no state, so
// callers behave as if logging were never started.
class NullManager final : public IJobLogManager {
 public:
  bool config(const char*) override { return false; }
  bool configFromString(const char*) override { return false; }
  // Both createLogger and findLogger return -1, so callers never receive a logger id to use.
  int createLogger(const char*) override { return -1; }
  bool start() override { return false; }
  bool stop() override { return false; }
  int findLogger(const char*) override { return -1; }
  bool prePushLog(int, int) override { return false; }
  // The record is neither read nor kept, and the false return reports that nothing was done with
  // it.
  bool pushLog(LogData*, const char*, int) override { return false; }
  bool enableLogger(int, bool) override { return false; }
  bool setLoggerName(int, const char*) override { return false; }
  bool setLoggerPath(int, const char*) override { return false; }
  bool setLoggerLevel(int, int) override { return false; }
  bool setLoggerFileLine(int, bool) override { return false; }
  bool setLoggerDisplay(int, bool) override { return false; }
  bool setLoggerOutFile(int, bool) override { return false; }
  bool setLoggerLimitsize(int, unsigned int) override { return false; }
  bool setLoggerMonthdir(int, bool) override { return false; }
  bool setLoggerReserveTime(int, time_t) override { return false; }
  bool setAutoUpdate(int) override { return false; }
  bool updateConfig() override { return false; }
  bool isLoggerEnable(int) override { return false; }
  unsigned long long getStatusTotalWriteCount() override { return 0; }
  unsigned long long getStatusTotalWriteBytes() override { return 0; }
  unsigned long long getStatusTotalPushQueue() override { return 0; }
  unsigned long long getStatusTotalPopQueue() override { return 0; }
  unsigned int getStatusActiveLoggers() override { return 0; }
  // Because makeLogData returns null, callers have no record to format; freeLogData accepts any
  // pointer and does nothing.
  LogData* makeLogData(int, int) override { return nullptr; }
  void freeLogData(LogData*) override {}
};
}  // namespace

IJobLogManager* IJobLogManager::getInstance() {
  // A function-local static is built once, on the first call, with thread-safe initialisation, and
  // every call returns the same object.
  static NullManager manager;
  return &manager;
}
}  // namespace joblog
}  // namespace corvus

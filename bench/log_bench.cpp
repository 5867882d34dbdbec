// Cost of log statements: a record that reaches the disk (open, append, two
// syncs, close), a record formatted but kept off the disk, and a statement
// below the threshold.
#include <benchmark/benchmark.h>

#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "log/joblog.h"

namespace {

using corvus::joblog::IJobLogManager;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

// The shared manager, started once on a private directory that is removed
// at exit.
class BenchLog {
 public:
  static BenchLog& Get() {
    static BenchLog log;
    return log;
  }
  ~BenchLog() {
    if (!dir_.empty()) nftw(dir_.c_str(), &RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
  }
  IJobLogManager* manager() { return manager_; }

 private:
  BenchLog() : manager_(IJobLogManager::getInstance()) {
    char pattern[] = "/tmp/kyvlog-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
    manager_->setLoggerPath(0, dir_.c_str());
    manager_->setLoggerName(0, "zaviv");
    manager_->start();
  }
  IJobLogManager* manager_;
  std::string dir_;
};

void BM_LogRecordToFile(benchmark::State& state) {
  BenchLog::Get().manager()->setLoggerOutFile(0, true);
  int value = 0;
  for (auto _ : state) LOG_PRINTF(0, LOG_DEBUG, "Init %s: %d", "Density", ++value);
}
BENCHMARK(BM_LogRecordToFile);

void BM_LogRecordFormatOnly(benchmark::State& state) {
  IJobLogManager* manager = BenchLog::Get().manager();
  manager->setLoggerOutFile(0, false);
  int value = 0;
  for (auto _ : state) LOG_PRINTF(0, LOG_DEBUG, "Init %s: %d", "Density", ++value);
  manager->setLoggerOutFile(0, true);
}
BENCHMARK(BM_LogRecordFormatOnly);

void BM_LogStatementBelowThreshold(benchmark::State& state) {
  BenchLog::Get();
  int value = 0;
  for (auto _ : state) LOG_PRINTF(0, LOG_TRACE, "Init %s: %d", "Density", ++value);
  benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_LogStatementBelowThreshold);

}  // namespace

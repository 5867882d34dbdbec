#include "app/server_stop.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

namespace {

volatile std::sig_atomic_t g_signalled = 0;
std::atomic<bool> g_stopping{false};
std::function<void()> g_save;

// Jobs sending a label get this long to finish it; a job whose renderer
// does not end by then is left to the state file's repair at the next start.
constexpr int kGraceMs = 4000;

void OnSignal(int) { g_signalled = 1; }

void PausePrinter(pappl_printer_t* printer, void*) { papplPrinterPause(printer); }

void CountBusy(pappl_printer_t* printer, void* data) {
  if (papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING) ++*static_cast<int*>(data);
}

[[noreturn]] void StopNow(pappl_system_t* system) {
  g_stopping = true;
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping: jobs end their waits, queued jobs stay for the next start.");
  // Paused printers start no further job; a pause is not saved.
  papplSystemIteratePrinters(system, PausePrinter, nullptr);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGraceMs);
  for (;;) {
    int busy = 0;
    papplSystemIteratePrinters(system, CountBusy, &busy);
    if (busy == 0) break;
    if (std::chrono::steady_clock::now() >= end) {
      papplLog(system, PAPPL_LOGLEVEL_WARN, "Stopping with %d jobs still running.", busy);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (g_save) g_save();
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopped.");
  // PAPPL's own end would wait for jobs again, and free what job threads
  // still use.
  _exit(0);
}

void StartQueuedJobs(pappl_printer_t* printer, void*) {
  if (papplPrinterGetNumberOfActiveJobs(printer) > 0 && papplPrinterGetState(printer) == IPP_PSTATE_IDLE)
    papplPrinterResume(printer);
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

bool Watch(pappl_system_t* system, void*) {
  static bool installed = false;
  if (!installed) {
    // PAPPL installs its handlers as it starts running, just before its
    // first timer: ours replace them, and a signal that came meanwhile,
    // held back until now, reaches ours.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    installed = true;
    // PAPPL starts a queued job only when another job comes: the jobs an
    // earlier run kept start now.
    papplSystemIteratePrinters(system, StartQueuedJobs, nullptr);
  }
  if (g_signalled || papplSystemIsShutdown(system)) StopNow(system);
  return true;
}

// A "Job" line of PAPPL's state file: name="value" pairs, values quoted
// with backslashes before quotes and backslashes.
std::string Quoted(const char* value) {
  std::string out = "\"";
  for (const char* p = value; *p; ++p) {
    if (*p == '\\' || *p == '"') out += '\\';
    out += *p;
  }
  return out + "\"";
}

bool EndIfInterrupted(std::string* line) {
  if (line->compare(0, 4, "Job ") != 0) return false;
  cups_option_t* options = nullptr;
  const int n = cupsParseOptions(line->c_str() + 4, 0, &options);
  const char* state = cupsGetOption("state", n, options);
  const bool processing = state && std::atoi(state) == IPP_JSTATE_PROCESSING;
  if (processing) {
    const char* reasons = cupsGetOption("state_reasons", n, options);
    const unsigned long value = (reasons ? std::strtoul(reasons, nullptr, 10) : 0) | PAPPL_JREASON_ABORTED_BY_SYSTEM;
    int m = cupsAddOption("state", std::to_string(static_cast<int>(IPP_JSTATE_ABORTED)).c_str(), n, &options);
    m = cupsAddOption("state_reasons", std::to_string(value).c_str(), m, &options);
    std::string out = "Job";
    for (int i = 0; i < m; ++i) out += std::string(" ") + options[i].name + "=" + Quoted(options[i].value);
    *line = out;
    cupsFreeOptions(m, options);
  } else {
    cupsFreeOptions(n, options);
  }
  return processing;
}

}  // namespace

bool ServerStopping() { return g_stopping.load(); }

void StopServerOnRequest(pappl_system_t* system, std::function<void()> save) {
  g_save = std::move(save);
  // Held back from the main thread until the first timer; every thread
  // started meanwhile holds them back for good, so that they reach the
  // main thread.
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  papplSystemAddTimerCallback(system, time(nullptr), 1, Watch, nullptr);
}

std::string EndInterruptedJobs(const std::string& stateText) {
  std::string text;
  size_t start = 0;
  while (start < stateText.size()) {
    const size_t end = stateText.find('\n', start);
    std::string line = stateText.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EndIfInterrupted(&line);
    text += line;
    if (end == std::string::npos) break;
    text += '\n';
    start = end + 1;
  }
  return text;
}

// Two ways in, one record per printer. Idle printers are asked by a worker
// thread of its own over connections of its own (or, for a USB printer, a
// device of its own): it touches no PAPPL object, so that it can neither
// hold PAPPL's locks while it waits for a printer nor outlive a printer or
// the system it reported on. What it learns is applied to the printers by
// a timer on PAPPL's main loop, where printers and system are alive. A job
// asks over its own device from its own thread and applies what it learns
// at once.
#include "app/printer_monitor.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "app/active_jobs.h"
#include "app/label_options.h"
#include "app/printer_status.h"
#include "app/server_stop.h"
#include "app/socket_device.h"
#include "common/now_ms.h"

namespace {

// A printer answers its status at once; a second and a half covers a busy
// network and a printer that parses a queue of labels first.
constexpr int kAnswerWaitMs = 1500;
// A connection attempt of a look or of a job's round of waiting.
constexpr int kConnectMs = 3000;
// How often a job waiting for its printer looks again.
constexpr int kRetryMs = 2000;
// A job about to start asks a printer that usually answers again this many
// times, this long apart, before it takes silence for an unknown state.
constexpr int kAskAgain = 2;
constexpr int kAskAgainMs = 500;
// Between labels a job asks at most this often.
constexpr long long kBetweenLabelsMs = 1000;
// ZPL's "cancel all": clears the labels a printer holds in its buffer.
constexpr char kCancelAll[] = "~JA\r\n";

// A look at a printer and what came of it.
struct Answer {
  bool reached = false;  // connected, and the connection held
  PrinterStatus status;
  std::string error;  // why it was not reached
};

struct Watch {
  std::string uri;
  AnswersExpected expected;  // narrowed once the printer shows which it answers
  bool asked = false;
  bool answers = false;  // it answered once
  bool errorsAnswered = false;  // it answered ~HQES once
  bool silent = false;   // asked in full and never answered: not asked around jobs
  Answer last;
  long long lastAskedMs = 0;
  long long lastAnswerMs = 0;  // when `last` was asked
  bool inFlight = false;       // an idle look is on its way
  bool fresh = false;          // `last` is not yet applied to the printer
};

struct Request {
  int id;
  std::string uri;
  AnswersExpected expected;
};

// The records and the worker's queue live as long as the process: the
// worker may still be asking a printer while the program ends.
struct Shared {
  std::mutex mu;
  std::condition_variable wake;
  std::map<int, Watch> watch;  // by printer id
  std::deque<Request> requests;
};
Shared& S() {
  static Shared* shared = new Shared;
  return *shared;
}

std::atomic<int> g_intervalSeconds{5};

// What an answer teaches about the printer. A printer is only declared
// silent after a full wait, and only answers it gave narrow what is asked.
void Learn(Watch* w, const Answer& a, long long askedMs) {
  w->asked = true;
  if (askedMs >= w->lastAnswerMs) {
    w->last = a;
    w->lastAnswerMs = askedMs;
    w->fresh = true;
  }
  if (!a.reached) return;
  if (a.status.known()) {
    // A printer that answered ~HS twice but never ~HQES gives only ~HS. The
    // reverse is not learned: some printers leave ~HS unanswered while they
    // report an error.
    if (w->answers && !w->errorsAnswered && !a.status.errorsKnown) w->expected.errorStatus = false;
    if (a.status.errorsKnown) w->errorsAnswered = true;
    w->answers = true;
    w->silent = false;
  } else if (!w->answers) {
    w->silent = true;
  }
}

ssize_t ReadFd(int fd, char* buffer, size_t bytes, int waitMs, bool* broken) {
  pollfd p{fd, POLLIN, 0};
  const int ready = poll(&p, 1, waitMs);
  if (ready <= 0) return 0;
  const ssize_t n = recv(fd, buffer, bytes, 0);
  if (n > 0) return n;
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  *broken = true;
  return -1;
}

// The worker's look at a network printer, over a connection of its own.
Answer LookOverSocket(const Request& r) {
  Answer a;
  const int fd = ConnectSocketAddress(r.uri.c_str(), kConnectMs, [] { return ServerStopping(); }, &a.error);
  if (fd < 0) return a;
  if (send(fd, kStatusQuery, kStatusQueryLength, MSG_NOSIGNAL) != static_cast<ssize_t>(kStatusQueryLength)) {
    a.error = std::string("Unable to send to the printer: ") + std::strerror(errno);
    close(fd);
    return a;
  }
  bool broken = false;
  a.status = ReadStatusReply(
      [&](char* buffer, size_t bytes, int waitMs) { return ReadFd(fd, buffer, bytes, waitMs, &broken); }, r.expected,
      kAnswerWaitMs);
  a.reached = a.status.known() || !broken;
  if (!a.reached) a.error = "The printer closed the connection";
  close(fd);
  return a;
}

void IgnoreDeviceError(const char*, void*) {}

// The worker's look at a printer of another scheme (USB), over a device of
// its own; a printer busy with a job cannot be opened and is left alone.
bool LookOverDevice(const Request& r, Answer* a) {
  pappl_device_t* device = papplDeviceOpen(r.uri.c_str(), "status", IgnoreDeviceError, nullptr);
  if (!device) return false;
  if (papplDeviceWrite(device, kStatusQuery, kStatusQueryLength) == static_cast<ssize_t>(kStatusQueryLength)) {
    papplDeviceFlush(device);
    a->status = ReadStatusReply(
        [&](char* buffer, size_t bytes, int) {
          const ssize_t n = papplDeviceRead(device, buffer, bytes);
          return n < 0 ? ssize_t{-1} : n;
        },
        r.expected, kAnswerWaitMs);
    a->reached = true;
  }
  papplDeviceClose(device);
  return true;
}

void Worker() {
  for (;;) {
    Request r;
    {
      std::unique_lock<std::mutex> lock(S().mu);
      S().wake.wait(lock, [] { return !S().requests.empty(); });
      r = std::move(S().requests.front());
      S().requests.pop_front();
    }
    const long long asked = NowMs();
    Answer a;
    bool looked = true;
    if (!ServerStopping()) {
      if (IsSocketAddress(r.uri.c_str()))
        a = LookOverSocket(r);
      else
        looked = LookOverDevice(r, &a);
    }
    std::lock_guard<std::mutex> lock(S().mu);
    auto it = S().watch.find(r.id);
    if (it == S().watch.end() || it->second.uri != r.uri) continue;
    it->second.inFlight = false;
    if (looked && !ServerStopping()) Learn(&it->second, a, asked);
  }
}

// The printer's supplies from its report: present, low, out, or unknown.
struct Supplies {
  int labels = -1;
  int ribbon = -1;  // -2: the printer prints without a ribbon
};

constexpr int kPresent = 100;
constexpr int kLow = 10;
constexpr int kNoRibbon = -2;

Supplies SuppliesOf(const Answer& a) {
  Supplies s;
  const PrinterStatus& st = a.status;
  if (!a.reached || !st.known()) return s;
  s.labels = (st.errors & zpl_flags::kMediaOut) ? 0 : (st.warnings & zpl_flags::kMediaLow) ? kLow : kPresent;
  if (st.thermalTransfer == 0)
    s.ribbon = kNoRibbon;
  else
    s.ribbon = (st.errors & zpl_flags::kRibbonOut) ? 0 : kPresent;
  return s;
}

const char* LevelWords(int level) {
  if (level == kNoRibbon) return "not used";
  if (level < 0) return "unknown";
  return level == 0 ? "out" : level <= kLow ? "low" : "present";
}

void SetSupplies(pappl_printer_t* printer, const Supplies& s) {
  pappl_supply_t supply[2] = {};
  int n = 0;
  pappl_supply_t& labels = supply[n++];
  // Gray: the supplies page draws a level in the supply's color, and no
  // color is white on white.
  labels.color = PAPPL_SUPPLY_COLOR_GRAY;
  std::snprintf(labels.description, sizeof labels.description, "Labels");
  labels.is_consumed = true;
  labels.level = s.labels;
  labels.type = PAPPL_SUPPLY_TYPE_OTHER;
  if (s.ribbon != kNoRibbon) {
    pappl_supply_t& ribbon = supply[n++];
    ribbon.color = PAPPL_SUPPLY_COLOR_BLACK;
    std::snprintf(ribbon.description, sizeof ribbon.description, "Ribbon");
    ribbon.is_consumed = true;
    ribbon.level = s.ribbon;
    ribbon.type = PAPPL_SUPPLY_TYPE_INK_RIBBON;
  }
  pappl_supply_t now[PAPPL_MAX_SUPPLY];
  const int had = papplPrinterGetSupplies(printer, PAPPL_MAX_SUPPLY, now);
  bool same = had == n;
  for (int i = 0; same && i < n; ++i)
    same = now[i].level == supply[i].level && now[i].type == supply[i].type &&
           std::strcmp(now[i].description, supply[i].description) == 0;
  if (!same) papplPrinterSetSupplies(printer, n, supply);
}

// The measured label length as a ready size, when one of the sizes offered
// has that length (within a millimetre); the width of the size ready now
// is kept where a size of that width has the length.
void SetReadyMedia(pappl_printer_t* printer, int lengthDots) {
  if (lengthDots <= 0) return;
  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(printer, &driver);
  if (driver.y_default <= 0) return;
  const int length = static_cast<int>(std::lround(lengthDots * 2540.0 / driver.y_default));
  const pappl_media_col_t& ready = driver.media_ready[0];
  // pwgMediaForPWG answers in one buffer per thread: sizes are copied.
  const char* best = nullptr;
  int bestWidth = 0, bestLength = 0;
  // Among the sizes this printer offers: those its print head is wide
  // enough for.
  for (int i = 0; i < driver.num_media; ++i) {
    const pwg_media_t* pwg = driver.media[i] ? pwgMediaForPWG(driver.media[i]) : nullptr;
    if (!pwg || std::strncmp(driver.media[i], "roll_", 5) == 0 || std::abs(pwg->length - length) > 100) continue;
    if (!best || (pwg->width == ready.size_width && bestWidth != ready.size_width)) {
      best = driver.media[i];
      bestWidth = pwg->width;
      bestLength = pwg->length;
    }
  }
  if (!best || std::strcmp(ready.size_name, best) == 0) return;
  pappl_media_col_t col = ready;
  std::snprintf(col.size_name, sizeof col.size_name, "%s", best);
  col.size_width = bestWidth;
  col.size_length = bestLength;
  if (!papplPrinterSetReadyMedia(printer, 1, &col)) return;
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "The printer measured labels %d dots long: %s ready", lengthDots,
                  best);
}

// The printer's state from a look at it: its reasons, supplies and media.
void Apply(pappl_printer_t* printer, const Answer& a) {
  const pappl_preason_t reasons = a.reached ? ReasonsOf(a.status) : pappl_preason_t{PAPPL_PREASON_OFFLINE};
  const pappl_preason_t mask = kReportedReasons | PAPPL_PREASON_OFFLINE;
  if ((papplPrinterGetReasons(printer) & mask) != reasons) {
    papplPrinterSetReasons(printer, reasons, mask & ~reasons);
    const std::string words = a.reached ? DescribeConditions(a.status) : a.error;
    papplLogPrinter(printer, words.empty() ? PAPPL_LOGLEVEL_INFO : PAPPL_LOGLEVEL_WARN, "The printer reports: %s",
                    words.empty() ? "ready" : words.c_str());
  }
  SetSupplies(printer, SuppliesOf(a));
  if (a.reached) SetReadyMedia(printer, a.status.labelLengthDots);
}

// A printer's identity for the record, read before the record's lock is
// taken: no PAPPL lock is ever taken while it is held.
struct PrinterKey {
  int id;
  std::string uri;
};

PrinterKey KeyOf(pappl_printer_t* printer) {
  const char* uri = papplPrinterGetDeviceURI(printer);
  return {papplPrinterGetID(printer), uri ? uri : ""};
}

// The record of a printer; S().mu is held. A new device address starts afresh.
Watch* WatchFor(const PrinterKey& key) {
  Watch& w = S().watch[key.id];
  if (w.uri != key.uri) {
    w = Watch{};
    w.uri = key.uri;
  }
  return &w;
}

// Whether the printer was asked in full and never answered.
bool IsSilent(const PrinterKey& key) {
  std::lock_guard<std::mutex> lock(S().mu);
  return WatchFor(key)->silent;
}

bool Watched(const char* uri) {
  return uri && (IsSocketAddress(uri) || std::strncmp(uri, "usb:", 4) == 0);
}

void TickPrinter(pappl_printer_t* printer, void*) {
  const PrinterKey key = KeyOf(printer);
  // Idle: no job holds the printer's connection, and none is about to
  // (jobs held until a user releases them are not).
  const bool idle = papplPrinterGetState(printer) != IPP_PSTATE_PROCESSING && !JobAboutToPrint(printer);
  Answer apply;
  bool fresh = false;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    Watch* w = WatchFor(key);
    if (w->fresh) {
      apply = w->last;
      fresh = true;
      w->fresh = false;
    }
    if (idle && !w->inFlight && Watched(key.uri.c_str()) && NowMs() - w->lastAskedMs >= g_intervalSeconds * 1000LL) {
      w->inFlight = true;
      w->lastAskedMs = NowMs();
      S().requests.push_back({key.id, key.uri, w->expected});
      S().wake.notify_one();
    }
  }
  if (fresh) Apply(printer, apply);
}

bool Tick(pappl_system_t* system, void*) {
  // Only a running system has a worker: listing drivers makes no thread.
  static std::once_flag started;
  std::call_once(started, [] { std::thread(Worker).detach(); });
  if (!ServerStopping()) papplSystemIteratePrinters(system, TickPrinter, nullptr);
  return true;
}

bool SendStatusQuery(pappl_device_t* device) {
  DiscardPrinterInput(device);
  return papplDeviceWrite(device, kStatusQuery, kStatusQueryLength) == static_cast<ssize_t>(kStatusQueryLength);
}

// A look over the job's own device. Nothing is asked of a printer known to
// stay silent: only the connection is made. `asked`: the question went out
// already; only its answer is read.
Answer LookOverJobDevice(pappl_job_t* job, pappl_device_t* device, bool ask, bool connect, bool asked) {
  Answer a;
  if (!asked && !ConnectPrinter(device, connect ? kConnectMs : 0, &a.error)) return a;
  if (!ask) {
    a.reached = true;
    return a;
  }
  const PrinterKey key = KeyOf(papplJobGetPrinter(job));
  AnswersExpected expected;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    expected = WatchFor(key)->expected;
  }
  if (!asked && !SendStatusQuery(device)) {
    a.error = "Unable to send to the printer";
    return a;
  }
  bool broken = false;
  a.status = ReadStatusReply(
      [&](char* buffer, size_t bytes, int waitMs) {
        const ssize_t n = ReadFromPrinter(device, buffer, bytes, waitMs);
        if (n < 0) broken = true;
        return n;
      },
      expected, kAnswerWaitMs);
  a.reached = a.status.known() || !broken;
  if (!a.reached) a.error = "The printer closed the connection";
  // The printer may have closed the connection since it answered (a
  // question asked as the job began waited while the document was drawn):
  // the job goes over a live one.
  if (connect && a.status.known() && !ConnectPrinter(device, kConnectMs, &a.error)) a.reached = false;
  return a;
}

// Looks over the job's device, records and applies what was seen.
Answer LookAndApply(pappl_job_t* job, pappl_device_t* device, bool connect, bool alreadyAsked) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  const PrinterKey key = KeyOf(printer);
  const bool ask = alreadyAsked || !IsSilent(key);
  const long long asked = NowMs();
  Answer a = LookOverJobDevice(job, device, ask, connect, alreadyAsked);
  {
    std::lock_guard<std::mutex> lock(S().mu);
    Watch* w = WatchFor(key);
    w->lastAskedMs = asked;
    Learn(w, a, asked);
    w->fresh = false;
  }
  Apply(printer, a);
  return a;
}

// Sleeps up to `ms`, a slice at a time; false when the job is to end.
bool Pause(pappl_job_t* job, int ms) {
  for (long long end = NowMs() + ms; NowMs() < end;) {
    if (JobIsToStop(job)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return !JobIsToStop(job);
}

// Ends a job that is to stop: a cancel speaks for itself; a stopping server
// says what became of the job.
bool EndStoppedJob(pappl_job_t* job, const char* what) {
  if (!papplJobIsCanceled(job)) {
    papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_PRINTER_STOPPED);
    papplJobSetMessage(job, "The server stopped %s", what);
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The server stopped %s", what);
  }
  return false;
}

enum class Wait { kPrint, kStop, kLost };

// Where a job stands when it looks at its printer.
enum class Phase {
  kBeforeJob,      // nothing sent: the connection may be made anew
  kBetweenLabels,  // labels sent: a lost connection lost them
  kAfterJob,       // every byte taken: the labels are the printer's
};

// Looks until the printer can print; shows the job as stopped meanwhile.
// `asked`: the first look's question went out already.
Wait WaitForPrinter(pappl_job_t* job, pappl_device_t* device, Phase phase, bool asked = false) {
  bool waited = false;
  int unanswered = 0;
  for (;;) {
    if (JobIsToStop(job)) return Wait::kStop;
    const Answer a = LookAndApply(job, device, phase == Phase::kBeforeJob, asked);
    asked = false;
    // A printer that answers as a rule and gave no answer may have been
    // busy with a look of the monitor's: it is asked again before a job
    // is sent to it unknowing.
    if (phase == Phase::kBeforeJob && a.reached && !a.status.known() && ++unanswered <= kAskAgain) {
      bool answers;
      {
        std::lock_guard<std::mutex> lock(S().mu);
        answers = WatchFor(KeyOf(papplJobGetPrinter(job)))->answers;
      }
      if (answers) {
        if (!Pause(job, kAskAgainMs)) return Wait::kStop;
        continue;
      }
    }
    // A printer that took everything and closed its end cannot be asked.
    if (!a.reached && phase == Phase::kAfterJob) return Wait::kPrint;
    if (!a.reached && phase == Phase::kBetweenLabels) return Wait::kLost;
    if (a.reached && !StopsPrinting(a.status)) {
      if (waited) {
        papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
        papplJobSetMessage(job, "%s", phase == Phase::kAfterJob ? "The printer is printing the labels" : "Printing");
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The printer can print again");
      }
      return Wait::kPrint;
    }
    const std::string why = a.reached ? DescribeConditions(a.status) : a.error;
    if (!waited) {
      papplJobSetReasons(job, PAPPL_JREASON_PRINTER_STOPPED, PAPPL_JREASON_NONE);
      papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Waiting for the printer: %s", why.c_str());
    }
    papplJobSetMessage(job, "%s: %s",
                       phase == Phase::kAfterJob ? "The labels wait at the printer" : "Waiting for the printer",
                       why.c_str());
    waited = true;
    if (!Pause(job, a.reached ? g_intervalSeconds * 1000 : kRetryMs)) return Wait::kStop;
  }
}

}  // namespace

void StartPrinterMonitor(pappl_system_t* system, int intervalSeconds) {
  if (intervalSeconds > 0) g_intervalSeconds = intervalSeconds;
  papplSystemAddTimerCallback(system, 0, 1, Tick, nullptr);
}

void ListUnknownSupplies(pappl_printer_t* printer) { SetSupplies(printer, Supplies{}); }

PrinterReport ReportFor(pappl_printer_t* printer) {
  const PrinterKey key = KeyOf(printer);
  std::lock_guard<std::mutex> lock(S().mu);
  const Watch* w = WatchFor(key);
  PrinterReport r;
  r.asked = w->asked;
  r.reachable = w->last.reached;
  r.answers = w->answers;
  r.conditions = w->last.reached ? DescribeConditions(w->last.status) : w->last.error;
  const Supplies s = SuppliesOf(w->last);
  r.labels = LevelWords(s.labels);
  r.ribbon = LevelWords(s.ribbon);
  r.labelLengthDots = w->last.reached ? w->last.status.labelLengthDots : 0;
  return r;
}

bool JobIsToStop(pappl_job_t* job) { return papplJobIsCanceled(job) || ServerStopping(); }

bool AskBeforeJob(pappl_job_t* job, pappl_device_t* device) {
  {
    std::lock_guard<std::mutex> lock(S().mu);
    const Watch* w = WatchFor(KeyOf(papplJobGetPrinter(job)));
    // A printer that may not answer, or not be there, is asked when the job
    // needs the answer: its waits are not made twice.
    if (w->silent || !w->answers || !w->last.reached) return false;
  }
  SetDeviceStop(device, [job] { return JobIsToStop(job); });
  std::string error;
  if (!ConnectPrinter(device, kConnectMs, &error) || !SendStatusQuery(device)) return false;
  papplDeviceFlush(device);
  return true;
}

bool WaitUntilPrinterCanPrint(pappl_job_t* job, pappl_device_t* device, bool asked) {
  SetDeviceStop(device, [job] { return JobIsToStop(job); });
  if (WaitForPrinter(job, device, Phase::kBeforeJob, asked) == Wait::kPrint) return true;
  return EndStoppedJob(job, "before the job was sent to the printer; nothing was printed");
}

bool WaitBetweenLabels(pappl_job_t* job, pappl_device_t* device) {
  static thread_local long long lastMs = 0;
  pappl_printer_t* printer = papplJobGetPrinter(job);
  const PrinterKey key = KeyOf(printer);
  if (IsSilent(key)) return !JobIsToStop(job);
  if (NowMs() - lastMs < kBetweenLabelsMs) return !JobIsToStop(job);
  lastMs = NowMs();
  papplDeviceFlush(device);
  switch (WaitForPrinter(job, device, Phase::kBetweenLabels)) {
    case Wait::kPrint:
      return true;
    case Wait::kLost:
      papplJobSetReasons(job, PAPPL_JREASON_PRINTER_STOPPED | PAPPL_JREASON_ERRORS_DETECTED, PAPPL_JREASON_NONE);
      papplJobSetMessage(job, "The printer closed the connection during the job");
      papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The printer closed the connection during the job");
      return false;
    case Wait::kStop:
      break;
  }
  return EndStoppedJob(job, "between two labels of the job");
}

bool AskAfterLastByte(pappl_job_t* job, pappl_device_t* device) {
  if (IsSilent(KeyOf(papplJobGetPrinter(job)))) return false;
  std::string error;
  return ConnectPrinter(device, 0, &error) && SendStatusQuery(device);
}

bool WaitUntilLabelsCanPrint(pappl_job_t* job, pappl_device_t* device, bool asked) {
  const Wait w = WaitForPrinter(job, device, Phase::kAfterJob, asked);
  if (w == Wait::kPrint) return true;
  if (!papplJobIsCanceled(job)) {
    // The labels are the printer's now: they print when it can.
    papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
    papplJobSetMessage(job, "The server stopped; the labels wait at the printer");
    return true;
  }
  // Cancelled while its labels wait at the printer: they are cleared there.
  SetDeviceStop(device, nullptr);
  if (papplDeviceWrite(device, kCancelAll, sizeof kCancelAll - 1) == static_cast<ssize_t>(sizeof kCancelAll - 1))
    papplDeviceFlush(device);
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Cancelled while its labels waited at the printer; they were cleared there");
  return false;
}

// A busy site: several printers in one server, each on its own printer,
// and many clients sending one-label jobs at once. Every job must end
// completed and print exactly once, with the bytes it prints when sent
// alone, and the server must live through it in bounded memory.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_harness.h"
#include "label_files.h"

namespace kyv {
namespace apptest {
namespace {

using integration::NowMs;

constexpr int kPrinters = 3;
constexpr int kClients = 10;
// Every job of the run must have ended, and every label arrived, by then.
constexpr int kRunTimeoutMs = 240000;
// The server's peak resident memory; sanitizer builds keep shadow memory
// and freed blocks, so the bound is for the plain build only.
constexpr long kPeakMemoryKiB = 100 * 1024;

// The jobs of one run; KYV_LOAD_JOBS changes it for a quick look or a long
// run by hand.
int JobCount() {
  const char* v = std::getenv("KYV_LOAD_JOBS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 && n <= 100000 ? n : 300;
}

bool SanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// A field of /proc/PID/status in KiB; -1 when not there.
long StatusKiB(int pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, std::strlen(field), field) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  return -1;
}

// The server process is there and has not ended; it stays unreaped for the
// harness to stop.
bool Running(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// Print-Job of a file on one connection; the job id, 0 when refused.
int PrintJob(http_t* http, const std::string& uri, const std::string& resource, const std::string& file,
             std::string* error) {
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "load");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/jpeg");
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, "oe_2x1-label_2x1in");
  ipp_t* response = cupsDoFileRequest(http, request, resource.c_str(), file.c_str());
  int id = 0;
  if (response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING)
    id = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
  if (!id) *error = cupsLastErrorString();
  ippDelete(response);
  return id;
}

// The printer's jobs that have ended, with their states, added to *ended;
// false when the server did not answer. PAPPL forgets a job a minute after
// it ended, so a long run asks as it goes.
bool AddEndedJobs(http_t* http, const std::string& uri, const std::string& resource,
                  std::map<int, ipp_jstate_t>* ended) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "load");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "completed");
  static const char* const kWanted[] = {"job-id", "job-state"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
  ipp_t* response = cupsDoRequest(http, request, resource.c_str());
  const bool ok = response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
  int id = 0;
  for (ipp_attribute_t* a = ok ? ippFirstAttribute(response) : nullptr; a; a = ippNextAttribute(response)) {
    const char* name = ippGetName(a);
    if (!name) {
      id = 0;
    } else if (std::strcmp(name, "job-id") == 0) {
      id = ippGetInteger(a, 0);
    } else if (std::strcmp(name, "job-state") == 0 && id) {
      (*ended)[id] = static_cast<ipp_jstate_t>(ippGetInteger(a, 0));
    }
  }
  ippDelete(response);
  return ok;
}

// How often `piece` occurs in `text`, without overlap.
size_t Occurrences(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); !piece.empty() && at != std::string::npos; at = text.find(piece, at + piece.size()))
    ++n;
  return n;
}

class AppLoad : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) std::cerr << "--- the server's job log (tail) ---\n" << Tail(app_.JobLog(), 80);
  }

  static std::string Tail(const std::string& text, int lines) {
    size_t at = text.size();
    for (int i = 0; i < lines && at > 0; ++i) {
      const size_t before = text.rfind('\n', at - 1);
      if (before == std::string::npos) return text;
      at = before;
    }
    return text.substr(at);
  }

  // Every byte the printer got on connections its sender closed.
  static std::string AllReceived(integration::LabelPrinter& printer) {
    std::vector<std::string> jobs;
    printer.WaitForJobs(0, 0, &jobs);
    std::string all;
    for (const std::string& j : jobs) all += j;
    return all;
  }

  PrinterApp app_;
  integration::LabelPrinter printers_[kPrinters];
  integration::TempTree scratch_;
};

// 300 one-label JPEG jobs from 10 clients at once to 3 printers.
TEST_F(AppLoad, EveryJobPrintsExactlyOnce) {
  ASSERT_EQ(app_.Start(), "");
  std::string names[kPrinters], files[kPrinters], alone[kPrinters];
  for (int p = 0; p < kPrinters; ++p) {
    ASSERT_NE(printers_[p].port(), 0);
    names[p] = "labels" + std::to_string(p);
    ASSERT_EQ(app_.AddPrinter(names[p], "socket://127.0.0.1:" + std::to_string(printers_[p].port()), "kyvzpl_203"),
              "");
    // A picture of its own per printer, so that a label on the wrong
    // printer shows.
    const Picture picture{406, 203, 20 + 40 * p, 30, 200 + 40 * p, 150};
    const std::string jpeg = JpegOf(picture, scratch_.path());
    ASSERT_FALSE(jpeg.empty());
    files[p] = scratch_.Write("label" + std::to_string(p) + ".jpg", jpeg);
  }
  // Each printer's label, sent alone: what every job of the run must bring.
  for (int p = 0; p < kPrinters; ++p) {
    const int id = app_.Submit(names[p], files[p], {"media=oe_2x1-label_2x1in"});
    ASSERT_GT(id, 0);
    ASSERT_EQ(app_.WaitForJobEnd(names[p], id, 60000).state, IPP_JSTATE_COMPLETED);
    std::vector<std::string> got;
    ASSERT_TRUE(printers_[p].WaitForJobs(1, 60000, &got));
    alone[p] = got[0];
    ASSERT_FALSE(alone[p].empty());
  }
  const long rssBefore = StatusKiB(app_.pid(), "VmRSS:");

  const int jobs = JobCount();
  std::atomic<int> next{0};
  std::mutex mu;
  std::vector<std::pair<int, int>> sent;  // printer, job id
  std::vector<std::string> clientErrors;
  const long long start = NowMs();
  std::map<int, ipp_jstate_t> ended;  // job id, state
  std::atomic<bool> stopWatching{false};
  std::thread watcher([&] {
    http_t* http = httpConnect2("127.0.0.1", app_.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    while (http && !stopWatching) {
      std::map<int, ipp_jstate_t> now;
      for (int p = 0; p < kPrinters; ++p) AddEndedJobs(http, app_.PrinterUri(names[p]), "/ipp/print/" + names[p], &now);
      {
        std::lock_guard<std::mutex> lock(mu);
        ended.insert(now.begin(), now.end());
      }
      usleep(250 * 1000);
    }
    if (http) httpClose(http);
  });
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      http_t* http = httpConnect2("127.0.0.1", app_.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000,
                                  nullptr);
      for (int k; (k = next++) < jobs;) {
        const int p = k % kPrinters;
        std::string error = "no connection";
        const int id = http ? PrintJob(http, app_.PrinterUri(names[p]), "/ipp/print/" + names[p], files[p], &error)
                            : 0;
        std::lock_guard<std::mutex> lock(mu);
        if (id)
          sent.emplace_back(p, id);
        else
          clientErrors.push_back(names[p] + ": " + error);
      }
      if (http) httpClose(http);
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_TRUE(clientErrors.empty()) << clientErrors.size() << " requests refused, the first: " << clientErrors[0];

  // Every job ends; count how.
  const auto allEnded = [&] {
    std::lock_guard<std::mutex> lock(mu);
    for (const auto& sentJob : sent)
      if (!ended.count(sentJob.second)) return false;
    return true;
  };
  while (!allEnded() && NowMs() < start + kRunTimeoutMs && Running(app_.pid())) usleep(100 * 1000);
  usleep(300 * 1000);  // the watcher's last look
  stopWatching = true;
  watcher.join();
  ASSERT_TRUE(Running(app_.pid())) << "the server ended";
  int completed = 0, aborted = 0, other = 0;
  std::string firstFailure;
  for (const auto& [p, id] : sent) {
    const auto it = ended.find(id);
    const ipp_jstate_t state = it == ended.end() ? IPP_JSTATE_PROCESSING : it->second;
    if (state == IPP_JSTATE_COMPLETED) {
      ++completed;
      continue;
    }
    (state == IPP_JSTATE_ABORTED ? aborted : other)++;
    if (firstFailure.empty()) {
      PrinterApp::JobInfo job;
      app_.GetJob(names[p], id, &job);
      firstFailure = names[p] + " job " + std::to_string(id) + " state " + std::to_string(state) + ": " + job.message;
    }
  }

  // The labels: each printer's stream is its label as sent alone, once per
  // job, nothing lost, doubled or mixed.
  int expected[kPrinters] = {};
  for (const auto& sentJob : sent) ++expected[sentJob.first];
  std::string streams[kPrinters];
  long long lastLabelMs = 0;
  for (int p = 0; p < kPrinters; ++p) {
    const size_t want = alone[p].size() * static_cast<size_t>(expected[p] + 1);
    while ((streams[p] = AllReceived(printers_[p])).size() < want && NowMs() < start + kRunTimeoutMs &&
           Running(app_.pid()))
      usleep(20000);
    lastLabelMs = std::max(lastLabelMs, NowMs() - start);
  }
  // A job printed twice would bring its bytes after the rest.
  usleep(500 * 1000);
  // Labels are told apart by printer only: a printer that got one label too
  // few and one too many shows one lost and one doubled.
  int labels = 0, exact = 0, lost = 0, doubled = 0;
  for (int p = 0; p < kPrinters; ++p) {
    SCOPED_TRACE(names[p]);
    streams[p] = AllReceived(printers_[p]);
    const int got = static_cast<int>(Occurrences(streams[p], "~DG")) - 1;
    labels += got;
    lost += std::max(0, expected[p] - got);
    doubled += std::max(0, got - expected[p]);
    exact += static_cast<int>(Occurrences(streams[p], alone[p])) - 1;
    std::string want;
    for (int i = 0; i <= expected[p]; ++i) want += alone[p];
    EXPECT_TRUE(streams[p] == want) << "got " << streams[p].size() << " bytes, want " << want.size();
  }

  const long peak = StatusKiB(app_.pid(), "VmHWM:");
  const long rssAfter = StatusKiB(app_.pid(), "VmRSS:");
  const int served = static_cast<int>(sent.size());
  std::printf(
      "load: %d jobs sent (%zu refused), %d completed, %d aborted, %d other; %d labels arrived (%d lost, %d "
      "doubled), %d as sent alone; peak memory %ld KiB, resident %ld KiB before and %ld KiB after; last label "
      "after %lld ms\n",
      served, clientErrors.size(), completed, aborted, other, labels, lost, doubled, exact, peak, rssBefore, rssAfter,
      lastLabelMs);

  EXPECT_EQ(completed, jobs) << firstFailure;
  EXPECT_EQ(labels, jobs);
  // The server lives and answers.
  EXPECT_TRUE(Running(app_.pid())) << "the server ended";
  ipp_t* attrs = app_.GetPrinterAttributes(names[0]);
  EXPECT_NE(attrs, nullptr) << "the server does not answer";
  ippDelete(attrs);
  if (!SanitizedBuild()) {
    EXPECT_LT(peak, kPeakMemoryKiB);
  }
}

}  // namespace
}  // namespace apptest
}  // namespace kyv

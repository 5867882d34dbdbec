#include "app/document_spool.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>

#include "app/active_jobs.h"

namespace {

// How much sooner than the idle limit a wait may end and still be one
// that ran its course (the clock's and the poll's grain).
constexpr int kWaitSlackMs = 250;

struct Cut {
  std::string why;
  time_t noted = 0;
};
std::mutex g_mu;
std::map<std::string, Cut> g_cut;

}  // namespace

bool SpoolDocument(http_t* http, int fd, int idleSeconds, uint64_t maxBytes, std::string* why) {
  // Every read of the connection waits at most this long; PAPPL sets no
  // limit, and a client that stops sending would hold the request forever.
  httpSetTimeout(http, idleSeconds, nullptr, nullptr);
  char buffer[65536];
  uint64_t total = 0;
  for (;;) {
    const auto asked = std::chrono::steady_clock::now();
    const ssize_t n = httpRead2(http, buffer, sizeof buffer);
    // A wait that runs out also reads as nothing, and so does a connection
    // the client closed: the request's body is whole only once the
    // connection has moved past it, and the time taken tells the two apart.
    if (n == 0 && httpGetState(http) != HTTP_STATE_POST_RECV) return true;
    if (n <= 0) {
      const bool waited = std::chrono::steady_clock::now() - asked >=
                          std::chrono::milliseconds(idleSeconds * 1000 - kWaitSlackMs);
      const std::string after = " after " + std::to_string(total) + " bytes of the document";
      if (waited || httpError(http) == ETIMEDOUT)
        *why = "the client sent nothing for " + std::to_string(idleSeconds) + " seconds" + after;
      else if (n == 0)
        *why = "the client closed the connection" + after;
      else
        *why = "the connection failed" + after;
      return false;
    }
    total += static_cast<uint64_t>(n);
    if (total > maxBytes) {
      *why = "the document is larger than " + std::to_string(maxBytes >> 20) + " MiB";
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(fd, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        *why = "the spool cannot take the document";
        return false;
      }
      done += w;
    }
  }
}

void RememberCutDocument(const std::string& filename, const std::string& why, time_t now) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_cut[filename] = Cut{why, now};
}

std::string TakeCutReason(const std::string& filename) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_cut.find(filename);
  if (it == g_cut.end()) return "";
  std::string why = std::move(it->second.why);
  g_cut.erase(it);
  return why;
}

size_t ForgetCutDocumentsOfEndedJobs(const std::set<std::string>& unfinished, time_t now) {
  std::lock_guard<std::mutex> lock(g_mu);
  ForgetRecordsOfEndedJobs(g_cut, unfinished, now, [](const Cut& c) { return c.noted; });
  return g_cut.size();
}

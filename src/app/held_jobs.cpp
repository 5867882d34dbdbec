#include "app/held_jobs.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/active_jobs.h"

namespace {

// A job's hold and a person's release before the job's document came, by
// HeldJobKey, with when they were noted. The mutex is never held while a
// PAPPL lock is taken: PAPPL holds the job's lock when it calls in here.
struct Hold {
  std::string keyword;  // empty: until `until`
  time_t until = 0;
  time_t noted = 0;
};
std::mutex g_mu;
std::map<HeldJobKey, Hold> g_holds;
std::map<HeldJobKey, time_t> g_releasedEarly;

HeldJobKey KeyOf(pappl_job_t* job) { return {job, papplJobGetTimeCreated(job)}; }

bool HoldDue(const Hold& h, time_t now) {
  if (h.keyword.empty()) return h.until > 0 && h.until <= now;
  std::tm local{};
  localtime_r(&now, &local);
  return HoldKeywordDue(h.keyword.c_str(), local);
}

// The parts of the day a keyword names, in local hours [from, to), as the
// printers' job-hold-until-supported lists them; a range that wraps
// midnight has from > to.
struct HoldWindow {
  const char* keyword;
  int from, to;
};
constexpr HoldWindow kWindows[] = {
    {"day-time", 6, 18}, {"evening", 18, 6}, {"night", 18, 6}, {"second-shift", 16, 24}, {"third-shift", 0, 8},
};

// Whether a held job with a document may print now, from the hold its
// attributes keep (they outlive a restart; the holds noted here do not).
bool Due(pappl_job_t* job, time_t now) {
  if (papplJobGetState(job) != IPP_JSTATE_HELD || !papplJobGetFilename(job) ||
      !(papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED))
    return false;
  Hold hold;
  if (ipp_attribute_t* at = papplJobGetAttribute(job, "job-hold-until-time")) {
    if (ippGetValueTag(at) != IPP_TAG_DATE) return false;
    hold.until = ippDateToTime(ippGetDate(at, 0));
  } else if (ipp_attribute_t* keyword = papplJobGetAttribute(job, "job-hold-until")) {
    const char* k = ippGetString(keyword, 0, nullptr);
    hold.keyword = k ? k : "indefinite";
  } else {
    return false;
  }
  return HoldDue(hold, now);
}

void ReleasePrinterJobs(pappl_printer_t* printer, void*) {
  const time_t now = std::time(nullptr);
  for (const int id : PickActiveJobs(printer, [now](pappl_job_t* job) { return Due(job, now); })) {
    pappl_job_t* job = papplPrinterFindJob(printer, id);
    if (!job || !Due(job, now)) continue;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The time the job was held until has come; releasing it");
    papplJobRelease(job, nullptr);
  }
}

bool Release(pappl_system_t* system, void*) {
  ReleaseDueJobs(system);
  std::set<HeldJobKey> unfinished;
  SeeUnfinishedJobs(system, [&unfinished](pappl_job_t* job) { unfinished.insert(KeyOf(job)); });
  ForgetHoldsOfEndedJobs(unfinished, std::time(nullptr));
  return true;
}

}  // namespace

bool HoldKeywordDue(const char* keyword, const std::tm& now) {
  if (!keyword) return false;
  if (std::strcmp(keyword, "weekend") == 0) return now.tm_wday == 0 || now.tm_wday == 6;
  for (const HoldWindow& w : kWindows) {
    if (std::strcmp(keyword, w.keyword) != 0) continue;
    return w.from < w.to ? now.tm_hour >= w.from && now.tm_hour < w.to : now.tm_hour >= w.from || now.tm_hour < w.to;
  }
  return false;
}

void NoteHold(pappl_job_t* job, const char* keyword, time_t until) {
  NoteHoldOf(KeyOf(job), keyword, until, std::time(nullptr));
}

void NoteHoldOf(const HeldJobKey& key, const char* keyword, time_t until, time_t now) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_holds[key] = Hold{keyword ? keyword : (until > 0 ? "" : "indefinite"), until, now};
}

bool MayRelease(pappl_job_t* job, const char* username) {
  return MayReleaseOf(KeyOf(job), papplJobGetFilename(job) != nullptr, username, std::time(nullptr));
}

bool MayReleaseOf(const HeldJobKey& key, bool hasDocument, const char* username, time_t now) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!hasDocument) {
    if (username) g_releasedEarly[key] = now;
    return false;
  }
  auto it = g_holds.find(key);
  if (!username && it != g_holds.end() && !HoldDue(it->second, now)) return false;
  if (it != g_holds.end()) g_holds.erase(it);
  return true;
}

bool TakeReleaseBeforeDocument(pappl_job_t* job) { return TakeReleaseBeforeDocumentOf(KeyOf(job)); }

bool TakeReleaseBeforeDocumentOf(const HeldJobKey& key) {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_releasedEarly.erase(key) > 0;
}

void ForgetHoldsOfEndedJobs(const std::set<HeldJobKey>& unfinished, time_t now) {
  std::lock_guard<std::mutex> lock(g_mu);
  ForgetRecordsOfEndedJobs(g_holds, unfinished, now, [](const Hold& h) { return h.noted; });
  ForgetRecordsOfEndedJobs(g_releasedEarly, unfinished, now, [](time_t noted) { return noted; });
}

size_t HeldJobRecords() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_holds.size() + g_releasedEarly.size();
}

void ReleaseDueJobs(pappl_system_t* system) { papplSystemIteratePrinters(system, ReleasePrinterJobs, nullptr); }

void WatchHeldJobs(pappl_system_t* system) { papplSystemAddTimerCallback(system, 0, 5, Release, nullptr); }

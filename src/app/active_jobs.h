// A printer's unfinished jobs, looked over for the server's own rounds
// (active_jobs.cpp).
#pragma once

#include <pappl/pappl.h>

#include <ctime>
#include <functional>
#include <set>
#include <vector>

// Records the server keeps of a job beside PAPPL (a hold, a document cut
// short) are dropped once their job is no longer unfinished. A record may be
// made while PAPPL makes its job, before the job is among the printer's
// unfinished ones: a younger record is kept.
constexpr time_t kJobRecordGraceSeconds = 30;

// Drops from `records` (a map by job) the records of jobs not among
// `unfinished` whose time, `noted(record)`, is kJobRecordGraceSeconds or
// more before `now`.
template <typename Records, typename NotedAt>
void ForgetRecordsOfEndedJobs(Records& records, const std::set<typename Records::key_type>& unfinished, time_t now,
                              NotedAt noted) {
  for (auto it = records.begin(); it != records.end();) {
    if (!unfinished.count(it->first) && now - noted(it->second) >= kJobRecordGraceSeconds)
      it = records.erase(it);
    else
      ++it;
  }
}

// The ids of the printer's unfinished jobs that `pick` chooses. PAPPL holds
// the printer's lock while it walks them: whatever takes that lock (a
// cancel, a release) is done afterwards, with papplPrinterFindJob.
std::vector<int> PickActiveJobs(pappl_printer_t* printer, const std::function<bool(pappl_job_t*)>& pick);

// Whether a job of the printer, other than `except`, is about to print:
// unfinished and not held.
bool JobAboutToPrint(pappl_printer_t* printer, pappl_job_t* except = nullptr);

// Calls `see` for every unfinished job of every printer of the system,
// under the printer's lock: `see` takes no PAPPL lock.
void SeeUnfinishedJobs(pappl_system_t* system, const std::function<void(pappl_job_t*)>& see);

// Jobs held until a time (held_jobs.cpp). PAPPL 1.3 releases a held job
// only while its hold time is still ahead: a job held until a time, or until
// a part of the day (job-hold-until evening, weekend, ...), printed as soon
// as any other job came, and never by itself once the time had come. Here
// each hold is noted when it is given, PAPPL's own release lets go only of
// a job whose time has come (or that a person released), and a held job
// whose time has come is released.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <ctime>
#include <set>
#include <utility>

// A job as its hold is noted: its address and creation time (an address
// may be reused once PAPPL frees a job; a job has no id yet when PAPPL
// holds it as it is made).
using HeldJobKey = std::pair<const void*, time_t>;

// A hold given to a job: job-hold-until `keyword`, or job-hold-until-time
// `until` when the keyword is null. Called with the job locked by PAPPL.
void NoteHold(pappl_job_t* job, const char* keyword, time_t until);

// Whether PAPPL may release a job now: a person (`username`) released it,
// or the time it was held until has come. A job whose document has not
// come stays held (PAPPL would make it pending without one, for good); a
// person's release then takes effect when the document is submitted
// (TakeReleaseBeforeDocument). Called with the job locked by PAPPL.
bool MayRelease(pappl_job_t* job, const char* username);

// True once, when a person released the job before its document came.
bool TakeReleaseBeforeDocument(pappl_job_t* job);

// Whether a job held with job-hold-until `keyword` may print at local time
// `now`: the part of the day or week the keyword names has come. False for
// "indefinite" and keywords not known.
bool HoldKeywordDue(const char* keyword, const std::tm& now);

// Releases every held job with a document whose job-hold-until or
// job-hold-until-time has come.
void ReleaseDueJobs(pappl_system_t* system);

// Looks for them from the server's main loop, and forgets the holds of
// jobs that ended without a release (cancelled, deleted with their printer).
void WatchHeldJobs(pappl_system_t* system);

// The same by key, at time `now`, for the calls above and for tests.
void NoteHoldOf(const HeldJobKey& key, const char* keyword, time_t until, time_t now);
bool MayReleaseOf(const HeldJobKey& key, bool hasDocument, const char* username, time_t now);
bool TakeReleaseBeforeDocumentOf(const HeldJobKey& key);
// Drops the records of jobs not among `unfinished` that are at least
// kJobRecordGraceSeconds old; HeldJobRecords counts the records kept.
void ForgetHoldsOfEndedJobs(const std::set<HeldJobKey>& unfinished, time_t now);
size_t HeldJobRecords();

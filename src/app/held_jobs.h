// Jobs held until a time (held_jobs.cpp). PAPPL 1.3 releases a held job
// only while its hold time is still ahead, so a job held until a time, or
// until a part of the day (job-hold-until evening, weekend, ...), never
// printed by itself. Here a held job whose time has come is released.
#pragma once

#include <pappl/pappl.h>

#include <ctime>

// Whether a job held with job-hold-until `keyword` may print at local time
// `now`: the part of the day or week the keyword names has come. False for
// "indefinite" and keywords not known.
bool HoldKeywordDue(const char* keyword, const std::tm& now);

// Releases every held job with a document whose job-hold-until or
// job-hold-until-time has come.
void ReleaseDueJobs(pappl_system_t* system);

// Looks for them from the server's main loop.
void WatchHeldJobs(pappl_system_t* system);

// The job's copy of its PDF for "Render From PDF". The PDF stage makes it and
// the raster filter of the same job reads it. Both are started by one
// process (the scheduler, or cupsfilter) for one run of one job with the
// same job id and options, so the copy's name is made from exactly those:
// no other job, no other run of the same job and no left-over of a job that
// was killed can be under the name that a run looks for.
#pragma once

#include <sys/types.h>

#include <string>

// Every name of a job's copy starts with this, followed by the job id.
constexpr char kJobTempPrefix[] = "/tmp/KYVQ_TEMP_CUPS_";

// The process that started a job's filters: its pid and its start time in
// clock ticks since boot. Together they name one process for as long as the
// system runs; startTicks is 0 when the process table cannot tell.
struct ChainStarter {
  pid_t pid = 0;
  unsigned long long startTicks = 0;
};

ChainStarter StarterOf(pid_t pid);

// /tmp/KYVQ_TEMP_CUPS_<job id>-<starter pid>-<start ticks>-<16 hex>.pdf, the
// hex digits drawn from the job id and the job's job-uuid and
// time-at-processing options (the scheduler sets both; a job run again gets
// a new time). Empty when the job id is not a plain number.
std::string JobPdfCopyName(const char* jobId, const char* options, const ChainStarter& starter);

// The copy name of the job whose filter this process is.
std::string OwnJobPdfCopyName(const char* jobId, const char* options);

// Deletes the copies, made by this user, of every job whose starter has
// ended (a filter chain killed before its raster filter took the copy).
// Copies of starters that still run, and anything that is not such a copy,
// are left alone. Returns the number deleted.
unsigned SweepEndedCopies();

// Jobs and their documents between the request that makes a job and the
// document that fills it (document_wait.cpp): one document per job, taken
// while the job waits for it; a job made by Create-Job that gets none within
// the printers' multiple-operation-time-out is aborted, as they advertise;
// and a printer keeps a bounded number of jobs waiting.
#pragma once

#include <pappl/pappl.h>

// The seconds PAPPL advertises as multiple-operation-time-out, with
// abort-job as the action.
constexpr int kDocumentWaitSeconds = 60;

// However many jobs clients send, a printer keeps at most this many
// unfinished; a client is told it is busy and sends more later.
constexpr int kMaxWaitingJobs = 1000;

enum class DocumentClaim {
  kTaken,        // this request receives the job's document
  kHasDocument,  // the job has its document, or one is coming
  kEnded,        // the job no longer waits for one
};

// Claims the receipt of the job's document for one request; Release once
// the document is submitted (or the job failed).
DocumentClaim ClaimDocument(pappl_job_t* job);
void ReleaseDocument(pappl_job_t* job);

// Aborts a job that waits for a document that will not come, with the
// reason; false when it does not wait (it has one, one is coming, it ended).
bool AbortWaitingJob(pappl_job_t* job, const char* why);

// Aborts, with the reason, every job that has waited longer than
// kDocumentWaitSeconds for a document that is not coming.
void ExpireWaitingJobs(pappl_system_t* system);

// Checks the waiting jobs from the server's main loop, and forgets the
// documents cut short whose jobs ended unprocessed.
void WatchWaitingJobs(pappl_system_t* system);

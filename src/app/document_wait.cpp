#include "app/document_wait.h"

#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/active_jobs.h"
#include "app/document_spool.h"

// PAPPL 1.3 exports it for its own use: a job's state and the reasons that
// go with it.
extern "C" void _papplJobSetState(pappl_job_t* job, ipp_jstate_t state);

namespace {

// Guards the claims, and the decision to abort a job against a claim made
// at the same moment.
std::mutex g_mu;
std::set<pappl_job_t*> g_receiving;

// A job waits for its document while it is held without a file: PAPPL
// gives a job its file when the document is submitted, held or not.
bool Waiting(pappl_job_t* job) { return papplJobGetState(job) == IPP_JSTATE_HELD && !papplJobGetFilename(job); }

void ExpirePrinter(pappl_printer_t* printer, void*) {
  const time_t before = std::time(nullptr) - kDocumentWaitSeconds;
  const std::string why =
      "No document came within " + std::to_string(kDocumentWaitSeconds) + " seconds of the job's creation.";
  for (const int id : PickActiveJobs(printer, [before](pappl_job_t* job) {
         return Waiting(job) && papplJobGetTimeCreated(job) < before;
       }))
    if (pappl_job_t* job = papplPrinterFindJob(printer, id)) AbortWaitingJob(job, why.c_str());
}

bool Expire(pappl_system_t* system, void*) {
  ExpireWaitingJobs(system);
  std::set<std::string> documents;
  SeeUnfinishedJobs(system, [&documents](pappl_job_t* job) {
    if (const char* name = papplJobGetFilename(job)) documents.insert(name);
  });
  ForgetCutDocumentsOfEndedJobs(documents, std::time(nullptr));
  return true;
}

}  // namespace

DocumentClaim ClaimDocument(pappl_job_t* job) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_receiving.count(job) || papplJobGetFilename(job)) return DocumentClaim::kHasDocument;
  if (!Waiting(job)) return DocumentClaim::kEnded;
  g_receiving.insert(job);
  return DocumentClaim::kTaken;
}

bool AbortWaitingJob(pappl_job_t* job, const char* why) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!Waiting(job) || g_receiving.count(job)) return false;
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Aborting the job: %s", why);
  papplJobSetMessage(job, "%s", why);
  papplJobCancel(job);
  _papplJobSetState(job, IPP_JSTATE_ABORTED);
  return true;
}

void ReleaseDocument(pappl_job_t* job) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_receiving.erase(job);
}

void ExpireWaitingJobs(pappl_system_t* system) { papplSystemIteratePrinters(system, ExpirePrinter, nullptr); }

void WatchWaitingJobs(pappl_system_t* system) { papplSystemAddTimerCallback(system, 0, 5, Expire, nullptr); }

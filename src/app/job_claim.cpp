// The claim lives in the job's own data slot, which PAPPL hands to drivers
// and never reads itself: empty while nobody has the job, the claim while a
// thread has it, and one of two markers after that, which also tell how it
// ended. Nothing is allocated per job, so nothing is left behind when PAPPL
// frees a job, and a new job never finds an old job's claim.
#include "app/job_claim.h"

#include <pthread.h>

#include <map>

#include "app/label_render.h"
#include "app/printer_monitor.h"
#include "app/document_spool.h"

namespace {

// Makes reading and setting a job's data slot one step.
std::mutex g_claims;
// A printer's turn: PAPPL's own one job at a time rests on the same
// unguarded window, and a raster stream skips it. Printers are few and
// their turns are kept for the life of the process.
std::map<const pappl_printer_t*, std::mutex> g_turns;

char g_endedOk;
char g_endedFailed;

thread_local JobClaim* t_held = nullptr;

bool Ended(const void* data) { return data == &g_endedOk || data == &g_endedFailed; }

}  // namespace

JobClaim::JobClaim(pappl_job_t* job) : job_(job) {
  void* found;
  {
    std::lock_guard<std::mutex> lock(g_claims);
    found = papplJobGetData(job);
    if (!found) papplJobSetData(job, this);
  }
  if (found) {
    endedBefore_ = Ended(found);
    earlierOk_ = found == &g_endedOk;
    return;
  }
  owned_ = true;
  outer_ = t_held;
  t_held = this;
}

JobClaim::~JobClaim() {
  if (!owned_) return;
  t_held = outer_;
  Release();
}

void JobClaim::Release() {
  if (!owned_ || released_) return;
  released_ = true;
  std::lock_guard<std::mutex> lock(g_claims);
  papplJobSetData(job_, ok_ ? &g_endedOk : &g_endedFailed);
}

JobClaim* JobClaim::Held(pappl_job_t* job) {
  for (JobClaim* c = t_held; c; c = c->outer_)
    if (c->job_ == job) return c;
  return nullptr;
}

JobEntry::JobEntry(pappl_job_t* job) : claim_(JobClaim::Held(job)) {
  if (!claim_) {
    own_ = std::make_unique<JobClaim>(job);
    if (!own_->owned()) {
      // PAPPL ended the job and then started it again: its start made the
      // job processing once more, and only PAPPL's end of the job undoes
      // that.
      if (own_->endedBefore() && papplJobGetState(job) == IPP_JSTATE_PROCESSING &&
          papplJobGetTimeCompleted(job) != 0) {
        late_ = true;
        earlierOk_ = own_->earlierOutcome();
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Started again after it ended; nothing is sent this time");
        return;
      }
      // The thread that has the job ends it, or ended it after this
      // thread's start: this thread must not end it again.
      papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Started twice; the second start is dropped");
      own_.reset();
      pthread_exit(nullptr);
    }
    claim_ = own_.get();
  }
  // The driver's callbacks inside a document filter are entries too.
  if (claim_->entered_) return;
  claim_->entered_ = true;
  std::mutex* turn;
  {
    std::lock_guard<std::mutex> lock(g_claims);
    turn = &g_turns[papplJobGetPrinter(job)];
  }
  printerTurn_ = std::unique_lock<std::mutex>(*turn);
}

bool JobEntry::Inside(pappl_job_t* job) {
  const JobClaim* claim = JobClaim::Held(job);
  return claim && claim->entered_;
}

JobEntry::~JobEntry() {
  if (!printerTurn_.owns_lock()) return;
  claim_->entered_ = false;
  claim_->Release();
}

bool RunDriverFilter(pappl_job_t* job, pappl_device_t* device, void* driverFilter) {
  JobEntry entry(job);
  if (entry.late()) return entry.earlierOutcome();
  const auto& driver = *static_cast<const DriverFilter*>(driverFilter);
  if (!driver.printsWholePagesOfCutDocument) {
    const char* name = papplJobGetFilename(job);
    const std::string cut = name ? TakeCutReason(name) : "";
    if (!cut.empty())
      return entry.Finish(FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, ("The document was cut short: " + cut).c_str()));
  }
  // The printer's answer comes back while the document is read and drawn.
  entry.claim().statusAsked = AskBeforeJob(job, device);
  return entry.Finish(driver.filter(job, device, nullptr));
}

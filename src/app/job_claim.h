// One thread prints a job, whatever PAPPL does (job_claim.cpp).
//
// PAPPL 1.3 (and 1.4 alike) can start the same job in two threads: its
// check for the next job starts a thread for a pending job, and only that
// thread marks the job as processing, once it holds the printer's lock. A
// second check in that window (a job ending while another one arrives)
// starts the same job again; each thread then runs the job's callbacks and
// ends the job, and the second may even start after the first has ended it.
// So a job is claimed before PAPPL's thread touches it (job_thread_gate.cpp),
// and on every way into the driver, which also covers a thread that did not
// pass there: the first thread prints the job; any other leaves the job's
// state, device and data alone and sends nothing.
#pragma once

#include <pappl/pappl.h>

#include <memory>
#include <mutex>

struct PrinterJob;  // the driver's state of a job (label_render.cpp)

class JobClaim {
 public:
  // Claims the job for the calling thread, unless another thread has or had
  // it; nothing is waited for.
  explicit JobClaim(pappl_job_t* job);
  // An owned claim records that the job has ended, and how, unless it was
  // released or kept already.
  ~JobClaim();
  JobClaim(const JobClaim&) = delete;
  JobClaim& operator=(const JobClaim&) = delete;

  bool owned() const { return owned_; }
  // Not owned: the thread that had the job is done with it; how it ended.
  bool endedBefore() const { return endedBefore_; }
  bool earlierOutcome() const { return earlierOk_; }
  // What the processing returned, kept for the job's record; returns `ok`.
  bool Finish(bool ok) {
    ok_ = ok;
    return ok;
  }

  // Records now that the job has ended, and how.
  void Release();
  // Leaves the job as it is when the claim ends: PAPPL may have freed it.
  void KeepJobUntouched() { released_ = true; }

  // The claim the calling thread holds on the job; null when it holds none.
  static JobClaim* Held(pappl_job_t* job);

  // The driver's state of the job while it prints; not owned.
  PrinterJob* work = nullptr;
  // The printer was asked for its state as the job began; the answer waits
  // to be read before anything is sent (AskBeforeJob).
  bool statusAsked = false;

 private:
  friend class JobEntry;
  pappl_job_t* job_;
  bool entered_ = false;  // a JobEntry holds the printer's turn for it
  JobClaim* outer_ = nullptr;  // the thread's previous claim
  bool owned_ = false;
  bool released_ = false;
  bool endedBefore_ = false;
  bool earlierOk_ = false;
  bool ok_ = false;
};

// A way into the driver for a job: the claim the thread holds, or one taken
// here, and the printer's turn, so that one job at a time reaches a
// printer. The outermost entry releases the claim when it ends. A thread that finds the job printed by another ends inside,
// before PAPPL could end the job a second time, unless PAPPL had already
// ended the job and started it again: then late() is true and the caller
// returns earlierOutcome() at once, so that PAPPL ends it as before.
class JobEntry {
 public:
  explicit JobEntry(pappl_job_t* job);
  ~JobEntry();
  JobEntry(const JobEntry&) = delete;
  JobEntry& operator=(const JobEntry&) = delete;

  // The calling thread is inside a way into the driver for the job.
  static bool Inside(pappl_job_t* job);

  bool late() const { return late_; }
  bool earlierOutcome() const { return earlierOk_; }
  JobClaim& claim() { return *claim_; }
  // Records the processing's result; returns `ok`.
  bool Finish(bool ok) { return claim_->Finish(ok); }

 private:
  std::unique_ptr<JobClaim> own_;
  JobClaim* claim_ = nullptr;
  bool late_ = false;
  bool earlierOk_ = false;
  std::unique_lock<std::mutex> printerTurn_;
};

// A document filter that runs as a way into the driver: the printer's turn
// is taken before the document is read, so that a job PAPPL started beside
// another one waits without its pages in memory. Its data is the filter.
// A document that was not received whole fails its job before the filter
// runs, unless the filter prints the whole pages that came (raster).
struct DriverFilter {
  pappl_mime_filter_cb_t filter;
  bool printsWholePagesOfCutDocument = false;
};
bool RunDriverFilter(pappl_job_t* job, pappl_device_t* device, void* driverFilter);

// The gate before PAPPL's job threads (see job_claim.h). PAPPL starts a
// thread per job with pthread_create and its own job function; the
// program's pthread_create comes first in the lookup, so every thread
// PAPPL starts passes here. A job thread claims its job before PAPPL's job
// function runs; a thread that finds the job claimed was a second start,
// and ends before PAPPL marks the job processing, ends it or opens its
// printer. Only the program links this file: a library that wrapped
// pthread_create would wrap it for every program that links it.
#include <dlfcn.h>
#include <pthread.h>

#include <pappl/pappl.h>

#include "app/job_claim.h"

namespace {

using ThreadStart = void* (*)(void*);
using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, ThreadStart, void*);

// PAPPL's job function, exported by the library (in Debian's symbols file
// since 1.0.1); looked up once, so that a library without it leaves every
// thread ungated and the driver's own claims still hold.
ThreadStart PapplJobThread() {
  static const ThreadStart start = reinterpret_cast<ThreadStart>(dlsym(RTLD_DEFAULT, "_papplJobProcess"));
  return start;
}

void* GatedJobThread(void* arg) {
  auto* job = static_cast<pappl_job_t*>(arg);
  // A job without a document is a raster still being spooled, which PAPPL
  // starts again once it is whole, or a job already printed, whose file
  // PAPPL removed: PAPPL's job function could only abort or repeat it.
  if (!papplJobGetFilename(job)) {
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "A second thread for the job is dropped before it starts");
    return nullptr;
  }
  JobClaim claim(job);
  if (!claim.owned()) {
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Started twice; the second start is dropped before it touches the job");
    return nullptr;
  }
  void* result = PapplJobThread()(arg);
  // The driver released the claim before PAPPL ended the job; since then
  // PAPPL may have freed it.
  claim.KeepJobUntouched();
  return result;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, ThreadStart start, void* arg) {
  static const CreateThread next = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
  if (start == PapplJobThread()) start = GatedJobThread;
  return next(thread, attr, start, arg);
}

/*
 * Walks a printer's unfinished jobs through PAPPL's C callback, passing a Walk (the chooser and
 * the ids it chose) as the data pointer. The two other functions are built on that walk: one asks
 * whether another unheld job is waiting, and one visits every job of every printer.
 */
#include "app/active_jobs.h"

namespace {

struct Walk {
  const std::function<bool(pappl_job_t*)>* pick;
  std::vector<int> ids;
};

}  // namespace

std::vector<int> PickActiveJobs(pappl_printer_t* printer, const std::function<bool(pappl_job_t*)>& pick) {
  Walk walk{&pick, {}};
  papplPrinterIterateActiveJobs(
      printer,
      [](pappl_job_t* job, void* data) {
        auto* w = static_cast<Walk*>(data);
        if ((*w->pick)(job)) w->ids.push_back(papplJobGetID(job));
      },
      &walk, 1, 0);
  return walk.ids;
}

bool JobAboutToPrint(pappl_printer_t* printer, pappl_job_t* except) {
  return !PickActiveJobs(printer, [except](pappl_job_t* job) {
            return job != except && papplJobGetState(job) != IPP_JSTATE_HELD;
          }).empty();
}

void SeeUnfinishedJobs(pappl_system_t* system, const std::function<void(pappl_job_t*)>& see) {
  papplSystemIteratePrinters(
      system,
      [](pappl_printer_t* printer, void* data) {
        const auto& fn = *static_cast<const std::function<void(pappl_job_t*)>*>(data);
        // The chooser calls `see` on each job and always answers false, so no ids are gathered and
        // the returned vector is dropped.
        PickActiveJobs(printer, [&fn](pappl_job_t* job) {
          fn(job);
          return false;
        });
      },
      const_cast<std::function<void(pappl_job_t*)>*>(&see));
}

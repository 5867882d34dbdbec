// A printer's unfinished jobs, looked over for the server's own rounds
// (active_jobs.cpp).
#pragma once

#include <pappl/pappl.h>

#include <functional>
#include <vector>

// The ids of the printer's unfinished jobs that `pick` chooses. PAPPL holds
// the printer's lock while it walks them: whatever takes that lock (a
// cancel, a release) is done afterwards, with papplPrinterFindJob.
std::vector<int> PickActiveJobs(pappl_printer_t* printer, const std::function<bool(pappl_job_t*)>& pick);

// Whether a job of the printer, other than `except`, is about to print:
// unfinished and not held.
bool JobAboutToPrint(pappl_printer_t* printer, pappl_job_t* except = nullptr);

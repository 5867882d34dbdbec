// The filter's process-wide job state. A spooler filter runs one job per
// process; nothing outside the filter reaches this state.
#pragma once

#include <csignal>

#include "settings/settings_records.h"

// Set by the termination-signal handler, polled by the page loop.
extern volatile std::sig_atomic_t Canceled;

// True once the job is cancelled; the cancellation the filter hands to the
// tools it runs.
bool JobCanceled();

extern tagOEMCFG g_oemCfg;
extern _DEVMODE g_devMode;
extern _OEMPDEV g_oemPDEV;

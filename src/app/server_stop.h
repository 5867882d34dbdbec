// Stopping the server within seconds, whatever its jobs are doing
// (server_stop.cpp). PAPPL's own stop waits up to a minute for every job,
// pending ones included, and a job waiting for a printer never ends by
// itself; here a stop ends the waits at once, lets jobs that are sending
// finish the label in hand, saves the state and ends the process. Jobs
// not yet started stay queued for the next start.
#pragma once

#include <pappl/pappl.h>

#include <functional>
#include <string>

// True once the server is stopping: jobs stop waiting and end.
bool ServerStopping();

// Takes over SIGTERM, SIGINT and Shutdown-System for a system about to run;
// `save` writes its state, once every job has ended or the grace is over.
void StopServerOnRequest(pappl_system_t* system, std::function<void()> save);

// A server that ended with a job half done (killed, or a job that would not
// end in time) left it "processing" in its state file, where PAPPL would
// keep it for ever, never printing it and waiting for it at every stop.
// Such jobs are marked aborted by the system in the state's text before
// PAPPL loads it; every other line stays as it is.
std::string EndInterruptedJobs(const std::string& stateText);

// The server's state on disk (state_store.cpp): loaded after a check of
// every value, from the last good copy when the file is damaged or cut
// short; saved by writing a new sealed file, syncing it and putting it in
// place of the old one, which is kept as the last good copy (".bak").
#pragma once

#include <pappl/pappl.h>

#include <string>

// Loads the state at `path` into the system; false when there was none to
// load. Damage and every value left out are logged.
bool LoadCheckedState(pappl_system_t* system, const std::string& path);

// Saves the state now; `data` is the state file's path (a C string that
// outlives the system).
bool SaveCheckedState(pappl_system_t* system, void* data);

// Saves the state whenever it changes (`path` outlives the system): at once
// when nothing was saved in the last second, else with the changes that
// follow, within the next second. Every job changes the state twice, and a
// save writes every job's record: a stream of jobs is saved once a second,
// not twice a job.
void SaveStateOnChange(pappl_system_t* system, const char* path);

// Start and end of a job: logging, cancellation, the raster and PPD inputs,
// option marking and clean-up.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include "settings/settings_records.h"

void StartJobLog();
void CancelJob(int signo);
int OpenPageStream(int argc, int* fd, char** argv, cups_raster_t** raster);
int OpenPpdFile(ppd_file_t** ppd);
void InitializeSetting(const char* options, ppd_file_t* ppd);
void CloseStreamFile(ppd_file_t* ppd, cups_raster_t* raster, int fd, unsigned pages, const char* pdfName);

// True when the raster input has been read to its end; a header that fails
// to read before that point is a damaged stream, not the end of the job.
bool RasterInputAtEnd();

// Job ids come from the spooler as plain decimal numbers; only those may
// become part of a file name that the filter deletes.
bool IsPlainJobId(const char* id);

// Replaces an output resolution the PPD does not give by the first page's,
// with a WARNING; each page's own resolution is checked as it is read.
void CheckResolutions(tagOEMCFG* cfg, _DEVMODE* devmode);

// PWG and Apple raster documents, read from the spool by our own loop over
// the raster library (raster_input.cpp): every page header is checked, a
// page of a kind the printers cannot print is refused with a reason, a
// resolution that is no resolution is replaced by the printer's with a
// warning, and a document that is damaged or cut short fails its job after
// the whole pages before the damage.
#pragma once

#include <pappl/pappl.h>

// The MIME filter for image/pwg-raster and image/urf jobs.
bool PrintRasterJob(pappl_job_t* job, pappl_device_t* device, void* data);

// PNG and JPEG jobs: decoded by our own reader (picture_decode.h), placed on
// the job's label and printed through the label driver (picture_input.cpp).
// PAPPL's own picture path is never used: it divides by the picture's
// resolution and has no bound on the decoder's memory.
#pragma once

#include <pappl/pappl.h>

// The MIME filter for image/png and image/jpeg jobs.
bool PrintPictureJob(pappl_job_t* job, pappl_device_t* device, void* data);

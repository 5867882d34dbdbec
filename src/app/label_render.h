// The label drivers' print callbacks: pages through the filter's renderer,
// raw ZPL straight to the printer (label_render.cpp).
#pragma once

#include <pappl/pappl.h>

bool LabelStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool LabelStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool LabelWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                    const unsigned char* line);
bool LabelEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool LabelEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// Ends a job as failed: the reason for IPP, the message for the job and the
// log. Always false, for the caller to return.
bool FailJob(pappl_job_t* job, pappl_jreason_t reason, const char* message);

// A job in the printer's own language: its bytes reach the printer unchanged.
bool LabelPrintRaw(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// The label drivers' print callbacks: pages through the filter's renderer,
// raw ZPL straight to the printer (label_render.cpp).
#pragma once

#include <pappl/pappl.h>

#include <cstddef>

// The bytes to take for a page buffer of `bytes`: whole 64 KiB steps. The
// renderer works on an 8-bit page within its block; a plane it still makes
// apart (a page scaled, turned or dithered) takes the block when the page
// gives it back, instead of leaving a hole that only a smaller block fits.
constexpr size_t PageBlockBytes(size_t bytes) { return (bytes + 65535) / 65536 * 65536; }

bool LabelStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool LabelStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool LabelWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                    const unsigned char* line);
bool LabelEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
// A page whose every row the caller drew into its own buffer, taken as it
// is in place of LabelStartPage and the lines: it must have the layout
// that options->header gives it. LabelEndPage follows.
struct PageImage;
bool LabelTakePage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page,
                   PageImage image);
bool LabelEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// Ends a job as failed: the reason for IPP, the message for the job and the
// log. Always false, for the caller to return.
bool FailJob(pappl_job_t* job, pappl_jreason_t reason, const char* message);

// A job in the printer's own language: its bytes reach the printer unchanged.
bool LabelPrintRaw(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

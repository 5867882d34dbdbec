// PDF documents, rasterised by Ghostscript at the printer's resolution and
// printed page by page through the label driver (pdf_input.cpp). Taking PDF
// lets clients such as CUPS hand over the copies instead of repeating pages.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Reads one binary PGM header ("P5", width, height, maxval 255, comments
// allowed) from the start of `text`; `*used` is its length. False for any
// other header, and for sizes beyond `maxSide` dots.
bool ReadPgmHeader(const std::string& text, uint32_t maxSide, uint32_t* width, uint32_t* height, size_t* used);

// The MIME filter for application/pdf jobs.
bool PrintPdfJob(pappl_job_t* job, pappl_device_t* device, void* data);

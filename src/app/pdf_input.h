// PDF documents (pdf_input.cpp): only a file that starts as a PDF reaches
// the renderer, which then reads it as PDF and never runs it as a
// PostScript program; poppler's pdfinfo, which reads only PDF, gives the
// pages and their sizes first. Each page is fitted to the job's label by
// print-scaling and printed through the label driver. Taking PDF lets
// clients such as CUPS hand over the copies instead of repeating pages.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>
#include <string>

// A PDF file starts with "%PDF-": the renderer reads any other file as a
// PostScript program.
bool IsPdfHeader(const unsigned char* head, size_t size);

// The bounds of one PDF job; the server's options raise them.
struct PdfJobLimits {
  unsigned maxPages = 1000;
  int maxSeconds = 600;  // rendering and printing together
};
void SetPdfJobLimits(const PdfJobLimits& limits);

// The MIME filter for application/pdf jobs.
bool PrintPdfJob(pappl_job_t* job, pappl_device_t* device, void* data);

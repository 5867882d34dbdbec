// PNG pictures, read here rather than by PAPPL's own reader: a picture whose
// header is damaged or claims more pixels than any label holds is refused
// before anything is decoded (png_input.cpp).
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>

// What the header of a PNG file says, checked before decoding.
struct PngFacts {
  uint32_t width = 0;
  uint32_t height = 0;
  int dpi = 0;  // from pHYs, 0 when the file gives none
};

// Reads the signature, IHDR and any pHYs before the first IDAT from the
// first `size` bytes of a file. False for anything that is not a PNG header.
bool ReadPngFacts(const unsigned char* data, size_t size, PngFacts* facts);

// The MIME filter for image/png jobs.
bool PrintPngJob(pappl_job_t* job, pappl_device_t* device, void* data);

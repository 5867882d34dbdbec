// The PDF path: a page's pixels rendered again from the job's PDF.
#pragma once

#include <cups/raster.h>

#include <cstddef>
#include <cstdint>

// Renders page `page` of pdfName to a PPM file and writes its name into
// ppmName (256 bytes); an empty name when nothing was rendered.
void PdftoppmCmd(char* ppmName, char** argv, unsigned page, const cups_page_header2_t* header, const char* pdfName);

// Loads a whole file into a new zero-filled malloc block that the caller
// frees; leaves *data null and *length 0 when there is nothing to load.
void PpmFileData(const char* fileName, uint8_t** data, size_t* length);

// Finds the pixels of a binary PPM held in data and turns them, in place,
// into blue-green-red order; null when the header is unusable.
uint8_t* PpmBitmapData(uint8_t* data, size_t length, int* width, int* height);

// The PDF path: a page's pixels rendered again from the job's PDF.
#pragma once

#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Renders page `page` of pdfName to a PPM file and writes its name into
// ppmName (256 bytes); an empty name when nothing was rendered. The file lies
// in a directory of its own that only this process can enter; hand the name
// to RemovePdfPageFiles once the pixels are copied.
void PdftoppmCmd(char* ppmName, char** argv, unsigned page, const cups_page_header2_t* header, const char* pdfName);

// Number of decimal digits of pdfName's page count (the width of the page
// numbers in the rasteriser's file names); -1 when the count is unknown.
int GetPpmFilePagesBits(const char* pdfName);

// Loads a whole file into a new zero-filled malloc block that the caller
// frees; leaves *data null and *length 0 when there is nothing to load.
void PpmFileData(const char* fileName, uint8_t** data, size_t* length);

// Finds the pixels of a binary PPM (P6, maximum value 255) held in data and
// turns them, in place, into blue-green-red order; null when the header is
// unusable. Only the whole pixels present in the data are touched: a short
// file has fewer than width * height pixels after the pointer.
uint8_t* PpmBitmapData(uint8_t* data, size_t length, int* width, int* height);

// Removes a page's PPM file and the private directory that holds it.
void RemovePdfPageFiles(const char* ppmName);

// The page count from the text pdfinfo prints; nullopt without a usable
// "Pages:" line.
std::optional<unsigned> ParsePdfPageCount(const std::string& pdfinfoOutput);

// Decimal digits of n (1 for 0 to 9).
int DecimalDigits(unsigned n);

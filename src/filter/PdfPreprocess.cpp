// Placeholder until the PDF path lands: nothing is ever rendered, so every
// page keeps its raster pixels.
#include "filter/PdfPreprocess.h"

void PdftoppmCmd(char* ppmName, char**, unsigned, const cups_page_header2_t*, const char*) {
  if (ppmName) ppmName[0] = '\0';
}

void PpmFileData(const char*, uint8_t**, size_t*) {}

uint8_t* PpmBitmapData(uint8_t*, size_t, int*, int*) { return nullptr; }

// The printer application's readers of untrusted headers: a PNG picture's
// signature, IHDR and pHYs, and a PGM page header from the PDF renderer.
// Neither may read past the bytes it was given, and what they accept must
// be within their stated bounds.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/pdf_input.h"
#include "app/png_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy, so that any read past the end is caught.
  std::vector<unsigned char> bytes(data, data + size);
  PngFacts facts;
  if (ReadPngFacts(bytes.empty() ? nullptr : bytes.data(), size, &facts)) {
    if (size < 33 || facts.width == 0 || facts.height == 0 || facts.dpi < 0) std::abort();
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint32_t w = 0, h = 0;
  size_t used = 0;
  if (ReadPgmHeader(text, 16384, &w, &h, &used)) {
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || used == 0 || used > size) std::abort();
  }
  return 0;
}

// Compressed raster pages, any bytes: the rows PackedRows unpacks, and where
// the document ends or breaks off, must be the raster library's.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../app/raster_read_both.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pages are bounded so that any input reads quickly both ways.
  const std::string ours = kyv::test::ReadRaster(data, size, true, 4u << 20);
  if (ours != kyv::test::ReadRaster(data, size, false, 4u << 20)) std::abort();
  return 0;
}

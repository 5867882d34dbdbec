// A raster document read page by page twice: with the raster library's own
// row reader, and with PackedRows where it takes over. Each reading is told
// as one text (the pages, a digest of every row, where the document ended
// or broke off), so that two readings compare as strings. Used by the unit
// test and by the differential fuzz entry.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/raster_rows.h"

namespace kyv {
namespace test {

// A file descriptor with the bytes, positioned at their start.
inline int BytesFile(const uint8_t* data, size_t size) {
  const int fd = memfd_create("raster", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// How the document reads, with the rows of compressed pages unpacked by
// PackedRows when `packed` (else by the library). Pages are read while their
// rows stay within `maxBytes` in all; "handled" counts the pages PackedRows
// would take.
inline std::string ReadRaster(const uint8_t* data, size_t size, bool packed, uint64_t maxBytes = 64u << 20) {
  const int fd = BytesFile(data, size);
  if (fd < 0) return "no file";
  std::string told;
  RasterSource source(fd);
  cups_raster_t* raster = cupsRasterOpenIO(RasterSource::Read, &source, CUPS_RASTER_READ);
  if (!raster) {
    close(fd);
    return "not a raster";
  }
  uint64_t budget = maxBytes;
  for (unsigned page = 0;; ++page) {
    if (page > 0 && source.AllUsed()) {
      told += "end;";
      break;
    }
    cups_page_header2_t h;
    if (!cupsRasterReadHeader2(raster, &h)) {
      told += "bad header;";
      break;
    }
    const uint64_t bytes = uint64_t{h.cupsBytesPerLine} * h.cupsHeight;
    if (bytes > budget) {
      told += "too large;";
      break;
    }
    budget -= bytes;
    const bool ours = PackedRows::Handles(source, h);
    told += "page " + std::to_string(h.cupsWidth) + "x" + std::to_string(h.cupsHeight) + (ours ? " handled" : "") + ":";
    std::vector<uint8_t> row(h.cupsBytesPerLine);
    PackedRows rows(source, h);
    uint32_t y = 0;
    uint64_t digest = 1469598103934665603ull;
    for (; y < h.cupsHeight; ++y) {
      const uint8_t* got = nullptr;
      if (packed && ours) {
        got = rows.Next();
      } else if (cupsRasterReadPixels(raster, row.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine) {
        got = row.data();
      }
      if (!got) break;
      for (uint32_t k = 0; k < h.cupsBytesPerLine; ++k) digest = (digest ^ got[k]) * 1099511628211ull;
    }
    told += std::to_string(y) + " rows " + std::to_string(digest) + ";";
    if (y < h.cupsHeight) {
      told += "broke off;";
      break;
    }
  }
  cupsRasterClose(raster);
  close(fd);
  return told;
}

}  // namespace test
}  // namespace kyv

// The bytes of a spooled raster document and the rows of its pages.
//
// The raster library reads the page headers through RasterSource, which
// hands it no byte it will not use, so that the document ends cleanly
// exactly when every byte was used before a header. The rows of a
// compressed page are unpacked here from the same source: the library
// copies a run one pixel at a time, and most of a label page is runs.
#pragma once

#include <cups/raster.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class RasterSource {
 public:
  explicit RasterSource(int fd);

  // The raster library's read callback.
  static ssize_t Read(void* ctx, unsigned char* out, size_t length);

  // Exactly n bytes into out; false at the end of the document or on a
  // read error.
  bool Take(uint8_t* out, size_t n);
  // One byte, or -1 as Take fails.
  int Byte();

  // Whether the document's rows are compressed (PWG and Apple raster).
  bool packed() const { return packed_; }
  bool AllUsed() const { return used_ >= size_; }

 private:
  // The next bytes of the file into the buffer: read()'s result.
  ssize_t Fill();

  int fd_;
  std::vector<unsigned char> buffer_;
  size_t at_ = 0, filled_ = 0;
  uint64_t used_ = 0, size_ = 0;
  bool packed_ = false;
};

// The rows of one compressed page, as the raster library would return them
// one line at a time, from the byte after the page's header. Only pages
// whose pixels need no byte swapping: chunked, at most 8 bits a colour.
class PackedRows {
 public:
  PackedRows(RasterSource& source, const cups_page_header2_t& header);

  static bool Handles(const RasterSource& source, const cups_page_header2_t& header);

  // The next row (cupsBytesPerLine bytes, valid until the next call), or
  // null when the document ends or breaks off within it.
  const uint8_t* Next();

 private:
  bool Unpack();

  RasterSource& source_;
  std::vector<uint8_t> line_;
  uint32_t bpp_;
  uint8_t blank_;
  uint32_t rowsLeft_;
  uint32_t repeats_ = 0;
};

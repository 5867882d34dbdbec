// One page as it travels from the reader to the renderer: its own pixels,
// geometry, pixel format and resolution, owned by whoever holds the value.
#pragma once

#include <cstdint>

#include "common/malloc_bytes.h"

// No stage of the page pipeline holds an image beyond this: a page is
// refused before anything of that size is allocated, at the raster's
// resolution and again at the printer's. The largest label a 600 dpi printer
// of 216 mm prints is about 70 cm long within it.
constexpr uint64_t kMaxPageBytes = uint64_t{256} << 20;

// Beyond this factor between the raster's and the printer's resolution the
// page is not a label drawn for this printer (a raster that claims 1 dpi).
constexpr double kMaxScaleFactor = 16.0;

// The bytes of a block that lets the renderer cut an 8-bit page to its
// content box within the page's own block: the box, in whole bytes of dots,
// may be up to four bytes a row wider than the page's padded rows.
inline uint64_t ConvertibleBytes(uint32_t width, uint32_t height, uint32_t stride, uint16_t bitsPerPixel) {
  const uint64_t rows = uint64_t{stride} * height;
  const uint64_t box = (uint64_t{width} + 7) / 8 * 8 * height;
  return bitsPerPixel == 8 && box > rows ? box : rows;
}

struct PageImage {
  MallocBytes pixels;      // height rows of stride bytes, row 0 at the top
  uint32_t width = 0;      // pixels
  uint32_t height = 0;     // rows
  uint32_t stride = 0;     // bytes per row, padded to 4
  uint16_t bitsPerPixel = 24;  // 24: blue, green, red; 8: gray, 0 black
  uint32_t xdpi = 0;       // the page's own resolution
  uint32_t ydpi = 0;

  // Bytes at pixels when the block is larger than the image (0: Bytes()):
  // the renderer then converts the page within its own block.
  uint64_t capacity = 0;

  uint64_t Bytes() const { return uint64_t{stride} * height; }
  uint64_t Held() const { return capacity > Bytes() ? capacity : Bytes(); }
  explicit operator bool() const { return pixels != nullptr; }
};

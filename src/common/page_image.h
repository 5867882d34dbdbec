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

struct PageImage {
  MallocBytes pixels;      // height rows of stride bytes, row 0 at the top
  uint32_t width = 0;      // pixels
  uint32_t height = 0;     // rows
  uint32_t stride = 0;     // bytes per row, padded to 4
  uint16_t bitsPerPixel = 24;  // 24: blue, green, red; 8: gray, 0 black
  uint32_t xdpi = 0;       // the page's own resolution
  uint32_t ydpi = 0;

  uint64_t Bytes() const { return uint64_t{stride} * height; }
  explicit operator bool() const { return pixels != nullptr; }
};

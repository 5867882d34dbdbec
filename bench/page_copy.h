// A fresh page for every renderer call: the renderer owns and consumes the
// page it is given.
#pragma once

#include <cstdlib>
#include <cstring>

#include "common/page_image.h"
#include "common/win_types.h"

inline PageImage CopyPage(const uint8_t* rows, uint32_t width, uint32_t height, uint32_t dpi) {
  PageImage page;
  page.width = width;
  page.height = height;
  page.stride = BitmapStride(width, 24);
  page.pixels = MallocBytes(static_cast<unsigned char*>(std::malloc(page.Bytes())));
  std::memcpy(page.pixels.get(), rows, page.Bytes());
  page.xdpi = page.ydpi = dpi;
  return page;
}

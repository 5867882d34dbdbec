// Small helpers shared by the shrink and the resample.
#pragma once

#include <cstdint>

namespace scale {

// Gray from the three bytes of a pixel in storage order.
inline uint8_t Gray(uint8_t b0, uint8_t b1, uint8_t b2) {
  return static_cast<uint8_t>((5 * b0 + 16 * b1 + 11 * b2) >> 5);
}

// A destination row of width pixels at bitsPerPixel fits in stride bytes.
// Depths other than 8 and 24 store nothing and always fit.
inline bool RowsFit(uint32_t width, uint32_t bitsPerPixel, uint32_t stride) {
  if (bitsPerPixel != 8 && bitsPerPixel != 24) return true;
  return static_cast<uint64_t>(width) * (bitsPerPixel / 8) <= stride;
}

}  // namespace scale

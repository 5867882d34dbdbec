// Small helpers shared by the shrink, the resample and the conversion.
#pragma once

#include <cstdint>

#include "common/win_types.h"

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

// Which tone steps a scaling's settings ask for. Level 0 and 100 both mean
// the curve is left out.
inline bool UsesLight(const tagColorCFG& cfg) { return cfg.sBrightness != 0 || cfg.sContrast != 0; }
inline bool UsesLevels(const tagColorCFG& cfg) { return cfg.sLevels != 0 && cfg.sLevels != 100; }
// Without either step every pixel keeps its value.
inline bool Toned(const tagColorCFG& cfg) { return UsesLight(cfg) || UsesLevels(cfg); }

}  // namespace scale

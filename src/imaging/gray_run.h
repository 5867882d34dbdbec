// Runs of pixels into gray with the identity tones, as the conversion turns
// most pages: the kernels that decide how fast a page becomes its gray plane.
#pragma once

#include <cstdint>

namespace kyv_imaging {

// Gray of `n` 24-bit pixels (blue, green, red): (5 b + 16 g + 11 r) >> 5, and
// 255 for a pixel whose three bytes are all near white. Stored forward from
// out[0], or with `backward` from out[n - 1] down (a half turn).
void GrayRun24(const uint8_t* px, uint32_t n, bool backward, uint8_t* out);

// The same for 8-bit gray pixels: the level, and 255 for one near white.
void GrayRun8(const uint8_t* px, uint32_t n, bool backward, uint8_t* out);

}  // namespace kyv_imaging

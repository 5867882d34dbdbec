// Gray levels every stage of the page pipeline agrees on (0 black, 255 white).
#pragma once

#include <cstdint>

// Paper white as a scanner or an anti-aliasing renderer leaves it: pixels at
// this level are white to the conversion, the shrink and the halftoning; the
// tone step and the resample snap only what lies above it.
constexpr uint8_t kNearWhite = 250;

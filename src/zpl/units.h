// Lengths in the settings are millimetres; printer commands take dots.
#pragma once

#include <climits>

// trunc(mm x 1000 x dpi / 25400 + 0.5) in double precision, multiplied in
// this order so that label lengths match the printer's own rounding.
// Saturates at the int range, where the conversion would be undefined; no
// label length comes near it.
inline int MmToDots(double mm, int dpi) {
  const double dots = mm * 1000.0 * dpi / 25400.0 + 0.5;
  if (!(dots > -2147483648.0)) return INT_MIN;  // also NaN
  if (dots >= 2147483647.0) return INT_MAX;
  return static_cast<int>(dots);
}

// Lengths in the settings are millimetres; printer commands take dots.
#pragma once

// trunc(mm x 1000 x dpi / 25400 + 0.5) in double precision, multiplied in
// this order so that label lengths match the printer's own rounding.
inline int MmToDots(double mm, int dpi) { return static_cast<int>(mm * 1000.0 * dpi / 25400.0 + 0.5); }

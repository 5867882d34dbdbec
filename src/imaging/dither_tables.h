// Threshold screens of the ordered halftone methods (dither_tables.cpp).
// Row r, column c of a screen serves image row y and column x with
// r = y mod rows and c = x mod columns unless the method says otherwise.
#pragma once

#include <cstdint>

namespace halftone {

extern const uint8_t kScreen16[16][16];     // values 1-255
extern const uint8_t kScreen40[40][40];     // values 1-255
extern const uint8_t kScreen15[15][15];     // levels 0-15 without 2
extern const uint8_t kClusterDot[8][16];    // 1-128, each once
extern const uint8_t kBayer4[4][4];         // 0-15
extern const uint8_t kInterleaved4[4][4];   // 0-240

}  // namespace halftone

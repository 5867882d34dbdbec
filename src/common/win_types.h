// Plain records shared by the settings, imaging and rendering code. Their
// layout follows the published bitmap structures so that headers can be
// copied whole between stages.
#pragma once

#include <cstdint>

#pragma pack(push, 2)
struct tagBITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // rows; always positive here, row 0 is the top of the page
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(tagBITMAPINFOHEADER) == 40, "bitmap header is 40 bytes");

// Right and bottom are inclusive: a w x h image at the origin is {0, 0, w-1, h-1}.
struct tagRECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct tagPOINT {
  int32_t x;
  int32_t y;
};

struct tagRGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};

// A tone curve: gamma on the normalised input, then input and output black
// and white points. Identity is {1.0, 0, 255, 0, 255}.
struct COLORLEVELSITEM {
  float fGamma;
  uint8_t byInLow;
  uint8_t byInHigh;
  uint8_t byOutLow;
  uint8_t byOutHigh;
};
static_assert(sizeof(COLORLEVELSITEM) == 8, "levels item is 8 bytes");

// Tone switches handed by value to the scaling operations.
struct tagColorCFG {
  int16_t sBrightness;
  int16_t sContrast;
  int16_t sLevels;
  int16_t sReserved1;
  int16_t sReserved2;
};

// Row stride of a bitmap: rows are padded to whole 32-bit words.
inline uint32_t BitmapStride(uint32_t width, uint32_t bitsPerPixel) {
  return static_cast<uint32_t>(((static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32) * 4);
}

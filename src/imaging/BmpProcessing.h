// The page image processor: tone tables, conversion to an oriented gray plane,
// rotation, dashing, halftoning and scaling. One instance per page; it owns no
// heap memory, every produced image belongs to the caller.
#pragma once

#include <cstdint>

#include "common/win_types.h"

class CBmpProcessing {
 public:
  CBmpProcessing();
  virtual ~CBmpProcessing();

  // --- Tone, conversion, rotation, dashing (tone.cpp, convert.cpp, rotate.cpp, dash.cpp) ---

  // --- Halftoning and scaling (dither.cpp, shrink.cpp, resample.cpp) ---

 private:
  COLORLEVELSITEM m_Levels[4];
  uint8_t m_LevelTable[4][256];
  bool m_LevelReady[4];
  int16_t m_LightTable[256];
  tagBITMAPINFOHEADER m_SrcHeader;
  uint32_t m_SrcStride;
  uint8_t* m_SrcBits;
};

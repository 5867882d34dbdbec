#include "imaging/bmp_processing.h"

CBmpProcessing::CBmpProcessing()
    : m_Levels{}, m_LevelTable{}, m_LevelReady{}, m_LightTable{}, m_SrcHeader{}, m_SrcStride(0),
      m_SrcBits(nullptr) {
  // The light table is only read once brightness or contrast is set, but an
  // identity table keeps a careless caller deterministic.
  for (int i = 0; i < 256; ++i) m_LightTable[i] = static_cast<int16_t>(i);
  InitColorLevelsData(3);
  for (int i = 0; i < 3; ++i) InitColorLevelsData(i);
}

CBmpProcessing::~CBmpProcessing() = default;

// Tone tables: brightness/contrast and the colour-level curves. Every curve
// is evaluated once per table entry here, so that pixel loops only look up.
#include <cmath>

#include "common/gray_levels.h"
#include "imaging/bmp_processing.h"

namespace {

constexpr COLORLEVELSITEM kIdentityLevels = {1.0f, 0, 255, 0, 255};
constexpr int kCurveAll = 3;  // the curve for every table of 0-2 not yet built

void FillIdentity(uint8_t table[256]) {
  for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(v);
}

// Truncation toward zero, for a value already known to lie in [0, 256).
uint8_t TruncByte(double v) { return static_cast<uint8_t>(static_cast<int>(v)); }

// One entry of a level curve, in double precision. Results are clamped to a
// byte before any conversion, so odd curves (inverted input range, gamma 0 or
// below) give a defined table instead of an out-of-range conversion.
uint8_t LevelEntry(const COLORLEVELSITEM& c, int v) {
  double base = 0.0;
  if (v > c.byInLow) {
    const int span = c.byInHigh - c.byInLow;
    double s = span > 0 ? 255.0 / span * (v - c.byInLow) + 0.5 : 255.0;
    s = s >= 255.0 ? 255.0 : std::trunc(s);
    base = s / 255.0;
  }
  double y = std::pow(base, static_cast<double>(c.fGamma));
  if (!(y >= 0.0)) y = 0.0;  // also catches NaN
  if (y > 1.0) y = 1.0;
  const double q = std::trunc(y * 255.0 + 0.5);
  double e = (c.byOutHigh - c.byOutLow) / 255.0 * q + c.byOutLow + 0.5;
  if (e < 0.0) e = 0.0;
  if (e > 255.0) e = 255.0;
  return TruncByte(e);
}

}  // namespace

void CBmpProcessing::SetLightTable(int brightness, int contrast) {
  // Single precision throughout: entries that sit on a .5 boundary would move
  // if a compiler were free to widen the arithmetic.
  const float offset = static_cast<float>(static_cast<int64_t>(brightness) + 128);
  const float gain = static_cast<float>(static_cast<int64_t>(contrast) + 100) / 100.0f;
  for (int i = 0; i < 256; ++i) {
    const float v = static_cast<float>(i - 128) * gain + offset + 0.5f;
    // Compare before converting: truncation of a float beyond int is undefined.
    int16_t e;
    if (!(v > -1.0f)) {
      e = 0;
    } else if (v >= 256.0f) {
      e = 255;
    } else {
      const int t = static_cast<int>(v);
      e = static_cast<int16_t>(t < 0 ? 0 : t);
    }
    m_LightTable[i] = e;
  }
}

int CBmpProcessing::Light(uint8_t& c0, uint8_t& c1, uint8_t& c2, int, int) {
  if (c0 > kNearWhite && c1 > kNearWhite && c2 > kNearWhite) {
    c0 = c1 = c2 = 255;
  } else if ((c0 | c1 | c2) != 0) {
    c0 = static_cast<uint8_t>(m_LightTable[c0]);
    c1 = static_cast<uint8_t>(m_LightTable[c1]);
    c2 = static_cast<uint8_t>(m_LightTable[c2]);
  }
  return 1;
}

void CBmpProcessing::InitColorLevelsData(int index) {
  if (index < 0 || index > kCurveAll) return;
  const int first = index == kCurveAll ? 0 : index;
  const int last = index == kCurveAll ? 2 : index;
  for (int t = first; t <= last; ++t) {
    if (!m_LevelReady[t]) FillIdentity(m_LevelTable[t]);
  }
  m_Levels[index] = kIdentityLevels;
}

void CBmpProcessing::InitColorLevelsTable(int index) {
  if (index < 0 || index > kCurveAll) return;
  const int first = index == kCurveAll ? 0 : index;
  const int last = index == kCurveAll ? 2 : index;
  for (int t = first; t <= last; ++t) {
    if (m_LevelReady[t]) continue;
    for (int v = 0; v < 256; ++v) m_LevelTable[t][v] = LevelEntry(m_Levels[index], v);
    m_LevelReady[t] = true;
  }
}

void CBmpProcessing::SetColorLevelsData(COLORLEVELSITEM* item, int index) {
  if (item == nullptr || index < 0 || index > kCurveAll) return;
  InitColorLevelsData(index);
  m_Levels[index] = *item;
  InitColorLevelsTable(index);
}

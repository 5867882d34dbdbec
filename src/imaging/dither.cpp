// Two-level reduction of the gray page plane: fixed and ordered thresholds,
// two error diffusions and a block-adaptive threshold.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "common/gray_levels.h"
#include "imaging/bmp_processing.h"
#include "imaging/dither_tables.h"
#include "imaging/threshold_run.h"

namespace {

struct Tones {
  uint8_t light;
  uint8_t dark;
};

Tones TonesFor(bool invert) { return invert ? Tones{0, 255} : Tones{255, 0}; }

// Every ordered method reduces to one rule: a pixel is light when the key of
// its gray value is above the threshold of its screen cell. Keys outside
// 0..255 force a value whatever the screen holds.
constexpr int16_t kForceLight = 1000;
constexpr int16_t kForceDark = -1000;
constexpr int kMaxScreenCells = 40 * 40;

struct Screen {
  int rows = 1;
  int cols = 1;
  std::array<int16_t, 256> key{};
  std::array<int16_t, kMaxScreenCells> threshold{};
};

template <size_t R, size_t C>
void CopyScreen(Screen& s, const uint8_t (&m)[R][C], int bias) {
  static_assert(R * C <= kMaxScreenCells, "screen too large");
  s.rows = static_cast<int>(R);
  s.cols = static_cast<int>(C);
  for (size_t r = 0; r < R; ++r)
    for (size_t c = 0; c < C; ++c) s.threshold[r * C + c] = static_cast<int16_t>(m[r][c] + bias);
}

// Level on n + 1 steps, rounded half up, as the screens of 15 and 128 levels
// expect it.
int16_t RoundedLevel(int v, int steps) { return static_cast<int16_t>(static_cast<int>(v / 255.0 * steps + 0.5)); }

// Builds the screen of an ordered method (1, 3, 5, 7, 8, 9, 10); false for
// any other method.
bool BuildScreen(int method, Screen& s) {
  switch (method) {
    case 1:  // light above 128
      s.threshold[0] = 128;
      for (int v = 0; v < 256; ++v) s.key[v] = static_cast<int16_t>(v);
      return true;
    case 3:
    case 5:
      // Light when v reaches the screen value: compare against value - 1.
      // Paper white and solid black never take a dot from the screen.
      if (method == 3)
        CopyScreen(s, halftone::kScreen16, -1);
      else
        CopyScreen(s, halftone::kScreen40, -1);
      for (int v = 0; v < 256; ++v)
        s.key[v] = v == 0 ? kForceDark : v >= kNearWhite ? kForceLight : static_cast<int16_t>(v);
      return true;
    case 7:
      CopyScreen(s, halftone::kScreen15, 0);
      for (int v = 0; v < 256; ++v) s.key[v] = v == 255 ? kForceLight : RoundedLevel(v, 15);
      return true;
    case 8:
      CopyScreen(s, halftone::kBayer4, 0);
      for (int v = 0; v < 256; ++v) s.key[v] = v == 255 ? kForceLight : static_cast<int16_t>(16 * v / 255);
      return true;
    case 9:
      // The dot screen is 8 rows high; every other band of 8 rows is shifted
      // by half its width so that the dots lie on a diagonal grid.
      s.rows = 16;
      s.cols = 16;
      for (int r = 0; r < 16; ++r) {
        const int shift = r >= 8 ? 8 : 0;
        for (int c = 0; c < 16; ++c) s.threshold[r * 16 + c] = halftone::kClusterDot[r % 8][(c + shift) % 16];
      }
      // White paper stays white: level 128 would not pass the cell holding
      // 128 and every 8 x 16 cell of a white area would print a dot.
      for (int v = 0; v < 256; ++v) s.key[v] = v == 255 ? kForceLight : RoundedLevel(v, 128);
      return true;
    case 10:
      CopyScreen(s, halftone::kInterleaved4, 0);
      for (int v = 0; v < 256; ++v) s.key[v] = static_cast<int16_t>(v);
      return true;
    default:
      return false;
  }
}

// Every screen's key rises with the gray value (BuildScreen keeps it so), so
// a pixel is light exactly when its value reaches the number of keys at or
// below its cell's threshold. Those limits are laid out a whole number of
// screen widths wide, at least 64 columns, so that a row is compared in long
// straight runs.
std::vector<uint16_t> ScreenLimits(const Screen& s, uint32_t& period) {
  const auto cols = static_cast<uint32_t>(s.cols);
  period = cols * ((64 + cols - 1) / cols);
  std::vector<uint16_t> limits(static_cast<size_t>(s.rows) * period);
  for (int r = 0; r < s.rows; ++r)
    for (uint32_t i = 0; i < period; ++i) {
      const int16_t t = s.threshold[static_cast<size_t>(r) * cols + i % cols];
      limits[static_cast<size_t>(r) * period + i] =
          static_cast<uint16_t>(std::upper_bound(s.key.begin(), s.key.end(), t) - s.key.begin());
    }
  return limits;
}

// One run of a row against its limits; written so that it vectorises. In
// and out may be the same row.
void CompareRun(const uint8_t* in, const uint16_t* __restrict limit, uint8_t* out, uint32_t n, Tones tones) {
  const auto flip = static_cast<uint8_t>(tones.light ^ tones.dark);
  for (uint32_t c = 0; c < n; ++c)
    out[c] = static_cast<uint8_t>(tones.dark ^ (flip & -static_cast<uint8_t>(in[c] >= limit[c])));
}

void ApplyScreen(const Screen& s, const uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t width,
                 uint32_t stride, Tones tones) {
  uint32_t period = 0;
  const std::vector<uint16_t> limits = ScreenLimits(s, period);
  if (s.rows == 1 && s.cols == 1 && limits[0] <= 255) {
    for (uint32_t y = 0; y < rows; ++y)
      kyv_imaging::ThresholdRun(src + static_cast<size_t>(y) * stride, width, static_cast<uint8_t>(limits[0]),
                                tones.light, tones.dark, dst + static_cast<size_t>(y) * stride);
    return;
  }
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* in = src + static_cast<size_t>(y) * stride;
    uint8_t* out = dst + static_cast<size_t>(y) * stride;
    const uint16_t* lim = &limits[static_cast<size_t>(y % static_cast<uint32_t>(s.rows)) * period];
    for (uint32_t x0 = 0; x0 < width; x0 += period)
      CompareRun(in + x0, lim, out + x0, std::min(period, width - x0), tones);
  }
}

// One decision of an error diffusion on levels 0..full: dark up to darkMax.
// Returns the error that the neighbours receive.
int Quantise(int level, int darkMax, int full, Tones tones, uint8_t& out) {
  if (level <= darkMax) {
    out = tones.dark;
    return level;
  }
  out = tones.light;
  return level - full;
}

uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Error diffusion on 256 levels with weights 7, 3, 5, 1 over 16, scanning
// every row left to right. Works in place on src: the error a pixel receives
// is clamped into its byte at once.
void DiffuseSixteenths(uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t width, uint32_t stride, Tones tones) {
  for (uint32_t y = 0; y < rows; ++y) {
    uint8_t* row = src + static_cast<size_t>(y) * stride;
    uint8_t* below = y + 1 < rows ? row + stride : nullptr;
    uint8_t* out = dst + static_cast<size_t>(y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      const int e = Quantise(row[x], 128, 255, tones, out[x]);
      // Integer division truncates toward zero, as the shares must.
      if (x + 1 < width) row[x + 1] = ClampByte(row[x + 1] + e * 7 / 16);
      if (below) {
        if (x > 0) below[x - 1] = ClampByte(below[x - 1] + e * 3 / 16);
        below[x] = ClampByte(below[x] + e * 5 / 16);
        if (x + 1 < width) below[x + 1] = ClampByte(below[x + 1] + e * 1 / 16);
      }
    }
  }
}

// Error diffusion on 145 levels over a 5 x 3 neighbourhood (weights over 42).
// Levels are unclamped integers, so three rows of them are kept in a ring;
// each row carries two guard cells on the left that absorb the shares that
// fall outside the image. The last two rows and columns are not decided.
void DiffuseFortySeconds(const uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t width, uint32_t stride,
                         Tones tones) {
  if (rows < 3 || width < 3) return;
  std::array<int32_t, 256> level{};
  for (int v = 0; v < 256; ++v) level[v] = static_cast<int32_t>(v * 144.0 / 255.0 + 0.5);

  constexpr size_t kGuard = 2;
  const size_t span = width + kGuard;
  std::vector<int32_t> ring(3 * span);
  auto ringRow = [&](uint32_t y) { return ring.data() + (y % 3) * span + kGuard; };
  auto load = [&](uint32_t y) {
    const uint8_t* in = src + static_cast<size_t>(y) * stride;
    int32_t* r = ringRow(y);
    for (uint32_t x = 0; x < width; ++x) r[x] = level[in[x]];
  };
  load(0);
  load(1);

  // The share e * w / 42 truncates toward zero. Integer division gives the
  // same result as truncating the double quotient: a non-integral quotient
  // lies at least 1/42 away from the next integer, far beyond rounding.
  for (uint32_t y = 0; y + 2 < rows; ++y) {
    load(y + 2);
    int32_t* r0 = ringRow(y);
    int32_t* r1 = ringRow(y + 1);
    int32_t* r2 = ringRow(y + 2);
    uint8_t* out = dst + static_cast<size_t>(y) * stride;
    for (uint32_t x = 0; x + 2 < width; ++x) {
      const int32_t e = Quantise(r0[x], 72, 144, tones, out[x]);
      r0[x + 1] += e * 8 / 42;
      r0[x + 2] += e * 4 / 42;
      // Columns x - 1 and x - 2 may be guard cells; they are never read as
      // pixels and the next load of the row overwrites only the pixels.
      int32_t* b1 = r1 + x;
      int32_t* b2 = r2 + x;
      b1[-2] += e * 2 / 42;
      b1[-1] += e * 4 / 42;
      b1[0] += e * 8 / 42;
      b1[1] += e * 4 / 42;
      b1[2] += e * 2 / 42;
      b2[-2] += e * 1 / 42;
      b2[-1] += e * 2 / 42;
      b2[0] += e * 4 / 42;
      b2[1] += e * 2 / 42;
      b2[2] += e * 1 / 42;
    }
  }
}

struct Histogram {
  std::array<uint64_t, 256> count{};
};

// Class-separation scores of one candidate threshold; the first candidate
// sets the best and a later one replaces it only when strictly larger.
struct Best {
  bool set = false;
  double score = 0.0;
  int t = -1;
  void Offer(double s, int candidate) {
    if (!set || s > score) {
      set = true;
      score = s;
      t = candidate;
    }
  }
};

}  // namespace

int CBmpProcessing::OptimalThreshold(const uint8_t* src, uint32_t size, uint32_t width, uint32_t height,
                                     long criterion, const tagRECT* region, uint8_t*, uint32_t, uint32_t,
                                     uint32_t) {
  if (!src || height == 0) return -1;
  const uint32_t stride = size / height;
  int64_t x0 = 0, x1 = width, y0 = 0, y1 = height;
  if (region) {
    x0 = std::max<int64_t>(region->left, 0);
    x1 = std::min<int64_t>(region->right, width);
    y0 = std::max<int64_t>(region->bottom, 0);
    y1 = std::min<int64_t>(region->top, height);
  }
  // A stride too small for the width would read past the rows the size covers.
  x1 = std::min<int64_t>(x1, stride);
  if (x0 >= x1 || y0 >= y1) return -1;

  Histogram hist;
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* row = src + static_cast<size_t>(y) * stride;
    for (int64_t x = x0; x < x1; ++x) ++hist.count[row[x]];
  }
  const auto& h = hist.count;

  int lo = -1;
  for (int k = 0; k <= 254; ++k)
    if (h[k] > 0) {
      lo = k;
      break;
    }
  if (lo < 0) return 0;  // only paper white
  int hi = 0;
  for (int k = 255; k >= 1; --k)
    if (h[k] > 0) {
      hi = k;
      break;
    }
  if (hi < lo) return -1;
  if (hi == lo) return hi > 0 ? hi - 1 : 0;

  const int mid = (lo + hi) / 2;
  // Moments are exact in 64-bit integers; the scores are formed in double.
  int64_t n = 0, s1 = 0, s2 = 0;
  std::array<int, 256> used{};  // levels with a count, ascending
  int usedCount = 0;
  for (int k = lo; k <= hi; ++k) {
    if (h[k] == 0) continue;
    const int64_t c = static_cast<int64_t>(h[k]);
    n += c;
    s1 += c * k;
    s2 += c * k * k;
    used[usedCount++] = k;
  }

  Best withinVariance, minimumError, entropy, momentBalance;
  int64_t nA = 0, a1 = 0, a2 = 0;
  int split = 0;  // used[0 .. split) lie in class A
  for (int t = lo; t < hi; ++t) {
    const int64_t c = static_cast<int64_t>(h[t]);
    nA += c;
    a1 += c * t;
    a2 += c * t * t;
    if (c > 0) ++split;
    const int64_t nB = n - nA;
    const double dA = static_cast<double>(nA), dB = static_cast<double>(nB);
    const double meanA = a1 / dA, meanB = (s1 - a1) / dB;
    const double varA = a2 / dA - meanA * meanA;
    const double varB = (s2 - a2) / dB - meanB * meanB;

    withinVariance.Offer(-(dB * varB + dA * varA), t);

    if (varA > 0 && varB > 0)
      minimumError.Offer(dB * std::log(dB / std::sqrt(varB)) + dA * std::log(dA / std::sqrt(varA)), t);

    double sumA = 0.0, sumB = 0.0;
    for (int i = 0; i < split; ++i) {
      const double p = h[used[i]] / dA;
      sumA += p * std::log(p);
    }
    for (int i = split; i < usedCount; ++i) {
      const double p = h[used[i]] / dB;
      sumB += p * std::log(p);
    }
    entropy.Offer(-sumA - sumB, t);

    // Second moments about t: class A below, class B above.
    const int64_t belowT = t * t * nA - 2 * t * a1 + a2;
    const int64_t aboveT = (s2 - a2) - 2 * t * (s1 - a1) + t * t * nB;
    const int64_t d = belowT - aboveT;
    const int64_t q = belowT + aboveT;
    momentBalance.Offer(q > 0 ? -std::fabs(static_cast<double>(d) / static_cast<double>(q)) : 0.0, t);
  }

  const Best* scores[4] = {&withinVariance, &minimumError, &entropy, &momentBalance};
  int result;
  if (criterion >= 1 && criterion <= 4) {
    result = scores[criterion - 1]->t;
  } else {
    int sum = 0, count = 0;
    for (const Best* b : scores)
      if (b->t != -1) {
        sum += b->t;
        ++count;
      }
    result = count > 0 ? sum / count : mid;
  }
  if (result <= lo || result >= hi) result = mid;
  return result;
}

int CBmpProcessing::AdThresholdImgLocal(uint32_t width, uint32_t height, uint32_t, uint32_t stride, uint8_t* src,
                                        uint32_t size, uint8_t** out, uint32_t*, bool invert, bool) {
  if (!src || !out || !*out || width == 0 || height == 0) return 0;
  constexpr uint32_t kBlock = 64;
  const uint32_t blockCols = (width + kBlock - 1) / kBlock;
  const uint32_t blockRows = (height + kBlock - 1) / kBlock;
  std::vector<uint8_t> blockThreshold(static_cast<size_t>(blockCols) * blockRows, 255);

  const int global = OptimalThreshold(src, size, width, height, 0, nullptr);
  if (global < 0) return 0;
  for (uint32_t i = 0; i < blockRows; ++i) {
    for (uint32_t j = 0; j < blockCols; ++j) {
      // Columns [left, right), rows [bottom, top): the order the selection reads.
      tagRECT block{static_cast<int32_t>(kBlock * j), static_cast<int32_t>(kBlock * i + kBlock),
                    static_cast<int32_t>(kBlock * j + kBlock), static_cast<int32_t>(kBlock * i)};
      const int local = OptimalThreshold(src, size, width, height, 0, &block);
      if (local < 0) return 0;
      const int t = static_cast<int>(0.5f * static_cast<float>(global) + 0.5f * static_cast<float>(local));
      blockThreshold[static_cast<size_t>(i) * blockCols + j] = static_cast<uint8_t>(std::clamp(t, 0, 255));
    }
  }

  const Tones tones = TonesFor(invert);
  uint8_t* dst = *out;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = src + static_cast<size_t>(y) * stride;
    uint8_t* o = dst + static_cast<size_t>(y) * stride;
    const uint8_t* thr = &blockThreshold[static_cast<size_t>(y / kBlock) * blockCols];
    for (uint32_t x = 0; x < width; ++x) o[x] = in[x] > thr[x / kBlock] ? tones.light : tones.dark;
  }
  return 1;
}

int CBmpProcessing::Dither(int method, uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t width, uint32_t stride,
                           uint32_t, bool invert) {
  if (!src || !dst || width > stride) return 1;
  const Tones tones = TonesFor(invert);
  switch (method) {
    case 2:
      DiffuseSixteenths(src, dst, rows, width, stride, tones);
      break;
    case 4: {
      // Sizes beyond 32 bits cannot be described to the threshold selection.
      const uint64_t size = static_cast<uint64_t>(stride) * rows;
      if (size <= UINT32_MAX)
        AdThresholdImgLocal(width, rows, 8, stride, src, static_cast<uint32_t>(size), &dst, nullptr, invert, false);
      break;
    }
    case 6:
      DiffuseFortySeconds(src, dst, rows, width, stride, tones);
      break;
    default: {
      Screen screen;
      if (BuildScreen(method, screen)) ApplyScreen(screen, src, dst, rows, width, stride, tones);
      break;
    }
  }
  return 1;
}

// Resampling to any size: nearest-pixel sampling when the image grows,
// area averaging when it shrinks, and the sampling operations behind both.
//
// All coordinates and weights are single-precision floats computed in a
// fixed order; the image library is built without floating-point
// contraction so that every compiler produces the same pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/gray_levels.h"
#include "imaging/bmp_processing.h"
#include "imaging/scale_common.h"

namespace {

constexpr tagRGBQUAD kWhite{255, 255, 255, 0};

uint32_t Pack(const tagRGBQUAD& c) {
  return static_cast<uint32_t>(c.rgbBlue) | static_cast<uint32_t>(c.rgbGreen) << 8 |
         static_cast<uint32_t>(c.rgbRed) << 16 | static_cast<uint32_t>(c.rgbReserved) << 24;
}

// Truncation toward zero that stays defined for positions far outside any
// image (and for NaN, which lands on 0).
int TruncToInt(float f) {
  constexpr float kLimit = 1.0e9f;
  if (!(f == f)) return 0;
  if (f >= kLimit) return static_cast<int>(kLimit);
  if (f <= -kLimit) return -static_cast<int>(kLimit);
  return static_cast<int>(f);
}

int NearestIndex(float position) { return TruncToInt(position + 0.5f); }

// Source position of the centre of destination pixel i at scale s (source
// pixels per destination pixel).
float SourceCentre(uint32_t i, float s) { return (static_cast<float>(i) + 0.5f) * s - 0.5f; }

int Clamp(int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; }

// Weighted sums are divided by the total weight that went into them, not by
// the nominal area: the pixel edges that bound the weights are rounded at
// page coordinates, so the weights of a footprint miss its area by up to a
// few ten-thousandths, and a flat tint divided by the area truncated one
// level darker in most pixels. The quotient of a flat tint can still fall a
// few millionths short of its level; kTolerance lifts it back before the
// truncation and is far below any real difference of the mean.
uint8_t ChannelFromSum(float sum, float weight) {
  constexpr float kTolerance = 1.0f / 1024.0f;
  if (!(weight > 0.0f)) return 0;
  const float v = sum / weight + kTolerance;
  if (v > 255.0f) return 255;
  if (!(v > 0.0f)) return 0;
  return static_cast<uint8_t>(static_cast<int>(v));
}

// The extent of an area along one axis and the source pixels it touches:
// [lo, hi], first = trunc(lo + 0.5), last = trunc(hi + 0.5).
struct AxisSpan {
  float lo, hi;
  int first, last;
};

AxisSpan SpanOf(float centre, float extent) {
  const float half = extent / 2.0f;
  AxisSpan s{centre - half, centre + half, 0, 0};
  s.first = TruncToInt(s.lo + 0.5f);
  s.last = TruncToInt(s.hi + 0.5f);
  return s;
}

CBmpProcessing::CxRect2 PixelSquare(int i, int j) {
  const float x = static_cast<float>(i), y = static_cast<float>(j);
  return {x - 0.5f, y - 0.5f, x + 0.5f, y + 0.5f};
}

// One source pixel along one axis of an area: which pixel is read and how
// much of the area's extent it covers. The overlap of the area with the
// pixel is a rectangle whose surface is the product of the two axes'
// weights, so the weights can be worked out per column and per row once and
// multiplied per tap exactly as the per-pixel rule does.
struct Tap {
  int index;
  float weight;
};

// Taps along one axis, for an area of the given centre and extent.
// gridCase: both extents exceed 1, so pixels are read where they lie and
// only the first and last pixel weigh their overlap; otherwise every pixel
// weighs its overlap and is read at the centre of that overlap.
void AxisTaps(float centre, float extent, bool gridCase, int size, std::vector<Tap>& taps) {
  const AxisSpan s = SpanOf(centre, extent);
  for (int i = s.first; i <= s.last; ++i) {
    const float pl = static_cast<float>(i) - 0.5f, pr = static_cast<float>(i) + 0.5f;
    const float l = std::max(s.lo, pl), r = std::min(s.hi, pr);
    const bool overlaps = l <= r;
    const float covered = overlaps ? r - l : 0.0f;
    if (gridCase) {
      taps.push_back({Clamp(i, size - 1), (i == s.first || i == s.last) ? covered : 1.0f});
    } else {
      // Without overlap the weight is zero and the pixel read does not matter.
      taps.push_back({Clamp(overlaps ? NearestIndex((l + r) * 0.5f) : i, size - 1), covered});
    }
  }
}

// A pixel whose three bytes all exceed 250 reads as white.
bool NearWhite(uint8_t b0, uint8_t b1, uint8_t b2) { return b0 > kNearWhite && b1 > kNearWhite && b2 > kNearWhite; }

// Taps of every destination column (or row) of a resample, flattened.
struct AxisTable {
  std::vector<Tap> taps;
  std::vector<uint32_t> start;  // taps of line i are [start[i], start[i + 1])
};

AxisTable BuildAxisTable(uint32_t lines, float scale, bool gridCase, int size) {
  AxisTable t;
  t.start.reserve(static_cast<size_t>(lines) + 1);
  t.start.push_back(0);
  for (uint32_t i = 0; i < lines; ++i) {
    AxisTaps(SourceCentre(i, scale), scale, gridCase, size, t.taps);
    t.start.push_back(static_cast<uint32_t>(t.taps.size()));
  }
  return t;
}

}  // namespace

CBmpProcessing::CxRect2 CBmpProcessing::CxRect2::CrossSection(const CxRect2& other) const {
  const CxRect2 r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                  std::min(bottom, other.bottom)};
  if (r.left > r.right || r.top > r.bottom) return {0.0f, 0.0f, 0.0f, 0.0f};
  return r;
}

void CBmpProcessing::OverflowCoordinates(int& x, int& y, OverflowMethod edge) {
  const int64_t w = m_SrcHeader.biWidth, h = m_SrcHeader.biHeight;
  if (w <= 0 || h <= 0) return;
  const auto inside = [](int64_t c, int64_t size) { return c >= 0 && c < size; };
  switch (edge) {
    case EdgeWrap:
      if (!inside(x, w) || !inside(y, h)) {
        int64_t cx = x % w, cy = y % h;
        if (cx < 0) cx += w;
        if (cy < 0) cy += h;
        x = static_cast<int>(cx);
        y = static_cast<int>(cy);
      }
      break;
    case EdgeRepeat:
      if (!inside(x, w) || !inside(y, h)) {
        x = static_cast<int>(std::clamp<int64_t>(x, 0, w - 1));
        y = static_cast<int>(std::clamp<int64_t>(y, 0, h - 1));
      }
      break;
    case EdgeMirror: {
      const auto mirror = [](int64_t c, int64_t size) {
        if (c < 0) return (-c) % size;
        if (c >= size) return size - (c % size) - 1;
        return c;
      };
      x = static_cast<int>(mirror(x, w));
      y = static_cast<int>(mirror(y, h));
      break;
    }
    default:
      break;
  }
}

uint32_t CBmpProcessing::GetPixelColorWithOverflow(int x, int y, OverflowMethod edge, tagRGBQUAD* colour) {
  tagRGBQUAD c = colour ? *colour : kWhite;
  const bool loaded = m_SrcBits && m_SrcHeader.biWidth > 0 && m_SrcHeader.biHeight > 0 &&
                      (m_SrcHeader.biBitCount == 8 || m_SrcHeader.biBitCount == 24);
  if (!loaded) return Pack(c);
  const bool inside = x >= 0 && y >= 0 && x < m_SrcHeader.biWidth && y < m_SrcHeader.biHeight;
  if (!inside) {
    switch (edge) {
      case EdgeBackground:
      case EdgeClear:
        return Pack({255, 255, 255, c.rgbReserved});
      case EdgeWrap:
      case EdgeRepeat:
      case EdgeMirror:
        OverflowCoordinates(x, y, edge);
        break;
      default:
        return Pack(c);
    }
  }
  const uint8_t* p = m_SrcBits + static_cast<size_t>(y) * m_SrcStride;
  if (m_SrcHeader.biBitCount == 24) {
    p += 3 * static_cast<size_t>(x);
    c = {p[0], p[1], p[2], 0};
  } else {
    c = {p[x], p[x], p[x], 0};
  }
  if (NearWhite(c.rgbBlue, c.rgbGreen, c.rgbRed)) c = kWhite;
  return Pack(c);
}

uint32_t CBmpProcessing::GetPixelColorInterpolated(float x, float y, InterpolationMethod method,
                                                   OverflowMethod edge, tagRGBQUAD* colour) {
  if (method == InterpNearest) return GetPixelColorWithOverflow(NearestIndex(x), NearestIndex(y), edge, colour);

  // Every other method samples bilinearly on the 2 x 2 neighbourhood with
  // weights in 1/256 steps.
  int bx = TruncToInt(x), by = TruncToInt(y);
  if (x < 0) --bx;
  if (y < 0) --by;
  const int fx = std::clamp(TruncToInt((x - static_cast<float>(bx)) * 256.0f), 0, 256);
  const int fy = std::clamp(TruncToInt((y - static_cast<float>(by)) * 256.0f), 0, 256);
  const bool wraps = edge == EdgeWrap || edge == EdgeRepeat || edge == EdgeMirror;
  const bool beyondReach =
      bx + 1 < 0 || by + 1 < 0 || bx >= m_SrcHeader.biWidth || by >= m_SrcHeader.biHeight;
  if (beyondReach && !wraps) return GetPixelColorWithOverflow(bx, by, edge, colour);
  OverflowCoordinates(bx, by, edge);

  const int weight[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
  uint32_t sum[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const uint32_t c = GetPixelColorWithOverflow(bx + (k & 1), by + (k >> 1), edge, colour);
    for (int ch = 0; ch < 4; ++ch) sum[ch] += ((c >> (8 * ch)) & 0xFF) * static_cast<uint32_t>(weight[k]);
  }
  uint32_t packed = 0;
  for (int ch = 0; ch < 4; ++ch) packed |= ((sum[ch] + 32768) >> 16) << (8 * ch);
  return packed;
}

uint32_t CBmpProcessing::GetAreaColorInterpolated(float x, float y, float width, float height,
                                                  InterpolationMethod method, OverflowMethod edge,
                                                  tagRGBQUAD* colour) {
  if (width <= 1.0f && height <= 1.0f) return GetPixelColorInterpolated(x, y, method, edge, colour);

  const AxisSpan sx = SpanOf(x, width), sy = SpanOf(y, height);
  const CxRect2 area{sx.lo, sy.lo, sx.hi, sy.hi};
  const bool gridCase = width > 1.0f && height > 1.0f;
  float sum[3] = {0.0f, 0.0f, 0.0f};
  float weight = 0.0f;
  for (int j = sy.first; j <= sy.last; ++j) {
    for (int i = sx.first; i <= sx.last; ++i) {
      const CxRect2 s = area.CrossSection(PixelSquare(i, j));
      uint32_t c;
      float w;
      if (gridCase) {
        c = GetPixelColorWithOverflow(i, j, edge, colour);
        const float wx = (i == sx.first || i == sx.last) ? s.Width() : 1.0f;
        const float wy = (j == sy.first || j == sy.last) ? s.Height() : 1.0f;
        w = wx * wy;
      } else {
        c = GetPixelColorInterpolated((s.left + s.right) * 0.5f, (s.top + s.bottom) * 0.5f, method, edge, colour);
        w = s.Surface();
      }
      weight += w;
      for (int ch = 0; ch < 3; ++ch) sum[ch] += static_cast<float>((c >> (8 * ch)) & 0xFF) * w;
    }
  }
  return Pack({ChannelFromSum(sum[0], weight), ChannelFromSum(sum[1], weight), ChannelFromSum(sum[2], weight), 0});
}

namespace {

struct ResampleJob {
  const uint8_t* src;
  uint32_t srcStride;
  uint32_t srcBytes;  // 1 or 3
  uint8_t* dst;
  uint32_t dstStride;
  uint32_t dstWidth, dstHeight;
};

// Area averaging with the tap tables: the same reads, weights and summation
// order as GetAreaColorInterpolated with nearest sampling and clamped edges,
// without re-deriving the spans for every pixel.
template <typename Store>
void AreaResample(const ResampleJob& job, const AxisTable& cols, const AxisTable& rows, const Store& store) {
  for (uint32_t y = 0; y < job.dstHeight; ++y) {
    const Tap* rowFirst = rows.taps.data() + rows.start[y];
    const Tap* rowEnd = rows.taps.data() + rows.start[y + 1];
    uint8_t* out = job.dst + static_cast<size_t>(y) * job.dstStride;
    for (uint32_t x = 0; x < job.dstWidth; ++x) {
      const Tap* colFirst = cols.taps.data() + cols.start[x];
      const Tap* colEnd = cols.taps.data() + cols.start[x + 1];
      float sum0 = 0.0f, sum1 = 0.0f, sum2 = 0.0f, weight = 0.0f;
      for (const Tap* r = rowFirst; r != rowEnd; ++r) {
        const uint8_t* line = job.src + static_cast<size_t>(r->index) * job.srcStride;
        for (const Tap* c = colFirst; c != colEnd; ++c) {
          const float w = c->weight * r->weight;
          weight += w;
          if (job.srcBytes == 1) {
            uint8_t v = line[c->index];
            if (v > kNearWhite) v = 255;
            sum0 += static_cast<float>(v) * w;
          } else {
            const uint8_t* p = line + 3 * static_cast<size_t>(c->index);
            uint8_t b0 = p[0], b1 = p[1], b2 = p[2];
            if (NearWhite(b0, b1, b2)) b0 = b1 = b2 = 255;
            sum0 += static_cast<float>(b0) * w;
            sum1 += static_cast<float>(b1) * w;
            sum2 += static_cast<float>(b2) * w;
          }
        }
      }
      store(out, x, ChannelFromSum(sum0, weight), ChannelFromSum(sum1, weight), ChannelFromSum(sum2, weight));
    }
  }
}

// A row is a function of its source row alone, so a row that samples the
// same source row as the one before is a copy of it.
template <typename Store>
void PointResample(const ResampleJob& job, const std::vector<int>& colIndex, const std::vector<int>& rowIndex,
                   uint32_t dstBytes, const Store& store) {
  for (uint32_t y = 0; y < job.dstHeight; ++y) {
    const uint8_t* line = job.src + static_cast<size_t>(rowIndex[y]) * job.srcStride;
    uint8_t* out = job.dst + static_cast<size_t>(y) * job.dstStride;
    if (y > 0 && rowIndex[y] == rowIndex[y - 1]) {
      std::memcpy(out, out - job.dstStride, static_cast<size_t>(job.dstWidth) * dstBytes);
      continue;
    }
    for (uint32_t x = 0; x < job.dstWidth; ++x) {
      if (job.srcBytes == 1) {
        const uint8_t v = line[colIndex[x]];
        store(out, x, v, v, v);
      } else {
        const uint8_t* p = line + 3 * static_cast<size_t>(colIndex[x]);
        store(out, x, p[0], p[1], p[2]);
      }
    }
  }
}

std::vector<int> NearestIndices(uint32_t lines, float scale, int size) {
  std::vector<int> index(lines);
  for (uint32_t i = 0; i < lines; ++i) index[i] = Clamp(NearestIndex(SourceCentre(i, scale)), size - 1);
  return index;
}

}  // namespace

int CBmpProcessing::InvoicResampleImg2(uint32_t srcWidth, uint32_t srcHeight, uint32_t srcBits, uint32_t srcStride,
                                       uint8_t* src, uint32_t dstWidth, uint32_t dstHeight, uint32_t,
                                       uint8_t** out, uint32_t outSize, tagColorCFG cfg, int, tagRECT) {
  m_SrcHeader = tagBITMAPINFOHEADER{};
  m_SrcHeader.biSize = sizeof(tagBITMAPINFOHEADER);
  m_SrcHeader.biWidth = static_cast<int32_t>(std::min<uint32_t>(srcWidth, INT32_MAX));
  m_SrcHeader.biHeight = static_cast<int32_t>(std::min<uint32_t>(srcHeight, INT32_MAX));
  m_SrcHeader.biPlanes = 1;
  m_SrcHeader.biBitCount = static_cast<uint16_t>(srcBits);
  m_SrcHeader.biSizeImage = static_cast<uint32_t>(static_cast<uint64_t>(srcHeight) * srcStride);
  m_SrcStride = srcStride;
  m_SrcBits = src;

  if (dstHeight < 1 || dstWidth < 1) return 1;
  if (!out || !*out) return 0;
  const uint32_t dstStride = outSize / dstHeight;
  if (!scale::RowsFit(dstWidth, srcBits, dstStride)) return 0;
  if (!src || srcWidth == 0 || srcHeight == 0 || (srcBits != 8 && srcBits != 24)) return 1;

  const ResampleJob job{src, srcStride, srcBits / 8, *out, dstStride, dstWidth, dstHeight};
  const float xs = static_cast<float>(srcWidth) / static_cast<float>(dstWidth);
  const float ys = static_cast<float>(srcHeight) / static_cast<float>(dstHeight);
  const int w = m_SrcHeader.biWidth, h = m_SrcHeader.biHeight;

  // 8-bit pixels carry three equal bytes, so near-white snapping, tone and
  // gray conversion together are one table over the 256 levels.
  uint8_t grayTone[256];
  BuildGrayToneTable(cfg, grayTone);
  const auto storeGray = [&grayTone](uint8_t* row, uint32_t x, uint8_t v, uint8_t, uint8_t) { row[x] = grayTone[v]; };
  const auto storeColour = [this, &cfg](uint8_t* row, uint32_t x, uint8_t b0, uint8_t b1, uint8_t b2) {
    ToneScaledColor(b0, b1, b2, cfg);
    row[3 * x] = b0;
    row[3 * x + 1] = b1;
    row[3 * x + 2] = b2;
  };

  if (xs > 1.0f || ys > 1.0f) {
    const bool gridCase = xs > 1.0f && ys > 1.0f;
    const AxisTable cols = BuildAxisTable(dstWidth, xs, gridCase, w);
    const AxisTable rows = BuildAxisTable(dstHeight, ys, gridCase, h);
    if (job.srcBytes == 1)
      AreaResample(job, cols, rows, storeGray);
    else
      AreaResample(job, cols, rows, storeColour);
  } else {
    const std::vector<int> cols = NearestIndices(dstWidth, xs, w);
    const std::vector<int> rows = NearestIndices(dstHeight, ys, h);
    // The point path reads raw pixels; near-white snapping happens here.
    uint8_t snap[256];
    for (int v = 0; v < 256; ++v) snap[v] = v > kNearWhite ? 255 : static_cast<uint8_t>(v);
    const auto storeGraySnapped = [&](uint8_t* row, uint32_t x, uint8_t v, uint8_t, uint8_t) {
      row[x] = grayTone[snap[v]];
    };
    const auto storeColourSnapped = [&](uint8_t* row, uint32_t x, uint8_t b0, uint8_t b1, uint8_t b2) {
      if (NearWhite(b0, b1, b2)) b0 = b1 = b2 = 255;
      storeColour(row, x, b0, b1, b2);
    };
    // Without tones a pixel is only snapped.
    const auto storeSnapped = [](uint8_t* row, uint32_t x, uint8_t b0, uint8_t b1, uint8_t b2) {
      const bool white = NearWhite(b0, b1, b2);
      row[3 * x] = white ? 255 : b0;
      row[3 * x + 1] = white ? 255 : b1;
      row[3 * x + 2] = white ? 255 : b2;
    };
    const bool toned = scale::Toned(cfg);
    if (job.srcBytes == 1)
      PointResample(job, cols, rows, 1, storeGraySnapped);
    else if (toned)
      PointResample(job, cols, rows, 3, storeColourSnapped);
    else
      PointResample(job, cols, rows, 3, storeSnapped);
  }
  return 1;
}

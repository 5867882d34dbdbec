// Conversion of an 8- or 24-bit page image into the oriented 8-bit gray plane
// the label is printed from, cut to its content.
#include <algorithm>
#include <cstring>

#include "imaging/BmpProcessing.h"
#include "imaging/turn_map.h"

using kyv_imaging::ImageBytes;
using kyv_imaging::MakeTurnMap;
using kyv_imaging::MallocBytes;
using kyv_imaging::TurnMap;

namespace {

constexpr uint8_t kNearWhite = 250;

// Running minimum and maximum of a set of coordinates; empty until the first.
struct Range {
  int64_t lo = INT64_MAX;
  int64_t hi = -1;
  bool Empty() const { return hi < lo; }
  void Add(int64_t v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
};

// Light and level table 0 folded into one table per byte. A pixel of three
// zeros bypasses Light, so it has its own entry.
struct ToneLut {
  uint8_t byte[256];
  uint8_t black;
};

ToneLut MakeToneLut(const uint8_t* levels, const int16_t* light, bool useLight) {
  ToneLut t{};
  for (int c = 0; c < 256; ++c) t.byte[c] = levels[useLight ? static_cast<uint8_t>(light[c]) : c];
  t.black = levels[0];
  return t;
}

bool NearWhite(const uint8_t* p, uint32_t bytesPerPixel) {
  return bytesPerPixel == 1 ? p[0] >= kNearWhite
                            : p[0] >= kNearWhite && p[1] >= kNearWhite && p[2] >= kNearWhite;
}

// Source columns [from, to) of row y whose target column is below the limit.
void StoredColumns(const TurnMap& m, int64_t y, int64_t width, int64_t limit, int64_t& from,
                   int64_t& to) {
  if (m.colX == 0) {
    from = 0;
    to = m.Col(0, y) < limit ? width : 0;
  } else if (m.colX > 0) {
    from = 0;
    to = std::clamp<int64_t>(limit - m.col0, 0, width);
  } else {
    from = std::clamp<int64_t>(m.col0 - limit + 1, 0, width);
    to = width;
  }
}

// First and last column in [from, to) that is not near white, or -1.
int64_t FirstContent(const uint8_t* row, uint32_t bpp, int64_t from, int64_t to) {
  for (int64_t x = from; x < to; ++x) {
    if (!NearWhite(row + x * bpp, bpp)) return x;
  }
  return -1;
}
int64_t LastContent(const uint8_t* row, uint32_t bpp, int64_t from, int64_t to) {
  for (int64_t x = to - 1; x >= from; --x) {
    if (!NearWhite(row + x * bpp, bpp)) return x;
  }
  return -1;
}

// Extremes of the columns of a row that count as content with skip-white on,
// given those already found in the stored span [from, to). Columns outside
// the span are dropped by the column limit but still count for the rows.
Range CountedColumns(const uint8_t* row, uint32_t bpp, int64_t width, int64_t from, int64_t to,
                     const Range& stored) {
  Range r;
  int64_t lo = FirstContent(row, bpp, 0, from);
  if (lo < 0) lo = stored.Empty() ? FirstContent(row, bpp, to, width) : stored.lo;
  if (lo < 0) return r;
  int64_t hi = LastContent(row, bpp, to, width);
  if (hi < 0) hi = stored.Empty() ? LastContent(row, bpp, 0, from) : stored.hi;
  r.Add(lo);
  r.Add(hi);
  return r;
}

// Converts source columns [from, to) of one row into the plane, source column
// x going to byte start + x * step; returns the extremes of the columns stored.
// Offsets stay integers until a pixel is written: the target of column 0 may
// lie outside the plane when the column limit cuts that column.
template <uint32_t kBytes>
Range ConvertSpan(const uint8_t* row, int64_t from, int64_t to, uint8_t* plane, int64_t start,
                  int64_t step, const ToneLut& lut, bool skipWhite) {
  Range stored;
  for (int64_t x = from; x < to; ++x) {
    const uint8_t* p = row + x * kBytes;
    uint8_t gray = 255;
    if (NearWhite(p, kBytes)) {
      if (skipWhite) continue;
    } else if (kBytes == 1) {
      const uint8_t t = p[0] == 0 ? lut.black : lut.byte[p[0]];
      gray = t >= kNearWhite ? 255 : t;
    } else {
      const bool black = (p[0] | p[1] | p[2]) == 0;
      const uint8_t t0 = black ? lut.black : lut.byte[p[0]];
      const uint8_t t1 = black ? lut.black : lut.byte[p[1]];
      const uint8_t t2 = black ? lut.black : lut.byte[p[2]];
      if (t0 < kNearWhite || t1 < kNearWhite || t2 < kNearWhite)
        gray = static_cast<uint8_t>((5 * t0 + 16 * t1 + 11 * t2) >> 5);
    }
    plane[start + x * step] = gray;
    if (stored.Empty()) stored.lo = x;
    stored.hi = x;
  }
  return stored;
}

}  // namespace

int CBmpProcessing::CoverBMP2OutputFormat(const uint8_t* src, uint32_t srcSize, uint8_t** out,
                                          uint32_t* outSize, tagBITMAPINFOHEADER* hdr,
                                          tagRECT* rect, int orientation, int, int,
                                          COLORLEVELSITEM, bool, int brightness, int contrast,
                                          int columnLimit, short skipWhite) {
  if (src == nullptr || out == nullptr || outSize == nullptr || hdr == nullptr || rect == nullptr)
    return 0;
  const uint32_t bits = hdr->biBitCount;
  if ((bits != 8 && bits != 24) || hdr->biWidth < 0 || hdr->biHeight < 0) return 0;
  const uint32_t width = static_cast<uint32_t>(hdr->biWidth);
  const uint32_t height = static_cast<uint32_t>(hdr->biHeight);
  const uint32_t bpp = bits / 8;
  const uint32_t srcStride = BitmapStride(width, bits);
  // Only whole rows that the buffer really holds are read; a page stored with
  // another geometry than its header claims must not lead us past its end.
  const uint32_t rowsHeld = srcStride == 0 ? height : std::min(height, srcSize / srcStride);

  const TurnMap map = MakeTurnMap(orientation, width, height);
  const uint32_t cmax = std::min(map.cols, static_cast<uint32_t>(columnLimit));
  const uint32_t planeStride = BitmapStride(cmax, 8);
  const auto planeBytes = ImageBytes(cmax, map.rows, 8);
  if (!planeBytes) return 0;
  MallocBytes plane(static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(*planeBytes, 1))));
  if (!plane) return 0;
  std::memset(plane.get(), 255, *planeBytes);

  const ToneLut lut = MakeToneLut(m_LevelTable[0], m_LightTable, brightness != 0 || contrast != 0);
  const int64_t step = map.ColumnStep(planeStride, 1);
  Range cols, rows;
  for (uint32_t y = 0; y < rowsHeld; ++y) {
    const uint8_t* row = src + static_cast<size_t>(y) * srcStride;
    int64_t from, to;
    StoredColumns(map, y, width, cmax, from, to);
    const int64_t start = map.RowStart(y, planeStride, 1);
    const Range stored =
        bpp == 1 ? ConvertSpan<1>(row, from, to, plane.get(), start, step, lut, skipWhite != 0)
                 : ConvertSpan<3>(row, from, to, plane.get(), start, step, lut, skipWhite != 0);
    Range counted;
    if (skipWhite == 0) {
      if (width > 0) { counted.Add(0); counted.Add(width - 1); }
    } else {
      counted = CountedColumns(row, bpp, width, from, to, stored);
    }
    if (!stored.Empty()) { cols.Add(map.Col(stored.lo, y)); cols.Add(map.Col(stored.hi, y)); }
    if (!counted.Empty()) { rows.Add(map.Row(counted.lo, y)); rows.Add(map.Row(counted.hi, y)); }
  }

  if (cols.Empty() || rows.Empty()) {
    *rect = {0, 0, 0, 0};
    hdr->biBitCount = 8;
    hdr->biWidth = 0;
    hdr->biHeight = 0;
    hdr->biSizeImage = 0;
    return 1;
  }

  // Whole bytes of columns, so that the packed graphic starts on a byte.
  const int64_t left = cols.lo / 8 * 8;
  const int64_t boxWidth = (cols.hi - left + 1 + 7) / 8 * 8;
  const int64_t top = rows.lo;
  const int64_t boxHeight = rows.hi - top + 1;
  const auto resultBytes = ImageBytes(static_cast<uint32_t>(boxWidth), static_cast<uint32_t>(boxHeight), 8);
  if (!resultBytes) return 0;
  const uint32_t resultStride = BitmapStride(static_cast<uint32_t>(boxWidth), 8);
  *rect = {static_cast<int32_t>(left), static_cast<int32_t>(top),
           static_cast<int32_t>(left + boxWidth - 1), static_cast<int32_t>(rows.hi)};
  hdr->biWidth = static_cast<int32_t>(boxWidth);
  hdr->biHeight = static_cast<int32_t>(boxHeight);
  hdr->biBitCount = 8;
  hdr->biSizeImage = *resultBytes;

  MallocBytes owned;
  uint8_t* result = *out;
  if (result == nullptr) {
    owned.reset(static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(*resultBytes, 1))));
    if (!owned) return 0;
    result = owned.get();
  } else if (*outSize < *resultBytes) {
    return 0;
  }
  // Box columns past the plane's right edge (the limit cut them) stay white.
  const size_t copied = std::min<size_t>(resultStride, planeStride - left);
  for (int64_t i = 0; i < boxHeight; ++i) {
    uint8_t* dst = result + static_cast<size_t>(i) * resultStride;
    std::memcpy(dst, plane.get() + static_cast<size_t>(top + i) * planeStride + left, copied);
    std::memset(dst + copied, 255, resultStride - copied);
  }
  if (owned) {
    *out = owned.release();
    *outSize = *resultBytes;
  }
  return 1;
}

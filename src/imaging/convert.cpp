// Conversion of an 8- or 24-bit page image into the oriented 8-bit gray plane
// the label is printed from, cut to its content.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "common/gray_levels.h"
#include "imaging/bmp_processing.h"
#include "imaging/gray_run.h"
#include "imaging/scale_common.h"
#include "imaging/turn_map.h"

using kyv_imaging::GrayRun24;
using kyv_imaging::GrayRun8;
using kyv_imaging::ImageBytes;
using kyv_imaging::MakeTurnMap;
using kyv_imaging::TurnMap;

namespace {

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

// Light and level table 0 folded into tables per byte, built once per page
// so that a pixel costs three look-ups and no branch. A pixel of three zeros
// bypasses Light, so it has its own value.
//
// For 24-bit pixels each channel's entry packs, for byte value v with toned
// value t: the channel's share of the gray sum (5, 16 or 11 times t) in bits
// 0-19, 1 in bit 20 when t is below near white, 1 in bit 24 when v itself
// is near white. The sum of a pixel's three entries then holds the gray sum,
// the count of toned channels below near white and the count of raw channels
// at near white, none overflowing into the next.
struct ToneLut {
  uint8_t gray8[256];   // final gray of an 8-bit pixel
  uint32_t share[3][256];
  uint8_t black;        // final gray of a 24-bit pixel of three zeros
};

constexpr uint32_t kDarkBit = 1u << 20;
constexpr uint32_t kRawWhiteBit = 1u << 24;

ToneLut MakeToneLut(const uint8_t* levels, const int16_t* light, bool useLight) {
  ToneLut t{};
  static const uint32_t kWeight[3] = {5, 16, 11};
  for (int c = 0; c < 256; ++c) {
    const uint8_t toned = levels[useLight ? static_cast<uint8_t>(light[c]) : c];
    for (int k = 0; k < 3; ++k)
      t.share[k][c] = kWeight[k] * toned | (toned < kNearWhite ? kDarkBit : 0) | (c >= kNearWhite ? kRawWhiteBit : 0);
    const uint8_t t8 = c == 0 ? levels[0] : toned;
    t.gray8[c] = c >= kNearWhite || t8 >= kNearWhite ? 255 : t8;
  }
  t.black = levels[0] < kNearWhite ? levels[0] : 255;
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

// Pixels tested together for paper white: a block of them, the bulk of a
// label, is passed over with one minimum that the compiler vectorises.
constexpr int64_t kWhiteBlock = 16;

template <uint32_t kBytes>
bool BlockNearWhite(const uint8_t* p) {
  uint8_t m = 255;
  for (uint32_t i = 0; i < kWhiteBlock * kBytes; ++i) m = std::min(m, p[i]);
  return m >= kNearWhite;
}

// Gray of a pixel, and whether it is not near white. kPlain: the tone
// tables are the identity, so that a pixel that is not near white has a
// channel below it and is dark, and three zeros give gray 0 by the sum.
template <uint32_t kBytes, bool kPlain>
uint8_t PixelGray(const uint8_t* p, const ToneLut& lut, bool& ink) {
  if (kBytes == 1) {
    ink = p[0] < kNearWhite;
    return lut.gray8[p[0]];
  }
  if (kPlain) {
    const uint32_t b0 = p[0], b1 = p[1], b2 = p[2];
    const bool nearWhite = (b0 >= kNearWhite) & (b1 >= kNearWhite) & (b2 >= kNearWhite);
    ink = !nearWhite;
    return static_cast<uint8_t>(scale::Gray(p[0], p[1], p[2]) | ((0u - nearWhite) & 255u));
  }
  const uint32_t sum = lut.share[0][p[0]] + lut.share[1][p[1]] + lut.share[2][p[2]];
  const bool nearWhite = sum >> 24 == 3;
  const bool dark = (sum & (3 * kDarkBit)) != 0;
  ink = !nearWhite;
  // Selections by mask: a compiler turns the equivalent conditionals into
  // branches that ink and paper make unpredictable.
  const uint32_t paper = 0u - static_cast<uint32_t>(nearWhite || !dark);
  const uint32_t black = 0u - static_cast<uint32_t>((p[0] | p[1] | p[2]) == 0);
  const uint32_t gray = ((sum & (kDarkBit - 1)) >> 5) | (paper & 255u);
  return static_cast<uint8_t>((gray & ~black) | (lut.black & black));
}

// Converts source columns [from, to) of one row into the plane, source column
// x going to byte start + x * step; returns the extremes of the columns stored
// (with skip-white off, the whole span). The plane arrives white and every
// target byte belongs to one source pixel, so writing paper white for a
// skipped pixel changes nothing.
// Offsets stay integers until a pixel is written: the target of column 0 may
// lie outside the plane when the column limit cuts that column.
template <uint32_t kBytes, bool kPlain>
Range ConvertSpan(const uint8_t* row, int64_t from, int64_t to, uint8_t* plane, int64_t start,
                  int64_t step, const ToneLut& lut, bool skipWhite) {
  static_assert(kWhiteBlock <= 32, "one bit per pixel of a block");
  Range stored;
  if (!skipWhite && from < to) {
    stored.Add(from);
    stored.Add(to - 1);
  }
  int64_t lo = INT64_MAX, hi = -1;
  for (int64_t x = from; x < to;) {
    if (to - x >= kWhiteBlock && BlockNearWhite<kBytes>(row + x * kBytes)) {
      x += kWhiteBlock;
      continue;
    }
    const int n = static_cast<int>(std::min(to - x, kWhiteBlock));
    uint32_t ink = 0;  // bit i: pixel x + i is not near white
    for (int i = 0; i < n; ++i) {
      bool isInk;
      plane[start + (x + i) * step] = PixelGray<kBytes, kPlain>(row + (x + i) * kBytes, lut, isInk);
      ink |= static_cast<uint32_t>(isInk) << i;
    }
    if (ink != 0) {
      lo = std::min<int64_t>(lo, x + __builtin_ctz(ink));
      hi = x + 31 - __builtin_clz(ink);
    }
    x += n;
  }
  if (skipWhite && hi >= 0) {
    stored.Add(lo);
    stored.Add(hi);
  }
  return stored;
}

// First and last column in [from, to) that is not near white, or -1, passing
// over whole blocks of paper at a time.
template <uint32_t kBytes>
int64_t FirstInk(const uint8_t* row, int64_t from, int64_t to) {
  int64_t x = from;
  while (to - x >= kWhiteBlock && BlockNearWhite<kBytes>(row + x * kBytes)) x += kWhiteBlock;
  return FirstContent(row, kBytes, x, to);
}
template <uint32_t kBytes>
int64_t LastInk(const uint8_t* row, int64_t from, int64_t to) {
  int64_t x = to;
  while (x - from >= kWhiteBlock && BlockNearWhite<kBytes>(row + (x - kWhiteBlock) * kBytes)) x -= kWhiteBlock;
  return LastContent(row, kBytes, from, x);
}

// Gray of `n` pixels from `row`, stored forward or, for a half turn,
// backward from out[n - 1]. A pixel near white is paper whatever the tables
// say, as in the plane the conversion fills.
template <uint32_t kBytes, bool kPlain>
void GrayRun(const uint8_t* row, uint32_t n, const ToneLut& lut, bool backward, uint8_t* out) {
  if (kPlain) return kBytes == 1 ? GrayRun8(row, n, backward, out) : GrayRun24(row, n, backward, out);
  bool ink;
  for (uint32_t i = 0; i < n; ++i) out[backward ? n - 1 - i : i] = PixelGray<kBytes, false>(row + i * kBytes, lut, ink);
}

// The content box for the orientations that keep rows as rows (none and the
// half turn), from the paper tests alone: a pixel is ink exactly when it is
// not near white, whatever the tables. Its pixels are then converted
// straight into the result (FillBoxRowsKept), without a plane of the whole
// page; box, bytes and geometry are those of the plane-filling conversion.
template <uint32_t kBytes>
void ContentBoxRowsKept(const uint8_t* src, uint32_t srcStride, uint32_t width, uint32_t rowsHeld,
                        const TurnMap& map, uint32_t cmax, bool skipWhite, Range& cols, Range& rows) {
  for (uint32_t y = 0; y < rowsHeld; ++y) {
    const uint8_t* row = src + static_cast<size_t>(y) * srcStride;
    int64_t from, to;
    StoredColumns(map, y, width, cmax, from, to);
    Range stored, counted;
    if (!skipWhite) {
      if (from < to) stored.Add(from), stored.Add(to - 1);
      if (width > 0) counted.Add(0), counted.Add(width - 1);
    } else {
      // The rows count every column; the columns only those the limit keeps.
      const int64_t first = FirstInk<kBytes>(row, 0, width);
      if (first < 0) continue;
      const int64_t last = LastInk<kBytes>(row, first, width);
      counted.Add(first);
      counted.Add(last);
      if (first >= from && last < to) {
        stored = counted;
      } else {
        const int64_t end = std::min<int64_t>(to, last + 1);
        const int64_t lo = FirstInk<kBytes>(row, std::max<int64_t>(from, first), end);
        if (lo >= 0) stored.Add(lo), stored.Add(LastInk<kBytes>(row, lo, end));
      }
    }
    if (!stored.Empty()) { cols.Add(map.Col(stored.lo, y)); cols.Add(map.Col(stored.hi, y)); }
    if (!counted.Empty()) { rows.Add(map.Row(counted.lo, y)); rows.Add(map.Row(counted.hi, y)); }
  }
}

// The pixels of the box of ContentBoxRowsKept: box row i of the result is target row
// top + i, its byte j target column left + j; target columns from cmax on,
// and rows the source does not hold, are paper.
// The result may lie over the source when rows keep their order and columns
// their direction: box row i is then written where source rows after it may
// lie, and each such row is set aside before it is overwritten. A row not
// set aside starts at or after its own result row, which the runs, reading
// ahead of what they write, convert in place.
template <uint32_t kBytes, bool kPlain>
void FillBoxRowsKept(const uint8_t* src, uint32_t srcStride, uint32_t rowsHeld, const TurnMap& map, uint32_t cmax,
                     const ToneLut& lut, int64_t left, int64_t top, int64_t boxHeight, uint32_t resultStride,
                     uint8_t* result, bool overSource) {
  const int64_t cEnd = std::min<int64_t>(left + resultStride, cmax);
  const uint32_t n = cEnd > left ? static_cast<uint32_t>(cEnd - left) : 0;
  const bool backward = map.colX < 0;
  // Source column of target column c, and the first source column of the run.
  const int64_t x0 = backward ? map.col0 - (cEnd - 1) : left;
  auto sourceRow = [&](int64_t i) -> const uint8_t* {
    const int64_t y = (top + i - map.row0) * map.rowY;  // rowY is 1 or -1
    return y >= 0 && y < rowsHeld && n > 0 ? src + static_cast<size_t>(y) * srcStride + x0 * kBytes : nullptr;
  };
  const size_t runBytes = size_t{n} * kBytes;
  std::deque<std::pair<int64_t, std::vector<uint8_t>>> aside;
  int64_t nextAside = 0;
  for (int64_t i = 0; i < boxHeight; ++i) {
    uint8_t* dst = result + static_cast<size_t>(i) * resultStride;
    // Every source row not yet set aside starts at or after dst.
    for (nextAside = std::max(nextAside, i + 1); overSource && nextAside < boxHeight; ++nextAside) {
      const uint8_t* from = sourceRow(nextAside);
      if (from == nullptr || from >= dst + resultStride) break;
      aside.emplace_back(nextAside, std::vector<uint8_t>(from, from + runBytes));
    }
    const uint8_t* from = sourceRow(i);
    if (!aside.empty() && aside.front().first == i) from = aside.front().second.data();
    uint32_t done = 0;
    if (from != nullptr) {
      GrayRun<kBytes, kPlain>(from, n, lut, backward, dst);
      done = n;
    }
    std::memset(dst + done, 255, resultStride - done);
    if (!aside.empty() && aside.front().first == i) aside.pop_front();
  }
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

  const bool useLight = brightness != 0 || contrast != 0;
  const ToneLut lut = MakeToneLut(m_LevelTable[0], m_LightTable, useLight);
  bool plain = !useLight;
  for (int v = 0; v < 256 && plain; ++v) plain = m_LevelTable[0][v] == v;
  Range cols, rows;
  // A quarter turn makes target rows of source columns: the pixels go into a
  // plane of the whole turned page, and the box is cut from it.
  MallocBytes plane;
  if (map.Transposed()) {
    plane.reset(static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(*planeBytes, 1))));
    if (!plane) return 0;
    std::memset(plane.get(), 255, *planeBytes);
    const int64_t step = map.ColumnStep(planeStride, 1);
    for (uint32_t y = 0; y < rowsHeld; ++y) {
      const uint8_t* row = src + static_cast<size_t>(y) * srcStride;
      int64_t from, to;
      StoredColumns(map, y, width, cmax, from, to);
      const int64_t start = map.RowStart(y, planeStride, 1);
      const Range stored =
          bpp == 1 ? ConvertSpan<1, false>(row, from, to, plane.get(), start, step, lut, skipWhite != 0)
          : plain  ? ConvertSpan<3, true>(row, from, to, plane.get(), start, step, lut, skipWhite != 0)
                   : ConvertSpan<3, false>(row, from, to, plane.get(), start, step, lut, skipWhite != 0);
      Range counted;
      if (skipWhite == 0) {
        if (width > 0) { counted.Add(0); counted.Add(width - 1); }
      } else {
        counted = CountedColumns(row, bpp, width, from, to, stored);
      }
      if (!stored.Empty()) { cols.Add(map.Col(stored.lo, y)); cols.Add(map.Col(stored.hi, y)); }
      if (!counted.Empty()) { rows.Add(map.Row(counted.lo, y)); rows.Add(map.Row(counted.hi, y)); }
    }
  } else if (bpp == 1) {
    ContentBoxRowsKept<1>(src, srcStride, width, rowsHeld, map, cmax, skipWhite != 0, cols, rows);
  } else {
    ContentBoxRowsKept<3>(src, srcStride, width, rowsHeld, map, cmax, skipWhite != 0, cols, rows);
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
  const auto at = [](const uint8_t* p) { return reinterpret_cast<uintptr_t>(p); };
  const bool overSource = at(result) < at(src) + srcSize && at(src) < at(result) + *resultBytes;
  // Over its own source only rows in order, columns forward; the caller
  // gives a buffer of its own instead.
  if (overSource && !plane && (map.colX < 0 || map.rowY < 0)) return 0;
  if (plane) {
    // Box columns past the plane's right edge (the limit cut them) stay white.
    const size_t copied = std::min<size_t>(resultStride, planeStride - left);
    for (int64_t i = 0; i < boxHeight; ++i) {
      uint8_t* dst = result + static_cast<size_t>(i) * resultStride;
      std::memcpy(dst, plane.get() + static_cast<size_t>(top + i) * planeStride + left, copied);
      std::memset(dst + copied, 255, resultStride - copied);
    }
  } else {
    const auto fill = bpp == 1 ? (plain ? FillBoxRowsKept<1, true> : FillBoxRowsKept<1, false>)
                               : (plain ? FillBoxRowsKept<3, true> : FillBoxRowsKept<3, false>);
    fill(src, srcStride, rowsHeld, map, cmax, lut, left, top, boxHeight, resultStride, result, overSource);
  }
  if (owned) {
    *out = owned.release();
    *outSize = *resultBytes;
  }
  return 1;
}

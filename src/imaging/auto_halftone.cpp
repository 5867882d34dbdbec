// Automatic halftoning: black-and-white content (text, codes, rules and their
// anti-aliased rims) is thresholded exactly as the fixed threshold does it,
// and only regions that hold real gray are screened.
//
// The decision is made per tile, not per pixel: a tile is gray when enough of
// its pixels are toned and flat (their neighbours share their level), which
// anti-aliasing never produces, since a rim pixel always sits next to ink or
// paper. Inside a gray tile the rims of dark content are still thresholded,
// so text set on a tint stays sharp and no tile boundary frays a glyph.
//
// The screen is a clustered dot on a 45-degree lattice, two dots per 8 x 8
// cell (about 36 lines per inch at 203 dpi): a thermal head prints a grown
// cluster more faithfully than scattered single dots, and a flat tint becomes
// rows that repeat every two bytes and every sixteen rows, which deflate
// folds away. The eight dots of a 16 x 16 screen grow in turn, which gives
// 256 levels of tone where one dot alone has 32.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "common/gray_levels.h"
#include "imaging/bmp_processing.h"
#include "imaging/threshold_run.h"

namespace {

constexpr uint32_t kTile = 16;
// The screen's repeat, one tile: a tile's row takes one row of thresholds.
constexpr int kScreen = static_cast<int>(kTile);

// Levels at or beyond these are paper and ink: no screen dot is spent on a
// faint haze, nor a pinhole on near-black.
constexpr int kInkMax = 4;
constexpr int kPaperMin = kNearWhite;
// Fixed threshold of the black-and-white content (method 1's).
constexpr int kThreshold = 128;

// A pixel is flat when no neighbour across or along its row differs by more.
constexpr int kFlatSpread = 24;
// Flat toned pixels that make a tile gray on their own, and the fewer that
// do so beside a gray tile (so a tint's border tiles follow the tint).
constexpr int kGrayTile = 6;
constexpr int kGrayBorderTile = 1;
// A tile this toned is gray however grainy: ink and paper content, rims
// and all, never comes near it.
constexpr int kTonedTile = kTile * kTile * 3 / 4;

// A rim pixel lies between ink and paper with a margin to both, or is a thin
// line that both neighbours on one axis outshine (outdarken) and that the
// threshold prints dark (light). A photograph's grain makes such spikes too;
// the second condition keeps the threshold from bleaching or blackening it.
constexpr int kRimSpan = 96;
constexpr int kRimMargin = 12;
constexpr int kLineStep = 48;

// Dark threshold per screen position: a pixel is dark when its level is
// below it. The screen is four cells of two dots each; the eight dots take
// their next pixel in turn, so a flat level v darkens round(256 * (255 - v)
// / 255) of the 256 positions: 256 steps of tone from one dot's size.
struct DotScreen {
  std::array<uint8_t, kScreen * kScreen> dark{};

  DotScreen() {
    // Doubled coordinates: pixel centres are odd, each 8 x 8 cell has its
    // dot centres at (7, 7) and (15, 15) of its own span, and the screen
    // repeats every 32. The listed order spreads each level's added pixels
    // over the screen.
    struct Centre {
      int x, y;
    };
    constexpr int kDots = 8, kSpan = 2 * kScreen;
    const Centre centres[kDots] = {{7, 7},   {23, 23}, {23, 7},  {7, 23},
                                   {15, 15}, {31, 31}, {31, 15}, {15, 31}};
    struct Pos {
      int d2, index;
    };
    std::array<std::vector<Pos>, kDots> dots;
    for (int y = 0; y < kScreen; ++y)
      for (int x = 0; x < kScreen; ++x) {
        int best = 1 << 30, bestDot = 0;
        for (int dot = 0; dot < kDots; ++dot)
          for (int oy = -kSpan; oy <= kSpan; oy += kSpan)
            for (int ox = -kSpan; ox <= kSpan; ox += kSpan) {
              const int dx = 2 * x + 1 - (centres[dot].x + ox), dy = 2 * y + 1 - (centres[dot].y + oy);
              const int d2 = dx * dx + dy * dy;
              if (d2 < best) best = d2, bestDot = dot;
            }
        dots[static_cast<size_t>(bestDot)].push_back({best, y * kScreen + x});
      }
    for (auto& d : dots)
      std::stable_sort(d.begin(), d.end(), [](const Pos& a, const Pos& b) { return a.d2 < b.d2; });
    std::vector<int> order;
    size_t largest = 0;
    for (const auto& d : dots) largest = std::max(largest, d.size());
    for (size_t i = 0; i < largest; ++i)
      for (const auto& d : dots)
        if (i < d.size()) order.push_back(d[i].index);
    const int n = static_cast<int>(order.size());
    for (int rank = 0; rank < n; ++rank) {
      // Dark when n * (255 - v) / 255 > rank + 1/2, i.e. when v is below the
      // first level that fails it.
      int t = 0;
      while (t < 256 && 2 * n * (255 - t) > 255 * (2 * rank + 1)) ++t;
      dark[static_cast<size_t>(order[static_cast<size_t>(rank)])] = static_cast<uint8_t>(t);
    }
  }
};

const DotScreen& Screen() {
  static const DotScreen screen;
  return screen;
}

// A row and its neighbours, clamped to the image: mid[-1] and mid[width]
// repeat the row's end pixels, so the per-pixel loops need no bounds tests;
// a whole vector read from any column of mid stays inside its buffer.
class RowWindow {
 public:
  RowWindow(const uint8_t* px, uint32_t width, uint32_t rows, uint32_t stride)
      : px_(px), width_(width), rows_(rows), stride_(stride), padded_(static_cast<size_t>(width) + 2 + kTile) {}

  void Load(uint32_t y) {
    const uint8_t* row = Row(y);
    std::copy(row, row + width_, padded_.begin() + 1);
    padded_.front() = row[0];
    padded_[width_ + 1] = row[width_ - 1];
    up = Row(y > 0 ? y - 1 : y);
    down = Row(y + 1 < rows_ ? y + 1 : y);
    mid = padded_.data() + 1;
  }
  const uint8_t* Row(uint32_t y) const { return px_ + static_cast<size_t>(y) * stride_; }

  // For the pass that writes its rows over the image, top to bottom: the row
  // above is the copy taken when it was loaded or kept (KeepAbove), before
  // its own output replaced it; the row below is not written yet.
  void LoadOver(uint32_t y) {
    std::swap(padded_, above_);
    Load(y);
    up = y > 0 ? above_.data() + 1 : mid;
    if (y + 1 >= rows_) down = mid;
  }
  // Row y is about to be written without being loaded: the next LoadOver
  // takes its copy for the row above.
  void KeepAbove(uint32_t y) {
    const uint8_t* row = Row(y);
    std::copy(row, row + width_, padded_.begin() + 1);
  }

  const uint8_t* up = nullptr;
  const uint8_t* mid = nullptr;
  const uint8_t* down = nullptr;

 private:
  const uint8_t* px_;
  uint32_t width_, rows_, stride_;
  std::vector<uint8_t> padded_, above_ = padded_;
};

inline bool IsTonedByte(uint8_t v) { return static_cast<uint8_t>(v - (kInkMax + 1)) < kPaperMin - (kInkMax + 1); }

// One addend of 0 or 1 per byte, summed in an int. Summed in a byte over a
// fixed 16 bytes, GCC 12's -O3 vectoriser added the comparison masks (-1 for
// a toned byte) instead of ones, and Release builds took other tiles for gray
// than every other build did.
inline int TonedCount(const uint8_t* p, uint32_t n) {
  int t = 0;
  for (uint32_t i = 0; i < n; ++i) t += IsTonedByte(p[i]) ? 1 : 0;
  return t;
}

// Flat when no neighbour differs by more than kFlatSpread; on bytes, so that
// whole tiles go through vector instructions.
inline uint8_t FlatTonedByte(uint8_t v, uint8_t left, uint8_t right, uint8_t up, uint8_t down) {
  auto near = [v](uint8_t n) { return static_cast<uint8_t>(std::max(v, n) - std::min(v, n)) <= kFlatSpread; };
  return static_cast<uint8_t>(IsTonedByte(v) & near(left) & near(right) & near(up) & near(down));
}

inline bool IsRimOnAxis(int a, int v, int b) {
  const int lo = std::min(a, b), hi = std::max(a, b);
  const bool between = (hi - lo >= kRimSpan) & (v >= lo + kRimMargin) & (v <= hi - kRimMargin);
  const bool line = ((v + kLineStep <= lo) & (v <= kThreshold)) | ((v >= hi + kLineStep) & (v > kThreshold));
  return between | line;
}

#ifdef __SSE2__
// Whole tiles in 16-byte registers: the same byte rules as the scalar forms
// above, written with unsigned byte minima and maxima (a <= b exactly when
// min(a, b) == a) and saturating steps that cannot saturate where their
// result matters. Every test is an exact integer test.
namespace tile {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Splat(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
// All ones in the bytes where a <= b (unsigned).
inline __m128i AtMost(__m128i a, __m128i b) { return _mm_cmpeq_epi8(_mm_min_epu8(a, b), a); }
inline __m128i Toned(__m128i v) {
  const __m128i t = _mm_sub_epi8(v, Splat(kInkMax + 1));
  return AtMost(t, Splat(kPaperMin - (kInkMax + 1) - 1));
}
// The sum of the 16 bytes (each counts up to the band's 16 rows).
inline int SumBytes(__m128i bytes) {
  const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
  return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}
// The toned pixels near all four neighbours: the farthest above and the
// farthest below are near.
inline __m128i FlatAmong(__m128i toned, __m128i v, __m128i left, __m128i right, __m128i up, __m128i down) {
  const __m128i most = _mm_max_epu8(_mm_max_epu8(left, right), _mm_max_epu8(up, down));
  const __m128i least = _mm_min_epu8(_mm_min_epu8(left, right), _mm_min_epu8(up, down));
  const __m128i spread = _mm_max_epu8(_mm_subs_epu8(most, v), _mm_subs_epu8(v, least));
  return _mm_and_si128(toned, AtMost(spread, Splat(kFlatSpread)));
}

// IsRimOnAxis on 16 pixels. Between needs hi - lo >= kRimSpan, so lo + the
// margin stays below 256 where it counts; the line tests are taken only on
// their own side of the threshold, where v + kLineStep and v - kLineStep
// stay within a byte.
inline __m128i RimOnAxis(__m128i a, __m128i v, __m128i b) {
  const __m128i lo = _mm_min_epu8(a, b), hi = _mm_max_epu8(a, b);
  const __m128i wide = AtMost(Splat(kRimSpan), _mm_subs_epu8(hi, lo));
  const __m128i between = _mm_and_si128(_mm_and_si128(wide, AtMost(_mm_adds_epu8(lo, Splat(kRimMargin)), v)),
                                        AtMost(v, _mm_subs_epu8(hi, Splat(kRimMargin))));
  const __m128i low = AtMost(v, Splat(kThreshold));
  const __m128i below = _mm_and_si128(AtMost(_mm_adds_epu8(v, Splat(kLineStep)), lo), low);
  const __m128i above = _mm_andnot_si128(low, AtMost(hi, _mm_subs_epu8(v, Splat(kLineStep))));
  return _mm_or_si128(between, _mm_or_si128(below, above));
}

}  // namespace tile
#endif

#ifdef __SSE2__
// The flat toned pixels of the 16 columns from x0 of the loaded row, as a
// mask of all ones.
inline __m128i FlatTonedMask(const RowWindow& w, uint32_t x0) {
  const uint8_t* m = w.mid + x0;  // m[-1] is in the padding at x0 = 0
  const __m128i v = tile::Load(m);
  const __m128i toned = tile::Toned(v);
  // Most rows of a tile of text hold no toned pixel at all.
  if (_mm_movemask_epi8(toned) == 0) return toned;
  return tile::FlatAmong(toned, v, tile::Load(m - 1), tile::Load(m + 1), tile::Load(w.up + x0),
                         tile::Load(w.down + x0));
}
#endif

#ifdef __SSE2__
// The same for the last tile, n columns narrower than a vector: the rows
// above and below are copied into whole vectors, the lanes past the image
// cleared.
inline __m128i FlatTonedMaskTail(const RowWindow& w, uint32_t x0, uint32_t n) {
  alignas(16) uint8_t up[kTile] = {}, down[kTile] = {};
  std::copy_n(w.up + x0, n, up);
  std::copy_n(w.down + x0, n, down);
  const uint8_t* m = w.mid + x0;
  const __m128i v = tile::Load(m);
  const __m128i inside = _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                        tile::Splat(static_cast<int>(n)));
  const __m128i toned = _mm_and_si128(tile::Toned(v), inside);
  if (_mm_movemask_epi8(toned) == 0) return toned;
  return tile::FlatAmong(toned, v, tile::Load(m - 1), tile::Load(m + 1), tile::Load(up), tile::Load(down));
}
#endif

// Flat toned pixels of columns [x0, x1) of the loaded row, one at a time.
inline int FlatToned(const RowWindow& w, uint32_t x0, uint32_t x1) {
  const uint8_t* m = w.mid + x0;  // m[-1] is in the padding at x0 = 0
  const uint8_t* u = w.up + x0;
  const uint8_t* d = w.down + x0;
  int flat = 0;
  // Signed indexes: m[i - 1] reaches back into the padding.
  for (int i = 0; i < static_cast<int>(x1 - x0); ++i) flat += FlatTonedByte(m[i], m[i - 1], m[i + 1], u[i], d[i]);
  return flat;
}

// Which tiles are screened, row-major, one byte each; the image is only read.
std::vector<uint8_t> GrayTiles(RowWindow& w, uint32_t width, uint32_t rows, uint32_t cols, uint32_t tileRows) {
  const size_t n = static_cast<size_t>(cols) * tileRows;
  std::vector<int> flat(n);
  std::vector<int> toned(cols);
  std::vector<uint32_t> candidates;
  candidates.reserve(cols);
#ifdef __SSE2__
  struct TileCounts {
    __m128i bytes;
  };
  std::vector<TileCounts> bandCounts(cols);
#endif
  for (uint32_t ty = 0; ty < tileRows; ++ty) {
    const uint32_t y0 = ty * kTile, y1 = std::min(y0 + kTile, rows);
    // Most of a label is ink and paper only: count toned pixels first and
    // look at neighbours only in the tiles that have some.
    std::fill(toned.begin(), toned.end(), 0);
    uint32_t counted = 0;  // tiles counted whole, in registers
#ifdef __SSE2__
    // A byte per column and tile counts up to the band's 16 rows.
    counted = width / kTile;
    std::fill(bandCounts.begin(), bandCounts.end(), TileCounts{_mm_setzero_si128()});
    for (uint32_t y = y0; y < y1; ++y) {
      const uint8_t* row = w.Row(y);
      for (uint32_t tx = 0; tx < counted; ++tx)
        bandCounts[tx].bytes = _mm_sub_epi8(bandCounts[tx].bytes, tile::Toned(tile::Load(row + tx * kTile)));
    }
    for (uint32_t tx = 0; tx < counted; ++tx) toned[tx] = tile::SumBytes(bandCounts[tx].bytes);
#endif
    for (uint32_t y = y0; y < y1; ++y) {
      const uint8_t* row = w.Row(y);
      for (uint32_t tx = counted; tx < cols; ++tx) {
        const uint32_t x0 = tx * kTile, x1 = std::min(x0 + kTile, width);
        toned[tx] += TonedCount(row + x0, x1 - x0);
      }
    }
    if (std::all_of(toned.begin(), toned.end(), [](int t) { return t == 0; })) continue;
    int* bandFlat = &flat[static_cast<size_t>(ty) * cols];
    // The tiles whose flatness decides, the whole ones first.
    candidates.clear();
    for (uint32_t tx = 0; tx < cols; ++tx)
      if (toned[tx] && toned[tx] < kTonedTile) candidates.push_back(tx);
#ifdef __SSE2__
    // Counted in a byte per column over the band's rows, as the toned ones.
    const size_t whole = candidates.size();
    std::fill(bandCounts.begin(), bandCounts.begin() + static_cast<ptrdiff_t>(whole),
              TileCounts{_mm_setzero_si128()});
    for (uint32_t y = y0; y < y1; ++y) {
      w.Load(y);
      for (size_t k = 0; k < whole; ++k) {
        const uint32_t x0 = candidates[k] * kTile;
        const __m128i f = x0 + kTile <= width ? FlatTonedMask(w, x0) : FlatTonedMaskTail(w, x0, width - x0);
        bandCounts[k].bytes = _mm_sub_epi8(bandCounts[k].bytes, f);
      }
    }
    for (size_t k = 0; k < whole; ++k) {
      bandFlat[candidates[k]] += tile::SumBytes(bandCounts[k].bytes);
    }
#else
    for (uint32_t y = y0; y < y1; ++y) {
      w.Load(y);
      for (const uint32_t tx : candidates) bandFlat[tx] += FlatToned(w, tx * kTile, std::min(tx * kTile + kTile, width));
    }
#endif
    for (uint32_t tx = 0; tx < cols; ++tx)
      if (toned[tx] >= kTonedTile) bandFlat[tx] = kGrayTile;
  }
  std::vector<uint8_t> gray(n);
  for (size_t i = 0; i < n; ++i) gray[i] = flat[i] >= kGrayTile;
  std::vector<uint8_t> grown = gray;
  for (uint32_t ty = 0; ty < tileRows; ++ty)
    for (uint32_t tx = 0; tx < cols; ++tx) {
      const size_t i = static_cast<size_t>(ty) * cols + tx;
      if (gray[i] || flat[i] < kGrayBorderTile) continue;
      for (int dy = -1; dy <= 1 && !grown[i]; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int64_t nx = int64_t{tx} + dx, ny = int64_t{ty} + dy;
          if (nx < 0 || ny < 0 || nx >= cols || ny >= tileRows) continue;
          if (gray[static_cast<size_t>(ny) * cols + static_cast<size_t>(nx)]) {
            grown[i] = 1;
            break;
          }
        }
    }
  return grown;
}

// Columns [x0, x1) of a gray tile's row: ink and paper as they are, rims
// cut at the threshold, everything else screened. `cells` holds the screen
// row's thresholds for the 16 columns of a tile.
void ScreenSpan(const RowWindow& w, const uint8_t* cells, uint32_t x0, uint32_t x1, uint8_t light, uint8_t dark,
                uint8_t* out) {
  const uint8_t* m = w.mid + x0;
  const uint8_t* u = w.up + x0;
  const uint8_t* d = w.down + x0;
  uint8_t* o = out + x0;
  const int n = static_cast<int>(x1 - x0);
  auto pixel = [&](int i) {
    const int v = m[i];
    const bool rim = IsRimOnAxis(m[i - 1], v, m[i + 1]) | IsRimOnAxis(u[i], v, d[i]);
    const bool isDark = (v <= kInkMax) | (IsTonedByte(m[i]) & (rim ? v <= kThreshold : v < cells[i]));
    o[i] = isDark ? dark : light;
  };
  if (n == static_cast<int>(kTile)) {
#ifdef __SSE2__
    const __m128i v = tile::Load(m);
    const __m128i rim = _mm_or_si128(tile::RimOnAxis(tile::Load(m - 1), v, tile::Load(m + 1)),
                                     tile::RimOnAxis(tile::Load(u), v, tile::Load(d)));
    // Below the cell's threshold: not at or above it.
    const __m128i cell = tile::Load(cells);
    const __m128i belowCell = _mm_andnot_si128(tile::AtMost(cell, v), tile::Splat(-1));
    const __m128i cut = _mm_or_si128(_mm_and_si128(rim, tile::AtMost(v, tile::Splat(kThreshold))),
                                     _mm_andnot_si128(rim, belowCell));
    const __m128i isDark =
        _mm_or_si128(tile::AtMost(v, tile::Splat(kInkMax)), _mm_and_si128(tile::Toned(v), cut));
    // Dark and light are 0 and 255 in one order or the other.
    const __m128i out = dark == 0 ? _mm_andnot_si128(isDark, tile::Splat(-1)) : isDark;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), out);
#else
    for (int i = 0; i < static_cast<int>(kTile); ++i) pixel(i);
#endif
  } else {
    for (int i = 0; i < n; ++i) pixel(i);
  }
}

}  // namespace

int CBmpProcessing::AutoHalftone(const uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t width,
                                 uint32_t stride, bool invert) {
  if (!src || !dst || width > stride || width == 0 || rows == 0) return 1;
  const uint8_t light = invert ? 0 : 255, dark = invert ? 255 : 0;
  const uint32_t cols = (width + kTile - 1) / kTile, tileRows = (rows + kTile - 1) / kTile;
  RowWindow w(src, width, rows, stride);
  const std::vector<uint8_t> gray = GrayTiles(w, width, rows, cols, tileRows);
  const DotScreen& screen = Screen();
  const auto cutLevel = static_cast<uint8_t>(kThreshold + 1);  // light from here up

  // Each row is cut at the threshold, and the gray tiles screened over it.
  // dst may be src: a row is read (and kept while the row below needs it)
  // before its output replaces it.
  for (uint32_t ty = 0; ty < tileRows; ++ty) {
    const uint32_t y0 = ty * kTile, y1 = std::min(y0 + kTile, rows);
    const uint8_t* tiles = &gray[static_cast<size_t>(ty) * cols];
    if (std::none_of(tiles, tiles + cols, [](uint8_t t) { return t != 0; })) {
      w.KeepAbove(y1 - 1);
      for (uint32_t y = y0; y < y1; ++y)
        kyv_imaging::ThresholdRun(w.Row(y), width, cutLevel, light, dark, dst + static_cast<size_t>(y) * stride);
      continue;
    }
    for (uint32_t y = y0; y < y1; ++y) {
      uint8_t* out = dst + static_cast<size_t>(y) * stride;
      w.LoadOver(y);
      kyv_imaging::ThresholdRun(w.mid, width, cutLevel, light, dark, out);
      uint8_t cells[kTile];
      std::copy_n(&screen.dark[static_cast<size_t>(y % kScreen) * kScreen], kTile, cells);
      for (uint32_t tx = 0; tx < cols; ++tx) {
        if (!tiles[tx]) continue;
        const uint32_t x0 = tx * kTile;
        ScreenSpan(w, cells, x0, std::min(x0 + kTile, width), light, dark, out);
      }
    }
  }
  return 1;
}

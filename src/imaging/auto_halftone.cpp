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
// rows that repeat every byte and every eight rows, which deflate folds away.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/BmpProcessing.h"

namespace {

constexpr uint32_t kTile = 16;
constexpr int kCell = 8;

// Levels at or beyond these are paper and ink: no screen dot is spent on a
// faint haze, nor a pinhole on near-black.
constexpr int kInkMax = 4;
constexpr int kPaperMin = 250;
// Fixed threshold of the black-and-white content (method 1's).
constexpr int kThreshold = 128;

// A pixel is flat when no neighbour across or along its row differs by more.
constexpr int kFlatSpread = 24;
// Flat toned pixels that make a tile gray on their own, and the fewer that
// do so beside a gray tile (so a tint's border tiles follow the tint).
constexpr int kGrayTile = 6;
constexpr int kGrayBorderTile = 1;

// A rim pixel lies between ink and paper with a margin to both, or is a thin
// line that both neighbours on one axis outshine or outdarken.
constexpr int kRimSpan = 96;
constexpr int kRimMargin = 12;
constexpr int kLineStep = 48;

bool IsToned(int v) { return v > kInkMax && v < kPaperMin; }

// Dark threshold per cell position: a pixel is dark when its level is below
// it. Built so that a flat level v darkens round(64 * (255 - v) / 255) of the
// 64 positions, whichever cell the flat area covers.
struct DotScreen {
  std::array<uint8_t, kCell * kCell> dark{};

  DotScreen() {
    // Doubled coordinates: pixel centres are odd, the two dot centres of a
    // cell sit at (7, 7) and (15, 15), the lattice repeats every 16.
    struct Pos {
      int d2, dot, index;
    };
    std::array<std::vector<Pos>, 2> dots;
    for (int y = 0; y < kCell; ++y)
      for (int x = 0; x < kCell; ++x) {
        int best = 1 << 30, bestDot = 0;
        for (int dot = 0; dot < 2; ++dot) {
          const int c = dot == 0 ? 7 : 15;
          for (int oy = -16; oy <= 16; oy += 16)
            for (int ox = -16; ox <= 16; ox += 16) {
              const int dx = 2 * x + 1 - (c + ox), dy = 2 * y + 1 - (c + oy);
              const int d2 = dx * dx + dy * dy;
              if (d2 < best) best = d2, bestDot = dot;
            }
        }
        dots[bestDot].push_back({best, bestDot, y * kCell + x});
      }
    for (auto& d : dots)
      std::stable_sort(d.begin(), d.end(), [](const Pos& a, const Pos& b) { return a.d2 < b.d2; });
    // The two dots of a cell grow in turn, so every level darkens both alike.
    std::vector<int> order;
    for (size_t i = 0; i < std::max(dots[0].size(), dots[1].size()); ++i)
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

// Reads of the plane with neighbours clamped to the image.
struct Plane {
  const uint8_t* px;
  uint32_t width, rows, stride;

  const uint8_t* Row(uint32_t y) const { return px + static_cast<size_t>(y) * stride; }
  const uint8_t* Above(uint32_t y) const { return Row(y > 0 ? y - 1 : y); }
  const uint8_t* Below(uint32_t y) const { return Row(y + 1 < rows ? y + 1 : y); }
};

int Spread(int a, int b) { return a > b ? a - b : b - a; }

bool IsFlat(const Plane& p, uint32_t x, uint32_t y) {
  const uint8_t* row = p.Row(y);
  const int v = row[x];
  const int left = row[x > 0 ? x - 1 : x], right = row[x + 1 < p.width ? x + 1 : x];
  return Spread(v, left) <= kFlatSpread && Spread(v, right) <= kFlatSpread &&
         Spread(v, p.Above(y)[x]) <= kFlatSpread && Spread(v, p.Below(y)[x]) <= kFlatSpread;
}

bool IsRimOnAxis(int a, int v, int b) {
  const int lo = std::min(a, b), hi = std::max(a, b);
  if (hi - lo >= kRimSpan && v >= lo + kRimMargin && v <= hi - kRimMargin) return true;
  return (v + kLineStep <= lo) || (v >= hi + kLineStep);
}

bool IsRim(const Plane& p, uint32_t x, uint32_t y) {
  const uint8_t* row = p.Row(y);
  const int v = row[x];
  return IsRimOnAxis(row[x > 0 ? x - 1 : x], v, row[x + 1 < p.width ? x + 1 : x]) ||
         IsRimOnAxis(p.Above(y)[x], v, p.Below(y)[x]);
}

// Flat toned pixels of the tile at (tx, ty); 0 at once for a tile of ink and
// paper only, which is most of a label.
int FlatTonedCount(const Plane& p, uint32_t tx, uint32_t ty) {
  const uint32_t x0 = tx * kTile, x1 = std::min(x0 + kTile, p.width);
  const uint32_t y0 = ty * kTile, y1 = std::min(y0 + kTile, p.rows);
  int toned = 0;
  for (uint32_t y = y0; y < y1; ++y) {
    const uint8_t* row = p.Row(y);
    for (uint32_t x = x0; x < x1; ++x) toned += IsToned(row[x]);
  }
  if (toned == 0) return 0;
  int flat = 0;
  for (uint32_t y = y0; y < y1; ++y) {
    const uint8_t* row = p.Row(y);
    for (uint32_t x = x0; x < x1; ++x) flat += IsToned(row[x]) && IsFlat(p, x, y);
  }
  return flat;
}

// Which tiles are screened, row-major, one byte each.
std::vector<uint8_t> GrayTiles(const Plane& p, uint32_t cols, uint32_t rowsOfTiles) {
  const size_t n = static_cast<size_t>(cols) * rowsOfTiles;
  std::vector<int> flat(n);
  for (uint32_t ty = 0; ty < rowsOfTiles; ++ty)
    for (uint32_t tx = 0; tx < cols; ++tx) flat[static_cast<size_t>(ty) * cols + tx] = FlatTonedCount(p, tx, ty);
  std::vector<uint8_t> gray(n);
  for (size_t i = 0; i < n; ++i) gray[i] = flat[i] >= kGrayTile;
  std::vector<uint8_t> grown = gray;
  for (uint32_t ty = 0; ty < rowsOfTiles; ++ty)
    for (uint32_t tx = 0; tx < cols; ++tx) {
      const size_t i = static_cast<size_t>(ty) * cols + tx;
      if (gray[i] || flat[i] < kGrayBorderTile) continue;
      for (int dy = -1; dy <= 1 && !grown[i]; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int64_t nx = int64_t{tx} + dx, ny = int64_t{ty} + dy;
          if (nx < 0 || ny < 0 || nx >= cols || ny >= rowsOfTiles) continue;
          if (gray[static_cast<size_t>(ny) * cols + static_cast<size_t>(nx)]) {
            grown[i] = 1;
            break;
          }
        }
    }
  return grown;
}

}  // namespace

int CBmpProcessing::AutoHalftone(const uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t width,
                                 uint32_t stride, bool invert) {
  if (!src || !dst || width > stride || width == 0 || rows == 0) return 1;
  const uint8_t light = invert ? 0 : 255, dark = invert ? 255 : 0;
  const Plane p{src, width, rows, stride};
  const uint32_t cols = (width + kTile - 1) / kTile, tileRows = (rows + kTile - 1) / kTile;
  const std::vector<uint8_t> gray = GrayTiles(p, cols, tileRows);
  const DotScreen& screen = Screen();

  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* in = p.Row(y);
    uint8_t* out = dst + static_cast<size_t>(y) * stride;
    const uint8_t* cellRow = &screen.dark[static_cast<size_t>(y % kCell) * kCell];
    const uint8_t* tiles = &gray[static_cast<size_t>(y / kTile) * cols];
    for (uint32_t tx = 0; tx < cols; ++tx) {
      const uint32_t x0 = tx * kTile, x1 = std::min(x0 + kTile, width);
      if (!tiles[tx]) {
        for (uint32_t x = x0; x < x1; ++x) out[x] = in[x] > kThreshold ? light : dark;
        continue;
      }
      for (uint32_t x = x0; x < x1; ++x) {
        const int v = in[x];
        bool isDark;
        if (v <= kInkMax)
          isDark = true;
        else if (v >= kPaperMin)
          isDark = false;
        else if (IsRim(p, x, y))
          isDark = v <= kThreshold;
        else
          isDark = v < cellRow[x % kCell];
        out[x] = isDark ? dark : light;
      }
    }
  }
  return 1;
}

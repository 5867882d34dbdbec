// The last pixel steps of a page: long black runs broken into dashes, and the
// two-level plane packed into the one-bit graphic the printer stores.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/cpu_features.h"

#include "zpl/page_steps.h"

namespace kyv {
namespace render {
namespace {

// A graphic larger than this is not a label; refusing it keeps the byte
// count inside 32 bits and the allocation sane.
constexpr uint64_t kMaxGraphicBytes = uint64_t{1} << 30;

int32_t FloorToByte(int32_t column) { return column / 8 * 8; }

inline uint8_t Ink(uint8_t pixel) { return pixel != 255; }

#ifdef __SSE2__
// Ink bits of 16 pixels, bit i for pixel i.
inline uint32_t InkMask16(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-1)))) & 0xFFFFu;
}

// Bit order reversed within a byte: pixel i of eight is bit i of a mask and
// bit 7 - i of the graphic.
struct ReversedBytes {
  uint8_t table[256];
  ReversedBytes() {
    for (int v = 0; v < 256; ++v) {
      int r = 0;
      for (int b = 0; b < 8; ++b) r |= ((v >> b) & 1) << (7 - b);
      table[v] = static_cast<uint8_t>(r);
    }
  }
};
const ReversedBytes kReversed;
#endif

#if defined(__x86_64__) || defined(__i386__)
// Pixels [0, count / 16 * 16) into whole bytes from bytes[0], which nothing
// else writes: the pixels of each eight reversed by a byte shuffle, so that
// the ink mask is the graphic's bit order as it stands. Returns the pixels
// done.
__attribute__((target("ssse3"))) uint32_t PackBytesShuffled(const uint8_t* gray, uint32_t count, uint8_t* bytes) {
  const __m128i reverse = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  const __m128i white = _mm_set1_epi8(-1);
  uint32_t x = 0;
  for (; x + 16 <= count; x += 16, bytes += 2) {
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gray + x)), reverse);
    const uint32_t ink = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, white)));
    bytes[0] = static_cast<uint8_t>(ink);
    bytes[1] = static_cast<uint8_t>(ink >> 8);
  }
  return x;
}
#endif

// Sets bit (bit + x) of `bits` for every non-white pixel x < count of `gray`;
// whole bytes at a time once the bit position reaches a byte boundary.
void PackRow(const uint8_t* gray, uint32_t count, int64_t bit, uint8_t* bits) {
  uint32_t x = 0;
  for (; x < count && (bit & 7) != 0; ++x, ++bit) bits[bit >> 3] |= static_cast<uint8_t>(Ink(gray[x]) << (7 - (bit & 7)));
#if defined(__x86_64__) || defined(__i386__)
  if (kyv::HasByteShuffles()) {
    const uint32_t done = PackBytesShuffled(gray + x, count - x, bits + (bit >> 3));
    x += done;
    bit += done;
  }
#endif
#ifdef __SSE2__
  for (; x + 16 <= count; x += 16, bit += 16) {
    const uint32_t ink = InkMask16(gray + x);
    if (ink == 0) continue;  // paper: the graphic starts out clear
    bits[bit >> 3] |= kReversed.table[ink & 0xFF];
    bits[(bit >> 3) + 1] |= kReversed.table[ink >> 8];
  }
#endif
  for (; x + 8 <= count; x += 8, bit += 8) {
    const uint8_t* p = gray + x;
    bits[bit >> 3] |= static_cast<uint8_t>(Ink(p[0]) << 7 | Ink(p[1]) << 6 | Ink(p[2]) << 5 | Ink(p[3]) << 4 |
                                           Ink(p[4]) << 3 | Ink(p[5]) << 2 | Ink(p[6]) << 1 | Ink(p[7]));
  }
  for (; x < count; ++x, ++bit) bits[bit >> 3] |= static_cast<uint8_t>(Ink(gray[x]) << (7 - (bit & 7)));
}

// As PackRow, with pixel x going to bit (bit - x): the row reversed.
void PackRowReversed(const uint8_t* gray, uint32_t count, int64_t bit, uint8_t* bits) {
  uint32_t x = 0;
  for (; x < count && (bit & 7) != 7; ++x, --bit) bits[bit >> 3] |= static_cast<uint8_t>(Ink(gray[x]) << (7 - (bit & 7)));
#ifdef __SSE2__
  // Pixel i of eight lands at bit i counted from the byte's low end: the
  // mask's own order.
  for (; x + 16 <= count; x += 16, bit -= 16) {
    const uint32_t ink = InkMask16(gray + x);
    if (ink == 0) continue;
    bits[bit >> 3] |= static_cast<uint8_t>(ink & 0xFF);
    bits[(bit >> 3) - 1] |= static_cast<uint8_t>(ink >> 8);
  }
#endif
  for (; x + 8 <= count; x += 8, bit -= 8) {
    const uint8_t* p = gray + x;
    bits[bit >> 3] |= static_cast<uint8_t>(Ink(p[7]) << 7 | Ink(p[6]) << 6 | Ink(p[5]) << 5 | Ink(p[4]) << 4 |
                                           Ink(p[3]) << 3 | Ink(p[2]) << 2 | Ink(p[1]) << 1 | Ink(p[0]));
  }
  for (; x < count; ++x, --bit) bits[bit >> 3] |= static_cast<uint8_t>(Ink(gray[x]) << (7 - (bit & 7)));
}

}  // namespace

void DashLongRuns(CBmpProcessing& proc, uint8_t* plane, uint32_t width, uint32_t height, uint32_t stride,
                  const DashRule& rule) {
  if (!plane || rule.dpi <= 0 || stride < width) return;
  // A period of zero or beyond 16 bits has no dashes to draw.
  const int period = rule.black + rule.white;
  if (period <= 0 || period > INT16_MAX) return;

  uint32_t run = 0;  // black pixels seen, ending just before the current one
  auto close = [&](uint8_t* rowStart, uint32_t end) {
    if (run > 0) {
      const auto mm = static_cast<int16_t>(static_cast<int32_t>(run / static_cast<double>(rule.dpi) * 25.4 + 0.5));
      if (mm >= rule.minLengthMm) proc.ResetBlackLineData(rowStart + end - run, run, rule.black, rule.white, 8);
    }
    run = 0;
  };
  uint8_t* previous = nullptr;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = plane + static_cast<size_t>(y) * stride;
    // A run that reached the end of the previous row ends there; column 0
    // neither starts nor extends a run.
    if (previous) close(previous, width);
    for (uint32_t x = 1; x < width; ++x) {
      if (row[x] == 0)
        ++run;
      else
        close(row, x);
    }
    previous = row;
  }
}

namespace {

// Packs row y of the plane into `out`, which starts out clear.
struct RowPacker {
  const uint8_t* plane;
  uint32_t stride, cols;
  int64_t firstBit;
  bool mirror;

  void operator()(uint32_t y, uint8_t* out) const {
    const uint8_t* src = plane + static_cast<size_t>(y) * stride;
    if (mirror)
      PackRowReversed(src, cols, firstBit, out);
    else
      PackRow(src, cols, firstBit, out);
  }
};

// The graphic's shape (no bits yet; widthDots 0 for none, beyond the
// bound), how a plane row is packed into it, and how many rows the plane
// holds for it.
struct Packing {
  PackedGraphic g;
  RowPacker row{};
  uint32_t packedRows = 0;
};

Packing Plan(const uint8_t* plane, size_t planeSize, uint32_t width, uint32_t height, uint32_t stride,
             const tagRECT& box, int32_t mirrorWidth) {
  Packing p;
  PackedGraphic& g = p.g;
  const int32_t left = std::max(box.left, 0);
  const int32_t top = std::max(box.top, 0);
  const int32_t right = std::max(box.right, left);
  const bool mirror = mirrorWidth > 0;
  // Reflection c -> d - c with d = mirrorWidth - 1, at least `right` so
  // that no column of the box falls left of the label.
  const int64_t d = mirror ? std::max<int64_t>(int64_t{mirrorWidth} - 1, right) : 0;
  const int64_t first = mirror ? d - right : left;  // label column of the leftmost content pixel
  const int64_t last = mirror ? d - left : right;
  g.originX = FloorToByte(static_cast<int32_t>(first));
  g.widthDots = static_cast<int32_t>(last - g.originX + 1);
  const int64_t bytesPerRow = (last - g.originX + 8) / 8;
  const int64_t rows = int64_t{box.bottom} - top + 1;
  if (bytesPerRow <= 0 || rows <= 0 || static_cast<uint64_t>(bytesPerRow * rows) > kMaxGraphicBytes) {
    g.widthDots = 0;
    return p;
  }
  g.bytesPerRow = static_cast<uint32_t>(bytesPerRow);
  g.rows = static_cast<uint32_t>(rows);
  if (!plane || stride == 0) return p;
  // Only rows the plane holds, only columns the box covers. The box's
  // columns map into the graphic's row by construction: unmirrored to bits
  // [left - origin, right - origin], mirrored to [d - right - origin,
  // d - left - origin], both inside bytesPerRow x 8.
  const uint32_t heldRows = static_cast<uint32_t>(std::min<uint64_t>(height, planeSize / stride));
  p.packedRows = static_cast<uint32_t>(std::min<int64_t>(heldRows, rows));
  const uint32_t cols = static_cast<uint32_t>(std::min<int64_t>({width, stride, int64_t{right} - left + 1}));
  const int64_t firstBit = (mirror ? d - left : int64_t{left}) - g.originX;
  p.row = RowPacker{plane, stride, cols, firstBit, mirror};
  return p;
}

// The planned graphic in a block of its own, beside the plane.
PackedGraphic PackBeside(Packing& p) {
  PackedGraphic& g = p.g;
  if (g.widthDots == 0) return std::move(g);
  const size_t size = size_t{g.bytesPerRow} * g.rows;
  g.bits = GraphicBytes(CallocBytes(size), size);
  if (g.bits.empty()) {
    g.widthDots = 0;
    return std::move(g);
  }
  for (uint32_t y = 0; y < p.packedRows; ++y) p.row(y, g.bits.data() + static_cast<size_t>(y) * g.bytesPerRow);
  return std::move(g);
}

}  // namespace

PackedGraphic PackPlane(const uint8_t* plane, size_t planeSize, uint32_t width, uint32_t height, uint32_t stride,
                        const tagRECT& box, int32_t mirrorWidth) {
  Packing p = Plan(plane, planeSize, width, height, stride, box, mirrorWidth);
  return PackBeside(p);
}

PackedGraphic PackPlaneInPlace(MallocBytes& plane, size_t planeSize, uint32_t width, uint32_t height,
                               uint32_t stride, const tagRECT& box, int32_t mirrorWidth) {
  Packing p = Plan(plane.get(), planeSize, width, height, stride, box, mirrorWidth);
  PackedGraphic& g = p.g;
  const size_t size = size_t{g.bytesPerRow} * g.rows;
  // Row y of the graphic ends where row y of the plane would, or before:
  // it overwrites only rows already packed.
  if (g.widthDots == 0 || !plane || stride == 0 || g.bytesPerRow > stride || size > planeSize)
    return PackBeside(p);
  // Each row is packed aside, as its bytes may lie under the plane's row.
  std::vector<uint8_t> row(g.bytesPerRow);
  uint8_t* out = plane.get();
  for (uint32_t y = 0; y < p.packedRows; ++y) {
    std::fill(row.begin(), row.end(), 0);
    p.row(y, row.data());
    std::memcpy(out + static_cast<size_t>(y) * g.bytesPerRow, row.data(), row.size());
  }
  std::memset(out + size_t{p.packedRows} * g.bytesPerRow, 0, size_t{g.rows - p.packedRows} * g.bytesPerRow);
  // Cut to the graphic: the rest of the block goes back now. A cut that
  // fails leaves the block whole, and as good.
  unsigned char* block = plane.release();
  if (auto* cut = static_cast<unsigned char*>(std::realloc(block, size))) block = cut;
  g.bits = GraphicBytes(MallocBytes(block), size);
  return std::move(g);
}

std::vector<uint8_t> HexText(const GraphicBytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::vector<uint8_t> text(bytes.size() * 2);
  for (size_t k = 0; k < bytes.size(); ++k) {
    text[2 * k] = static_cast<uint8_t>(kDigits[bytes[k] >> 4]);
    text[2 * k + 1] = static_cast<uint8_t>(kDigits[bytes[k] & 15]);
  }
  return text;
}

}  // namespace render
}  // namespace kyv

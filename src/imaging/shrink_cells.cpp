#include "imaging/shrink_cells.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "common/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KYV_SHRINK_SHUFFLES 1
#endif

namespace kyv_imaging {

#ifdef KYV_SHRINK_SHUFFLES
namespace {

// The quotient of a cell's sum by its pixel count n is a multiply-high by
// ceil(2^16 / n): exact for every sum of n bytes while 255 n (n - 1) < 2^16.
constexpr uint32_t kMaxCellPixels = 16;
constexpr uint32_t kMaxCellColumns = 3;
// Cells per vector of 16-bit sums, and pixels per vector of bytes.
constexpr uint32_t kLanes = 8;
constexpr uint32_t kPixels = 16;
constexpr char kZero = static_cast<char>(0x80);  // a shuffle index that gives 0

// Where each group of eight cells of a row finds its columns: the group's
// sums are `widest` vectors loaded from column start[g] on, and term k of
// lane i (column k of the lane's cell, when the cell has it) is picked out
// of one of them by masks(g)[k * widest + vector].
class CellPlan {
 public:
  CellPlan(const uint32_t* cellStart, uint32_t dstWidth, uint32_t widest)
      : widest_(widest), groups_((dstWidth + kLanes - 1) / kLanes), start_(groups_),
        width_(static_cast<size_t>(groups_) * kLanes, 0),
        masks_(static_cast<size_t>(groups_) * widest * widest * 16, kZero), divisors_(kMaxCellPixels + 1) {
    for (uint32_t g = 0; g < groups_; ++g) {
      const uint32_t j0 = g * kLanes;
      start_[g] = cellStart[j0];
      char* m = &masks_[static_cast<size_t>(g) * widest * widest * 16];
      for (uint32_t i = 0; i < kLanes && j0 + i < dstWidth; ++i) {
        const uint32_t j = j0 + i;
        width_[j] = cellStart[j + 1] - cellStart[j];
        for (uint32_t k = 0; k < width_[j]; ++k) {
          const uint32_t column = cellStart[j] + k - start_[g];  // below 8 x widest
          char* lane = m + (k * widest + column / kLanes) * 16 + 2 * i;
          lane[0] = static_cast<char>(2 * (column % kLanes));
          lane[1] = static_cast<char>(2 * (column % kLanes) + 1);
        }
      }
    }
  }

  uint32_t Groups() const { return groups_; }
  uint32_t Start(uint32_t g) const { return start_[g]; }
  const __m128i* Masks(uint32_t g) const {
    return reinterpret_cast<const __m128i*>(&masks_[static_cast<size_t>(g) * widest_ * widest_ * 16]);
  }

  // Per group, the multipliers and the mask that passes the sum of a
  // one-pixel cell, for cells of `rows` rows; made at their first use.
  const std::vector<uint16_t>& Divisors(uint32_t rows) {
    std::vector<uint16_t>& d = divisors_[rows];
    if (d.empty()) {
      d.assign(static_cast<size_t>(groups_) * 2 * kLanes, 0);
      for (uint32_t g = 0; g < groups_; ++g)
        for (uint32_t i = 0; i < kLanes; ++i) {
          const uint32_t n = rows * width_[g * kLanes + i];
          uint16_t* at = &d[static_cast<size_t>(g) * 2 * kLanes + i];
          if (n == 1)
            at[kLanes] = 0xFFFF;
          else if (n > 1)
            at[0] = static_cast<uint16_t>((65536 + n - 1) / n);
        }
    }
    return d;
  }

 private:
  uint32_t widest_, groups_;
  std::vector<uint32_t> start_, width_;
  std::vector<char> masks_;
  std::vector<std::vector<uint16_t>> divisors_;
};

__attribute__((target("ssse3"))) inline __m128i Load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// The three channels of 16 pixels of 24 bits, each as 16 bytes.
__attribute__((target("ssse3"))) inline void Deinterleave(const uint8_t* p, __m128i ch[3]) {
  const __m128i a = Load(p), b = Load(p + 16), c = Load(p + 32);
  const __m128i m[3][3] = {
      {_mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
       _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1),
       _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13)},
      {_mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
       _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1),
       _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14)},
      {_mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
       _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1),
       _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15)}};
  for (int k = 0; k < 3; ++k)
    ch[k] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m[k][0]), _mm_shuffle_epi8(b, m[k][1])),
                         _mm_shuffle_epi8(c, m[k][2]));
}

// 16 bytes added into (or, for a cell's first row, stored as) 16 sums.
template <bool kFirst>
__attribute__((target("ssse3"))) inline void AddBytes(__m128i v, uint16_t* sums) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
  if (!kFirst) {
    lo = _mm_add_epi16(lo, Load(sums));
    hi = _mm_add_epi16(hi, Load(sums + kLanes));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + kLanes), hi);
}

// One source row into the column sums of its channels.
template <bool kFirst>
__attribute__((target("ssse3"))) void AddRow(const uint8_t* row, uint32_t width, uint32_t bytes, uint16_t* const* sums) {
  uint32_t x = 0;
  if (bytes == 3) {
    for (; x + kPixels <= width; x += kPixels) {
      __m128i ch[3];
      Deinterleave(row + 3 * static_cast<size_t>(x), ch);
      for (int c = 0; c < 3; ++c) AddBytes<kFirst>(ch[c], sums[c] + x);
    }
  } else {
    for (; x + kPixels <= width; x += kPixels) AddBytes<kFirst>(Load(row + x), sums[0] + x);
  }
  for (; x < width; ++x)
    for (uint32_t c = 0; c < bytes; ++c)
      sums[c][x] = static_cast<uint16_t>((kFirst ? 0 : sums[c][x]) + row[bytes * static_cast<size_t>(x) + c]);
}

// The averages of eight cells of one channel.
template <uint32_t kWidest>
__attribute__((target("ssse3"))) inline __m128i CellAverages(const uint16_t* sums, const __m128i* masks,
                                                             const uint16_t* divisor) {
  __m128i v[kWidest];
  for (uint32_t r = 0; r < kWidest; ++r) v[r] = Load(sums + r * kLanes);
  __m128i total = _mm_setzero_si128();
  for (uint32_t k = 0; k < kWidest; ++k) {
    __m128i term = _mm_shuffle_epi8(v[0], Load(masks + k * kWidest));
    for (uint32_t r = 1; r < kWidest; ++r)
      term = _mm_or_si128(term, _mm_shuffle_epi8(v[r], Load(masks + k * kWidest + r)));
    total = _mm_add_epi16(total, term);
  }
  const __m128i quotient = _mm_mulhi_epu16(total, Load(divisor));
  return _mm_add_epi16(quotient, _mm_and_si128(total, Load(divisor + kLanes)));
}

// The averages of every cell of one channel's row, one byte each.
template <uint32_t kWidest>
__attribute__((target("ssse3"))) void AverageRow(const uint16_t* sums, const CellPlan& plan,
                                                 const std::vector<uint16_t>& divisors, uint8_t* out) {
  const uint32_t groups = plan.Groups();
  for (uint32_t g = 0; g < groups; g += 2) {
    const __m128i lo = CellAverages<kWidest>(sums + plan.Start(g), plan.Masks(g), &divisors[g * 2 * kLanes]);
    const __m128i hi = g + 1 < groups ? CellAverages<kWidest>(sums + plan.Start(g + 1), plan.Masks(g + 1),
                                                              &divisors[(g + 1) * 2 * kLanes])
                                      : _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + g * kLanes), _mm_packus_epi16(lo, hi));
  }
}

// Three channel rows of n pixels into n pixels of 24 bits.
__attribute__((target("ssse3"))) void Interleave(const uint8_t* const* planes, uint32_t n, uint8_t* out) {
  // Byte b of output vector k is channel (16 k + b) % 3 of pixel (16 k + b) / 3.
  __m128i m[3][3];
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) {
      alignas(16) char bytes[16];
      for (int b = 0; b < 16; ++b) bytes[b] = (16 * k + b) % 3 == c ? static_cast<char>((16 * k + b) / 3) : kZero;
      m[k][c] = Load(bytes);
    }
  uint32_t j = 0;
  for (; j + kPixels <= n; j += kPixels) {
    const __m128i p0 = Load(planes[0] + j), p1 = Load(planes[1] + j), p2 = Load(planes[2] + j);
    for (int k = 0; k < 3; ++k)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * static_cast<size_t>(j) + 16 * k),
                       _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(p0, m[k][0]), _mm_shuffle_epi8(p1, m[k][1])),
                                    _mm_shuffle_epi8(p2, m[k][2])));
  }
  for (; j < n; ++j)
    for (int c = 0; c < 3; ++c) out[3 * static_cast<size_t>(j) + c] = planes[c][j];
}

template <uint32_t kWidest>
void Shrink(const ShrinkCellsJob& job, CellPlan& plan) {
  const uint32_t bytes = job.bytesPerPixel;
  // Loads of a group's vectors reach up to 8 x widest columns past its
  // start; the columns beyond the row are never picked.
  const size_t sumsLength = job.srcWidth + static_cast<size_t>(kLanes) * kMaxCellColumns;
  std::vector<uint16_t> sumPlanes(sumsLength * bytes, 0);
  uint16_t* sums[3] = {};
  const size_t averagesLength = (plan.Groups() + 1) / 2 * 2 * kLanes;
  std::vector<uint8_t> averagePlanes(averagesLength * bytes);
  uint8_t* averages[3] = {};
  for (uint32_t c = 0; c < bytes; ++c) {
    sums[c] = &sumPlanes[c * sumsLength];
    averages[c] = &averagePlanes[c * averagesLength];
  }
  bool toneIsIdentity = true;
  for (int v = 0; v < 256 && toneIsIdentity; ++v) toneIsIdentity = job.grayTone[v] == v;

  // The rows of a destination row as the general form takes them: it is
  // finished once its last source row has been added.
  uint32_t rowsIn = 0, d = 0;
  uint64_t r = 0;
  for (uint32_t y = 0; y < job.srcHeight && d < job.dstHeight; ++y) {
    r += job.dstHeight;
    const uint8_t* row = job.src + static_cast<size_t>(y) * job.srcStride;
    if (rowsIn == 0)
      AddRow<true>(row, job.srcWidth, bytes, sums);
    else
      AddRow<false>(row, job.srcWidth, bytes, sums);
    ++rowsIn;
    if (r < job.srcHeight) continue;
    r -= job.srcHeight;

    const std::vector<uint16_t>& divisors = plan.Divisors(rowsIn);
    for (uint32_t c = 0; c < bytes; ++c) AverageRow<kWidest>(sums[c], plan, divisors, averages[c]);
    uint8_t* out = job.dst + static_cast<size_t>(d) * job.dstStride;
    if (bytes == 3) {
      Interleave(averages, job.dstWidth, out);
    } else if (toneIsIdentity) {
      std::memcpy(out, averages[0], job.dstWidth);
    } else {
      for (uint32_t j = 0; j < job.dstWidth; ++j) out[j] = job.grayTone[averages[0][j]];
    }
    rowsIn = 0;
    ++d;
  }
}

}  // namespace
#endif

bool ShrinkCellsShuffled(const ShrinkCellsJob& job) {
#ifdef KYV_SHRINK_SHUFFLES
  if (!kyv::HasByteShuffles() || (job.bytesPerPixel != 1 && job.bytesPerPixel != 3)) return false;
  if (job.srcWidth == 0 || job.srcHeight == 0 || job.dstWidth == 0 || job.dstHeight == 0) return false;
  uint32_t widest = 0, narrowest = UINT32_MAX;
  for (uint32_t j = 0; j < job.dstWidth; ++j) {
    const uint32_t w = job.cellStart[j + 1] - job.cellStart[j];
    widest = std::max(widest, w);
    narrowest = std::min(narrowest, w);
  }
  // A cell gets at most this many rows: the rows left over from the cell
  // before it count against its share.
  const uint64_t mostRows = (uint64_t{job.srcHeight} + job.dstHeight - 1) / job.dstHeight;
  if (narrowest == 0 || widest > kMaxCellColumns || mostRows * widest > kMaxCellPixels) return false;
  CellPlan plan(job.cellStart, job.dstWidth, widest);
  if (widest == 1)
    Shrink<1>(job, plan);
  else if (widest == 2)
    Shrink<2>(job, plan);
  else
    Shrink<3>(job, plan);
  return true;
#else
  (void)job;
  return false;
#endif
}

}  // namespace kyv_imaging

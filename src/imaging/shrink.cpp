// Box-filter shrink with integer cell boundaries, and the tone pipeline that
// the shrink and the resample apply to every pixel they produce.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/gray_levels.h"
#include "imaging/bmp_processing.h"
#include "imaging/scale_common.h"
#include "imaging/shrink_cells.h"

void CBmpProcessing::ToneScaledColor(uint8_t& c0, uint8_t& c1, uint8_t& c2, const tagColorCFG& cfg) {
  if (scale::UsesLight(cfg)) Light(c2, c1, c0, 0, 0);
  if (scale::UsesLevels(cfg)) {
    c0 = m_LevelTable[0][c0];
    c1 = m_LevelTable[0][c1];
    c2 = m_LevelTable[0][c2];
    if (c0 >= kNearWhite && c1 >= kNearWhite && c2 >= kNearWhite) c0 = c1 = c2 = 255;
  }
}

void CBmpProcessing::BuildGrayToneTable(const tagColorCFG& cfg, uint8_t table[256]) {
  for (int v = 0; v < 256; ++v) {
    uint8_t c0 = static_cast<uint8_t>(v), c1 = c0, c2 = c0;
    ToneScaledColor(c0, c1, c2, cfg);
    table[v] = scale::Gray(c0, c1, c2);
  }
}

namespace {

struct ShrinkJob {
  uint32_t srcWidth, srcHeight, srcBytes, srcStride;
  const uint8_t* src;
  uint32_t dstWidth, dstHeight, dstBits, dstStride;
  uint8_t* dst;
  tagColorCFG cfg;
};

// Adds a source row into the column sums, or starts them with it.
void AddRow(const uint8_t* row, uint32_t* sums, size_t n, bool first) {
  if (first) {
    for (size_t i = 0; i < n; ++i) sums[i] = row[i];
  } else {
    for (size_t i = 0; i < n; ++i) sums[i] += row[i];
  }
}

// Quotient of a 32-bit sum by a cell's pixel count: a multiply by the
// rounded-up reciprocal 2^64 / n gives the exact quotient of every 32-bit
// dividend (the multiply-high division theorem). Cells along a row have at
// most two widths, so the reciprocals of the last two counts are kept.
class CountDivider {
 public:
  // Makes n the divisor of the next quotients.
  void Use(uint32_t n) {
    if (n == slot_[0].n) return;
    std::swap(slot_[0], slot_[1]);
    if (n == slot_[0].n) return;
    slot_[0] = {n, n > 1 ? UINT64_MAX / n + 1 : 0};
  }
  uint32_t operator()(uint32_t x) const {
#ifdef __SIZEOF_INT128__
    return slot_[0].n == 1 ? x : static_cast<uint32_t>((static_cast<unsigned __int128>(slot_[0].m) * x) >> 64);
#else
    return x / slot_[0].n;
#endif
  }

 private:
  struct Slot {
    uint32_t n;
    uint64_t m;
  };
  Slot slot_[2] = {{0, 0}, {0, 0}};
};

// Cells whose pixel count is at most this divide by a 32.32 reciprocal:
// floor(sum x ceil(2^32 / n) / 2^32) is the exact quotient of every sum of
// n bytes (sum <= 255 n) while 255 n^2 < 2^32.
constexpr uint32_t kMaxReciprocalCount = 4104;

// The averages of one destination row's cells from the column sums, for
// the two depths the renderer scales in without tones: 24-bit pixels kept
// at 24 bits, gray kept gray through its table. `reciprocal[w]` belongs to a
// cell w columns wide in this row. Everything the loop reads is a local or a
// restricted pointer, so that the stores into the row do not make the
// compiler read the job again for every pixel. a0..a2 carry the last cell's
// averages in and out: a cell without pixels repeats them.
// kWidest > 0: no cell is wider, and the sums run on by that many zero
// columns; every cell then adds that many columns, the ones beyond it masked
// out, so that cells of changing widths cost no mispredicted branch.
template <uint32_t kBytes, uint32_t kWidest>
void AverageRow(const uint32_t* __restrict sums, const uint32_t* __restrict cellStart, uint32_t dstWidth,
                const uint64_t* __restrict reciprocal, const uint8_t* __restrict grayTone, uint8_t* __restrict out,
                uint8_t& a0, uint8_t& a1, uint8_t& a2) {
  uint8_t v0 = a0, v1 = a1, v2 = a2;
  for (uint32_t j = 0; j < dstWidth; ++j) {
    const uint32_t x0 = cellStart[j], x1 = cellStart[j + 1];
    if (x1 != x0) {
      const uint64_t m = reciprocal[x1 - x0];
      if (kBytes == 1) {
        uint32_t sum0 = 0;
        if (kWidest > 0) {
          for (uint32_t k = 0; k < kWidest; ++k) sum0 += sums[x0 + k] & (0u - (x0 + k < x1));
        } else {
          for (uint32_t x = x0; x < x1; ++x) sum0 += sums[x];
        }
        v0 = v1 = v2 = static_cast<uint8_t>((sum0 * m) >> 32);
      } else {
        uint32_t sum0 = 0, sum1 = 0, sum2 = 0;
        if (kWidest > 0) {
          for (uint32_t k = 0; k < kWidest; ++k) {
            const uint32_t keep = 0u - (x0 + k < x1);
            const uint32_t* s = sums + 3 * static_cast<size_t>(x0 + k);
            sum0 += s[0] & keep;
            sum1 += s[1] & keep;
            sum2 += s[2] & keep;
          }
        } else {
          for (uint32_t x = x0; x < x1; ++x) {
            sum0 += sums[3 * x];
            sum1 += sums[3 * x + 1];
            sum2 += sums[3 * x + 2];
          }
        }
        v0 = static_cast<uint8_t>((sum0 * m) >> 32);
        v1 = static_cast<uint8_t>((sum1 * m) >> 32);
        v2 = static_cast<uint8_t>((sum2 * m) >> 32);
      }
    }
    if (kBytes == 1) {
      out[j] = grayTone[v0];
    } else {
      out[3 * j] = v0;
      out[3 * j + 1] = v1;
      out[3 * j + 2] = v2;
    }
  }
  a0 = v0;
  a1 = v1;
  a2 = v2;
}

}  // namespace

// One pass over the source. A destination row is finished as soon as its
// last source row has been added, so one row of sums is all the state. The
// source rows of a destination row are first summed per byte column, in
// straight runs that vectorise; the columns of each cell, consecutive by
// construction, are summed only when the row is finished. Sums are the
// same integers as pixel by pixel, in 32 bits as ever.
template <typename Tone>
static void ShrinkOne(const ShrinkJob& job, const Tone& tone, const uint8_t* grayTone) {
  // Cell j covers source columns [cellStart[j], cellStart[j + 1]); a cell
  // may cover none when the image grows.
  std::vector<uint32_t> cellStart(static_cast<size_t>(job.dstWidth) + 1, job.srcWidth);
  {
    uint64_t k = 0;
    uint32_t c = 0;
    cellStart[0] = 0;
    for (uint32_t x = 0; x < job.srcWidth; ++x) {
      k += job.dstWidth;
      if (k > job.srcWidth) {
        if (c + 1 < job.dstWidth) cellStart[++c] = x + 1;
        k -= job.srcWidth;
      }
    }
    for (uint32_t j = c + 1; j <= job.dstWidth; ++j) cellStart[j] = job.srcWidth;
  }
  const bool toned = scale::Toned(job.cfg);
  const bool gray = job.srcBytes == 1 && job.dstBits == 8;
  const bool colour = job.srcBytes == 3 && job.dstBits == 24 && !toned;
  if ((gray || colour) &&
      kyv_imaging::ShrinkCellsShuffled({job.src, job.srcWidth, job.srcHeight, job.srcStride, job.srcBytes,
                                        cellStart.data(), job.dst, job.dstWidth, job.dstHeight, job.dstStride,
                                        grayTone}))
    return;
  uint32_t widest = 0;
  for (uint32_t j = 0; j < job.dstWidth; ++j) widest = std::max(widest, cellStart[j + 1] - cellStart[j]);
  std::vector<uint64_t> reciprocal(static_cast<size_t>(widest) + 1);
  const size_t rowBytes = static_cast<size_t>(job.srcWidth) * job.srcBytes;
  // Zero columns past the row for the masked cells of AverageRow.
  std::vector<uint32_t> sums(rowBytes + 3 * static_cast<size_t>(std::min<uint32_t>(widest, 3)));
  uint32_t rowsIn = 0;
  uint64_t r = 0;
  uint32_t d = 0;
  // A cell that received no pixel repeats the averages of the cell before it.
  uint8_t a0 = 0, a1 = 0, a2 = 0;
  CountDivider div;
  for (uint32_t y = 0; y < job.srcHeight && d < job.dstHeight; ++y) {
    r += job.dstHeight;
    AddRow(job.src + static_cast<size_t>(y) * job.srcStride, sums.data(), rowBytes, rowsIn == 0);
    ++rowsIn;
    if (r < job.srcHeight) continue;
    r -= job.srcHeight;

    uint8_t* out = job.dst + static_cast<size_t>(d) * job.dstStride;
    if ((gray || colour) && uint64_t{rowsIn} * widest <= kMaxReciprocalCount) {
      for (uint32_t w = 1; w <= widest; ++w) reciprocal[w] = (uint64_t{1} << 32) / (rowsIn * w) + 1;
      const uint32_t* S = sums.data();
      const uint32_t* C = cellStart.data();
      const uint64_t* R = reciprocal.data();
      // The usual reductions, 300 or 600 dpi to 203, have cells of at most
      // two and three columns.
      if (gray)
        widest <= 2   ? AverageRow<1, 2>(S, C, job.dstWidth, R, grayTone, out, a0, a1, a2)
        : widest <= 3 ? AverageRow<1, 3>(S, C, job.dstWidth, R, grayTone, out, a0, a1, a2)
                      : AverageRow<1, 0>(S, C, job.dstWidth, R, grayTone, out, a0, a1, a2);
      else
        widest <= 2   ? AverageRow<3, 2>(S, C, job.dstWidth, R, grayTone, out, a0, a1, a2)
        : widest <= 3 ? AverageRow<3, 3>(S, C, job.dstWidth, R, grayTone, out, a0, a1, a2)
                      : AverageRow<3, 0>(S, C, job.dstWidth, R, grayTone, out, a0, a1, a2);
      rowsIn = 0;
      ++d;
      continue;
    }
    for (uint32_t j = 0; j < job.dstWidth; ++j) {
      const uint32_t x0 = cellStart[j], x1 = cellStart[j + 1];
      const uint32_t count = rowsIn * (x1 - x0);
      if (count != 0) {
        div.Use(count);
        if (job.srcBytes == 1) {
          uint32_t sum0 = 0;
          for (uint32_t x = x0; x < x1; ++x) sum0 += sums[x];
          a0 = a1 = a2 = static_cast<uint8_t>(div(sum0));
        } else {
          uint32_t sum0 = 0, sum1 = 0, sum2 = 0;
          for (const uint32_t* s = &sums[3 * static_cast<size_t>(x0)]; s != &sums[3 * static_cast<size_t>(x1)]; s += 3) {
            sum0 += s[0];
            sum1 += s[1];
            sum2 += s[2];
          }
          a0 = static_cast<uint8_t>(div(sum0));
          a1 = static_cast<uint8_t>(div(sum1));
          a2 = static_cast<uint8_t>(div(sum2));
        }
      }
      if (job.dstBits == 8 && job.srcBytes == 1) {
        out[j] = grayTone[a0];
        continue;
      }
      uint8_t t0 = a0, t1 = a1, t2 = a2;
      if (toned) tone(t0, t1, t2, job.cfg);
      if (job.dstBits == 8) {
        out[j] = scale::Gray(t0, t1, t2);
      } else if (job.dstBits == 24) {
        out[3 * j] = t0;
        out[3 * j + 1] = t1;
        out[3 * j + 2] = t2;
      }
    }
    rowsIn = 0;
    ++d;
  }
}

int CBmpProcessing::InvoicQIShrinkImg2(uint32_t srcWidth, uint32_t srcHeight, uint32_t srcBits, uint32_t srcStride,
                                       uint8_t* src, uint8_t* src2, uint32_t dstWidth, uint32_t dstHeight,
                                       uint32_t dstBits, uint8_t** out, uint8_t** out2, uint32_t outSize,
                                       tagColorCFG cfg, tagColorCFG cfg2, tagRECT) {
  if (!src || !out || !*out) return 0;
  if (srcBits != 8 && srcBits != 24) return 1;
  if (dstWidth == 0 || dstHeight == 0 || srcWidth == 0 || srcHeight == 0) return 1;
  const uint32_t dstStride = outSize / dstHeight;
  if (!scale::RowsFit(dstWidth, dstBits, dstStride)) return 0;

  ShrinkJob job{srcWidth, srcHeight, srcBits / 8, srcStride, src, dstWidth, dstHeight, dstBits, dstStride, *out, cfg};
  const auto tone = [this](uint8_t& c0, uint8_t& c1, uint8_t& c2, const tagColorCFG& c) {
    ToneScaledColor(c0, c1, c2, c);
  };
  uint8_t grayTone[256];
  BuildGrayToneTable(cfg, grayTone);
  ShrinkOne(job, tone, grayTone);
  if (src2 && out2 && *out2) {
    job.src = src2;
    job.dst = *out2;
    job.cfg = cfg2;
    BuildGrayToneTable(cfg2, grayTone);
    ShrinkOne(job, tone, grayTone);
  }
  return 1;
}

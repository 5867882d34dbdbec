// Box-filter shrink with integer cell boundaries, and the tone pipeline that
// the shrink and the resample apply to every pixel they produce.
#include <cstddef>
#include <vector>

#include "imaging/BmpProcessing.h"
#include "imaging/scale_common.h"

void CBmpProcessing::ToneScaledColor(uint8_t& c0, uint8_t& c1, uint8_t& c2, const tagColorCFG& cfg) {
  if (cfg.sBrightness != 0 || cfg.sContrast != 0) Light(c2, c1, c0, 0, 0);
  if (cfg.sLevels != 0 && cfg.sLevels != 100) {
    c0 = m_LevelTable[0][c0];
    c1 = m_LevelTable[0][c1];
    c2 = m_LevelTable[0][c2];
    if (c0 > 249 && c1 > 249 && c2 > 249) c0 = c1 = c2 = 255;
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

struct Cell {
  uint32_t sum0 = 0;
  uint32_t sum1 = 0;
  uint32_t sum2 = 0;
  uint32_t count = 0;
};

struct ShrinkJob {
  uint32_t srcWidth, srcHeight, srcBytes, srcStride;
  const uint8_t* src;
  uint32_t dstWidth, dstHeight, dstBits, dstStride;
  uint8_t* dst;
  tagColorCFG cfg;
};

}  // namespace

// One pass over the source. A destination row is finished as soon as its
// last source row has been added, so one row of cells is all the state.
// The cell of every source column is the same on every row and is worked
// out once.
template <typename Tone>
static void ShrinkOne(const ShrinkJob& job, const Tone& tone, const uint8_t* grayTone) {
  std::vector<uint32_t> cellOf(job.srcWidth);
  {
    uint64_t k = 0;
    uint32_t c = 0;
    for (uint32_t x = 0; x < job.srcWidth; ++x) {
      cellOf[x] = c;
      k += job.dstWidth;
      if (k > job.srcWidth) {
        c = c + 1 < job.dstWidth ? c + 1 : c;
        k -= job.srcWidth;
      }
    }
  }
  std::vector<Cell> cells(job.dstWidth);
  uint64_t r = 0;
  uint32_t d = 0;
  // A cell that received no pixel repeats the averages of the cell before it.
  uint8_t a0 = 0, a1 = 0, a2 = 0;
  for (uint32_t y = 0; y < job.srcHeight && d < job.dstHeight; ++y) {
    r += job.dstHeight;
    const uint8_t* row = job.src + static_cast<size_t>(y) * job.srcStride;
    if (job.srcBytes == 1) {
      for (uint32_t x = 0; x < job.srcWidth; ++x) {
        Cell& cell = cells[cellOf[x]];
        cell.sum0 += row[x];
        ++cell.count;
      }
    } else {
      for (uint32_t x = 0; x < job.srcWidth; ++x, row += 3) {
        Cell& cell = cells[cellOf[x]];
        cell.sum0 += row[0];
        cell.sum1 += row[1];
        cell.sum2 += row[2];
        ++cell.count;
      }
    }
    if (r < job.srcHeight) continue;
    r -= job.srcHeight;

    uint8_t* out = job.dst + static_cast<size_t>(d) * job.dstStride;
    for (uint32_t j = 0; j < job.dstWidth; ++j) {
      Cell& cell = cells[j];
      if (cell.count != 0) {
        a0 = static_cast<uint8_t>(cell.sum0 / cell.count);
        if (job.srcBytes == 1) {
          a1 = a2 = a0;
        } else {
          a1 = static_cast<uint8_t>(cell.sum1 / cell.count);
          a2 = static_cast<uint8_t>(cell.sum2 / cell.count);
        }
      }
      cell = Cell{};
      if (job.dstBits == 8 && job.srcBytes == 1) {
        out[j] = grayTone[a0];
        continue;
      }
      uint8_t t0 = a0, t1 = a1, t2 = a2;
      tone(t0, t1, t2, job.cfg);
      if (job.dstBits == 8) {
        out[j] = scale::Gray(t0, t1, t2);
      } else if (job.dstBits == 24) {
        out[3 * j] = t0;
        out[3 * j + 1] = t1;
        out[3 * j + 2] = t2;
      }
    }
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

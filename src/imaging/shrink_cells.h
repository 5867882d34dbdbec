// The box shrink's form for the usual reductions (300 or 600 dpi pages to a
// 203 dpi head): cells of one to three columns and at most 16 pixels, their
// sums held in 16-bit lanes of one plane per channel and gathered with byte
// shuffles (checked at run time). The quotients are exact, so the bytes are
// those of the shrink's general form.
#pragma once

#include <cstdint>

namespace kyv_imaging {

struct ShrinkCellsJob {
  const uint8_t* src;
  uint32_t srcWidth, srcHeight, srcStride;
  uint32_t bytesPerPixel;     // 1 (gray) or 3, kept at that depth
  const uint32_t* cellStart;  // dstWidth + 1 column boundaries of the cells
  uint8_t* dst;
  uint32_t dstWidth, dstHeight, dstStride;
  const uint8_t* grayTone;    // gray only: the tone of each average
};

// Writes every destination row the shrink writes, as it writes them; false,
// with nothing written, when the processor or the cells do not allow this
// form.
bool ShrinkCellsShuffled(const ShrinkCellsJob& job);

}  // namespace kyv_imaging

// Quarter and half turns of an 8- or 24-bit image into a new buffer.
#include <algorithm>
#include <cstring>

#include "imaging/bmp_processing.h"
#include "imaging/turn_map.h"

using kyv_imaging::ImageBytes;
using kyv_imaging::MakeTurnMap;
using kyv_imaging::TurnMap;

namespace {

// Source rows are walked in bands so that a quarter turn, which writes down
// the target's columns, keeps the band's target lines in cache.
constexpr uint32_t kBandRows = 16;

// Each source pixel is copied to its turned place. RowStart gives the target offset of source row
// y's first pixel, and step is the signed byte distance between neighbouring source pixels there.
// Work is done in tiles of up to 16 by 16 source pixels.
template <uint32_t kBytes>
void TurnPixels(const uint8_t* src, uint32_t srcStride, uint32_t width, uint32_t height,
                const TurnMap& map, uint8_t* dst, uint32_t dstStride) {
  // The step is signed and 64-bit, so a turn may walk backward through the target.
  const int64_t step = map.ColumnStep(dstStride, kBytes);
  for (uint32_t y0 = 0; y0 < height; y0 += kBandRows) {
    const uint32_t y1 = std::min(height, y0 + kBandRows);
    for (uint32_t x0 = 0; x0 < width; x0 += kBandRows) {
      const uint32_t x1 = std::min(width, x0 + kBandRows);
      for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* s = src + static_cast<size_t>(y) * srcStride;
        uint8_t* d = dst + map.RowStart(y, dstStride, kBytes);
        for (uint32_t x = x0; x < x1; ++x) std::memcpy(d + x * step, s + x * kBytes, kBytes);
      }
    }
  }
}

}  // namespace

bool CBmpProcessing::RotateImgData(const uint8_t* src, uint32_t srcSize, tagRECT rect,
                                   tagBITMAPINFOHEADER* hdr, short angle, uint8_t** out,
                                   uint32_t* outSize, tagRECT* outRect) {
  // Depths of one bit or less are refused before anything else. An angle outside 0 to 2 succeeds
  // without touching the outputs.
  if (src == nullptr || hdr == nullptr || hdr->biBitCount <= 1) return false;
  if (angle < 0 || angle > 2) return true;
  if (out == nullptr || outSize == nullptr || outRect == nullptr) return false;

  // The rectangle's edges are inclusive: left 0 and right 99 give 100 columns.
  const int64_t L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
  const int64_t w = R - L + 1, h = B - T + 1;
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
  const uint32_t bits = hdr->biBitCount;
  const auto srcBytes = ImageBytes(static_cast<uint32_t>(w), static_cast<uint32_t>(h), bits);
  // The source must hold the whole rectangle at its padded stride.
  if (!srcBytes || srcSize < *srcBytes) return false;

  const TurnMap map = MakeTurnMap(angle, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  const uint32_t dstStride = BitmapStride(map.cols, bits);
  const auto dstBytes = ImageBytes(map.cols, map.rows, bits);
  if (!dstBytes) return false;

  // A buffer allocated here is held by owned, so every early return frees it. Only a full success
  // hands it to the caller.
  MallocBytes owned;
  uint8_t* dst = *out;
  if (dst == nullptr) {
    owned.reset(static_cast<uint8_t*>(std::malloc(*dstBytes)));
    if (!owned) return false;
    dst = owned.get();
    // Filling with 255 leaves white every byte the turn does not write, such as row padding and
    // unsupported depths.
    std::memset(dst, 255, *dstBytes);
  } else if (*outSize < *dstBytes) {
    *outSize = *dstBytes;
    // A caller buffer that is too small gets the needed size back in outSize.
    return false;
  } else {
    std::memset(dst, 255, *outSize);
  }

  const uint32_t srcStride = BitmapStride(static_cast<uint32_t>(w), bits);
  if (bits == 8) {
    TurnPixels<1>(src, srcStride, static_cast<uint32_t>(w), static_cast<uint32_t>(h), map, dst, dstStride);
  } else if (bits == 24) {
    TurnPixels<3>(src, srcStride, static_cast<uint32_t>(w), static_cast<uint32_t>(h), map, dst, dstStride);
  }
  // Other depths are not turned; the result stays white.

  // The rectangle is turned within the page it came from (W x H).
  const int64_t W = hdr->biWidth, H = hdr->biHeight;
  // For angle 0 with T 0, B 49, L 10, R 19 on a page 100 wide, the result is {0, 80, 49, 89}.
  int64_t r[4];
  switch (angle) {
    case 0: r[0] = T; r[1] = T + W - R - 1; r[2] = B; r[3] = T + W - L - 1; break;
    case 1: r[0] = L + W - R - 1; r[1] = T + H - B - 1; r[2] = W - 1; r[3] = H - 1; break;
    default: r[0] = T + H - B - 1; r[1] = L; r[2] = H - 1; r[3] = R; break;
  }
  *outRect = {static_cast<int32_t>(r[0]), static_cast<int32_t>(r[1]), static_cast<int32_t>(r[2]),
              static_cast<int32_t>(r[3])};
  // The header is updated only after the rectangle has read the page size from it.
  hdr->biWidth = static_cast<int32_t>(map.cols);
  hdr->biHeight = static_cast<int32_t>(map.rows);
  hdr->biSizeImage = *dstBytes;
  if (owned) {
    *out = owned.release();
    *outSize = *dstBytes;
  }
  return true;
}

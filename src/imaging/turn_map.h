// Geometry shared by the conversion and the rotation: where a pixel lands when
// an image is turned, and checked byte sizes of padded images.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "common/checked_size.h"
#include "common/malloc_bytes.h"
#include "common/win_types.h"

namespace kyv_imaging {

// Bytes of a width x height image with padded rows, or nothing when the size
// does not fit the 32-bit size fields the images travel with.
inline std::optional<uint32_t> ImageBytes(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  const std::optional<uint64_t> bytes = PaddedImageBytes(width, height, bitsPerPixel, UINT32_MAX);
  if (!bytes) return std::nullopt;
  return static_cast<uint32_t>(*bytes);
}

// Target column and row of source pixel (x, y) are affine in x and y with
// coefficients -1, 0 or 1. Code 0 is a quarter turn counter-clockwise, 1 a
// half turn, 2 a quarter turn clockwise; any other code leaves pixels alone.
struct TurnMap {
  int64_t colX, colY, col0;
  int64_t rowX, rowY, row0;
  uint32_t cols, rows;  // size of the turned image

  bool Transposed() const { return rowX != 0; }
  int64_t Col(int64_t x, int64_t y) const { return col0 + colX * x + colY * y; }
  int64_t Row(int64_t x, int64_t y) const { return row0 + rowX * x + rowY * y; }
  // Byte offset of source pixel (0, y) in the target, and the offset step per
  // source column, for a target of `stride` bytes per row.
  int64_t RowStart(int64_t y, int64_t stride, int64_t bytesPerPixel) const {
    return Row(0, y) * stride + Col(0, y) * bytesPerPixel;
  }
  int64_t ColumnStep(int64_t stride, int64_t bytesPerPixel) const {
    return rowX * stride + colX * bytesPerPixel;
  }
};

inline TurnMap MakeTurnMap(int code, uint32_t w, uint32_t h) {
  const int64_t wl = static_cast<int64_t>(w) - 1;
  const int64_t hl = static_cast<int64_t>(h) - 1;
  switch (code) {
    case 0: return {0, 1, 0, -1, 0, wl, h, w};
    case 1: return {-1, 0, wl, 0, -1, hl, w, h};
    case 2: return {0, -1, hl, 1, 0, 0, h, w};
    default: return {1, 0, 0, 0, 1, 0, w, h};
  }
}

}  // namespace kyv_imaging

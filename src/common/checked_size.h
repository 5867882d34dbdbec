// The one way sizes are multiplied: image and buffer sizes come from page
// headers and settings that anyone can write, so every product is checked.
#pragma once

#include <cstdint>
#include <optional>

inline std::optional<uint64_t> MulSize(uint64_t a, uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return std::nullopt;
  return a * b;
}

// Bytes of one row of `width` pixels of `bits` each, padded to whole 32-bit
// words.
inline std::optional<uint64_t> PaddedRowBytes(uint64_t width, uint64_t bits) {
  const std::optional<uint64_t> rowBits = MulSize(width, bits);
  if (!rowBits || *rowBits > UINT64_MAX - 31) return std::nullopt;
  return (*rowBits + 31) / 32 * 4;
}

// Bytes of a padded image, or nothing when it exceeds `limit`.
inline std::optional<uint64_t> PaddedImageBytes(uint64_t width, uint64_t height, uint64_t bits, uint64_t limit) {
  const std::optional<uint64_t> row = PaddedRowBytes(width, bits);
  if (!row) return std::nullopt;
  const std::optional<uint64_t> bytes = MulSize(*row, height);
  if (!bytes || *bytes > limit) return std::nullopt;
  return bytes;
}

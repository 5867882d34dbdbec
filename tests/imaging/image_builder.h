// Small in-memory images for the image processor's tests: padded rows, 8 or
// 24 bits, with a header that describes them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/win_types.h"

struct TestImage {
  uint32_t width = 0, height = 0, bits = 8;
  std::vector<uint8_t> bytes;

  TestImage(uint32_t w, uint32_t h, uint32_t bitsPerPixel, uint8_t fill = 255)
      : width(w), height(h), bits(bitsPerPixel), bytes(size_t{Stride()} * h, fill) {}

  uint32_t Stride() const { return BitmapStride(width, bits); }
  uint32_t Size() const { return static_cast<uint32_t>(bytes.size()); }
  uint8_t* At(uint32_t x, uint32_t y) { return &bytes[size_t{y} * Stride() + x * (bits / 8)]; }
  const uint8_t* At(uint32_t x, uint32_t y) const {
    return &bytes[size_t{y} * Stride() + x * (bits / 8)];
  }
  void Set(uint32_t x, uint32_t y, std::initializer_list<uint8_t> px) {
    uint8_t* p = At(x, y);
    for (uint8_t b : px) *p++ = b;
  }
  tagBITMAPINFOHEADER Header() const {
    tagBITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = static_cast<int32_t>(width);
    h.biHeight = static_cast<int32_t>(height);
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bits);
    h.biSizeImage = Size();
    return h;
  }
  // The first `width` pixels of every row (8-bit images), for readable expectations.
  std::vector<std::vector<int>> Rows() const {
    std::vector<std::vector<int>> rows(height);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) rows[y].push_back(*At(x, y));
    return rows;
  }
};

// The bitmap header is packed, and gtest's assertions bind references, which
// a misaligned member must not meet: assertions read the fields from a copy.
struct HeaderFields {
  int32_t biWidth, biHeight;
  uint16_t biBitCount;
  uint32_t biSizeImage;
};
inline HeaderFields Of(const tagBITMAPINFOHEADER& h) {
  return {h.biWidth, h.biHeight, h.biBitCount, h.biSizeImage};
}

// A malloc'ed result that the test owns.
struct FreeBuffer {
  void operator()(uint8_t* p) const { std::free(p); }
};
using OwnedBuffer = std::unique_ptr<uint8_t, FreeBuffer>;

// Views a result buffer as an 8-bit test image of the given geometry.
inline TestImage ViewResult(const uint8_t* data, uint32_t w, uint32_t h, uint32_t bits) {
  TestImage img(w, h, bits);
  if (data != nullptr) img.bytes.assign(data, data + img.bytes.size());
  return img;
}

// The rasteriser's PPM output turned into blue-green-red pixels, whole or
// streamed straight into page rows without ever being held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Finds the pixels of a binary PPM held in data and turns them, in place,
// into blue-green-red order; null when the header is unusable. Only the
// whole pixels present in the data are touched: a short file has fewer than
// width * height pixels after the pointer.
uint8_t* PpmBitmapData(uint8_t* data, size_t length, int* width, int* height);

// Takes the rasteriser's PPM as it streams in and writes its pixels as
// blue-green-red rows, stride bytes apart, into rows (height rows of at
// least width * 3 bytes). Accepts only an image of exactly width x height
// pixels and not one byte more.
class PpmRowReader {
 public:
  PpmRowReader(uint32_t width, uint32_t height, uint8_t* rows, size_t stride);
  // False once the bytes cannot be the expected image; error() says why.
  bool Feed(const uint8_t* data, size_t length);
  // Every pixel arrived.
  bool complete() const;
  const char* error() const { return error_; }

 private:
  static constexpr size_t kMaxHeader = 256;
  bool Fail(const char* why);

  uint32_t width_, height_;
  uint8_t* rows_;
  size_t stride_;
  std::vector<uint8_t> header_;
  bool inPixels_ = false;
  uint64_t received_ = 0;  // pixel bytes written so far
  const char* error_ = nullptr;
};

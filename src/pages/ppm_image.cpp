// The rasteriser's output: a binary PPM, read as untrusted input. Every
// length comes from the bytes present, and a PPM streamed from the tool is
// written straight into page rows without ever being held whole.
#include "pages/ppm_image.h"

#include <cstring>

#include "pages/netpbm_header.h"

uint8_t* PpmBitmapData(uint8_t* data, size_t length, int* width, int* height) {
  if (!data || length < 2 || !width || !height) return nullptr;
  int w = 0, h = 0;
  size_t headerLength = 0;
  if (ParsePpmHeader(data, length, &w, &h, &headerLength) != PpmHeader::kUsable) return nullptr;
  uint8_t* pixels = data + headerLength;
  const uint64_t declared = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  const uint64_t present = static_cast<uint64_t>(length - headerLength) / 3;
  const uint64_t count = declared < present ? declared : present;
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t* px = pixels + i * 3;
    const uint8_t red = px[0];
    px[0] = px[2];
    px[2] = red;
  }
  *width = w;
  *height = h;
  return pixels;
}

PpmRowReader::PpmRowReader(uint32_t width, uint32_t height, uint8_t* rows, size_t stride)
    : width_(width), height_(height), rows_(rows), stride_(stride) {}

bool PpmRowReader::Fail(const char* why) {
  error_ = why;
  return false;
}

bool PpmRowReader::Feed(const uint8_t* data, size_t length) {
  if (error_) return false;
  if (!inPixels_) {
    // Only the header's bytes are gathered; a header longer than any the
    // rasteriser writes is not a header.
    const size_t take = length < kMaxHeader - header_.size() ? length : kMaxHeader - header_.size();
    header_.insert(header_.end(), data, data + take);
    int w = 0, h = 0;
    size_t headerLength = 0;
    const PpmHeader got = ParsePpmHeader(header_.data(), header_.size(), &w, &h, &headerLength);
    if (got == PpmHeader::kBad) return Fail("the rasteriser's output is not a binary PPM of 8-bit samples");
    if (got == PpmHeader::kIncomplete) {
      if (header_.size() >= kMaxHeader) return Fail("the rasteriser's output has no PPM header");
      return true;
    }
    if (static_cast<uint32_t>(w) != width_ || static_cast<uint32_t>(h) != height_)
      return Fail("the rendered page's size differs from the raster page's");
    inPixels_ = true;
    // The bytes after the header in this piece are pixels.
    const size_t before = header_.size() - take;
    const size_t used = headerLength - before;
    data += used;
    length -= used;
    header_.clear();
  }
  const uint64_t rowBytes = uint64_t{width_} * 3;
  const uint64_t total = rowBytes * height_;
  if (length > total - received_) return Fail("the rasteriser wrote more than the page's pixels");
  while (length > 0) {
    const uint64_t row = received_ / rowBytes;
    const size_t at = static_cast<size_t>(received_ % rowBytes);
    const size_t n = length < rowBytes - at ? length : static_cast<size_t>(rowBytes - at);
    uint8_t* out = rows_ + row * stride_;
    std::memcpy(out + at, data, n);
    // Pixels completed by this piece turn from red-green-blue into
    // blue-green-red; a pixel split between pieces waits for its last byte.
    for (size_t k = at / 3; k < (at + n) / 3; ++k) {
      const uint8_t red = out[3 * k];
      out[3 * k] = out[3 * k + 2];
      out[3 * k + 2] = red;
    }
    data += n;
    length -= n;
    received_ += n;
  }
  return true;
}

bool PpmRowReader::complete() const {
  return !error_ && inPixels_ && received_ == uint64_t{width_} * 3 * height_;
}

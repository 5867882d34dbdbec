// The printer application's readers of untrusted pictures: the PNG and JPEG
// decoders under their limits (any bytes, as either kind). Neither may read
// past the bytes it was given, and what they accept must be within their
// stated bounds.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/picture_decode.h"

namespace {

void DecodeAs(PictureKind kind, std::vector<unsigned char>& bytes) {
  if (bytes.empty()) return;
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!f) return;
  // Small limits keep every input fast; the bounds are what is checked.
  PictureLimits limits;
  limits.maxSide = 2048;
  limits.maxPixels = 1 << 20;
  limits.maxDecoderBytes = 8 << 20;
  limits.maxScans = 64;
  GrayPicture p;
  std::string why;
  const bool ok = DecodePicture(kind, f, limits, &p, &why);
  std::fclose(f);
  if (ok && (p.width == 0 || p.height == 0 || p.width > limits.maxSide || p.height > limits.maxSide ||
             uint64_t{p.width} * p.height > limits.maxPixels || p.pixels.size() != size_t{p.width} * p.height))
    std::abort();
  if (!ok && (why.empty() || !p.pixels.empty())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy, so that any read past the end is caught.
  std::vector<unsigned char> bytes(data, data + size);
  DecodeAs(PictureKind::kPng, bytes);
  DecodeAs(PictureKind::kJpeg, bytes);
  return 0;
}

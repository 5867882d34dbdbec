// The readers of tool output: the PPM header parser and the streaming row
// reader on any bytes the rasteriser might write, the bounded PGM header
// reader on any bytes a renderer might stream, and the page count parser on
// any pdfinfo text.
// PpmBitmapData must point inside the data it was given and swap exactly the
// whole pixels that are present.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pages/netpbm_header.h"
#include "pages/pdf_tools.h"
#include "pages/ppm_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  int w = -1, h = -1;
  uint8_t* pixels = PpmBitmapData(bytes.empty() ? nullptr : bytes.data(), size, &w, &h);
  if (pixels) {
    if (pixels < bytes.data() || pixels > bytes.data() + size || w <= 0 || h <= 0) std::abort();
    const size_t offset = static_cast<size_t>(pixels - bytes.data());
    const uint64_t present = (size - offset) / 3;
    const uint64_t declared = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    const size_t swapped = static_cast<size_t>(3 * (present < declared ? present : declared));
    for (size_t i = 0; i < size; ++i) {
      size_t from = i;
      if (i >= offset && i - offset < swapped) {
        const size_t channel = (i - offset) % 3;
        if (channel != 1) from = i + 2 - 2 * channel;  // red and blue trade places
      }
      if (bytes[i] != data[from]) std::abort();
    }
  } else if (size > 0 && std::memcmp(bytes.data(), data, size) != 0) {
    std::abort();  // a refused header leaves the data alone
  }

  // The bytes as a renderer's stream may have brought them so far: a usable
  // header lies within them and within the bound, and every shorter prefix
  // of it is still incomplete, so a reader fed byte by byte starts the page
  // exactly where its pixels begin.
  constexpr uint64_t kBound = uint64_t{1} << 24;
  const std::vector<uint8_t> stream(data, data + size);
  uint32_t gw = 0, gh = 0;
  size_t used = 0;
  if (ReadPgmHeader(stream.data(), size, kBound, &gw, &gh, &used) == PpmHeader::kUsable) {
    if (gw == 0 || gh == 0 || uint64_t{gw} * gh > kBound || used == 0 || used > size) std::abort();
    for (size_t n = 0; n < used && used <= 256; ++n)
      if (ReadPgmHeader(stream.data(), n, kBound, &gw, &gh, &used) != PpmHeader::kIncomplete) std::abort();
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<unsigned> pages = ParsePdfPageCount(text);
  if (pages && *pages == 0) std::abort();

  // The same bytes streamed in two pieces into rows of a size taken from the
  // first bytes: whatever arrives, nothing is written outside the rows.
  if (size >= 2) {
    const uint32_t w = 1 + data[0] % 16, h = 1 + data[1] % 16;
    const size_t stride = w * 3 + 1;
    std::vector<uint8_t> rows(stride * h, 0xA5);
    PpmRowReader reader(w, h, rows.data(), stride);
    const size_t cut = size / 2;
    if (reader.Feed(data, cut)) reader.Feed(data + cut, size - cut);
    for (uint32_t y = 0; y < h; ++y)
      if (rows[y * stride + w * 3] != 0xA5) std::abort();
    if (reader.complete() && reader.error()) std::abort();
  }
  return 0;
}

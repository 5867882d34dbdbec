// The netpbm header as the rasterisers write it. Every length comes from the
// bytes present.
#include "pages/netpbm_header.h"

#include "log/joblog.h"

#include <climits>
#include <initializer_list>

namespace {

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Header fields are separated by white space, and a '#' starts a comment
// that runs to the end of its line.
void SkipSeparators(const uint8_t*& p, const uint8_t* end) {
  while (p < end) {
    if (IsSpace(*p)) {
      ++p;
    } else if (*p == '#') {
      while (p < end && *p != '\n' && *p != '\r') ++p;
    } else {
      return;
    }
  }
}

// A decimal field up to INT_MAX, ending at white space or a comment.
PpmHeader ReadField(const uint8_t*& p, const uint8_t* end, int* value) {
  SkipSeparators(p, end);
  long long v = 0;
  const uint8_t* start = p;
  while (p < end && *p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) return PpmHeader::kBad;
    ++p;
  }
  if (p == end) return PpmHeader::kIncomplete;
  if (p == start) return PpmHeader::kBad;
  if (!IsSpace(*p) && *p != '#') return PpmHeader::kBad;
  *value = static_cast<int>(v);
  return PpmHeader::kUsable;
}

}  // namespace

PpmHeader ParseNetpbmHeader(const uint8_t* data, size_t length, char magic, int* width, int* height,
                            size_t* headerLength) {
  if (length >= 1 && data[0] != 'P') return PpmHeader::kBad;
  if (length >= 2 && data[1] != magic) return PpmHeader::kBad;
  if (length < 3) return PpmHeader::kIncomplete;
  const uint8_t* end = data + length;
  const uint8_t* p = data + 2;
  if (!IsSpace(*p) && *p != '#') return PpmHeader::kBad;
  int w = 0, h = 0, maxval = 0;
  for (int* field : {&w, &h, &maxval}) {
    const PpmHeader got = ReadField(p, end, field);
    if (got != PpmHeader::kUsable) return got;
  }
  // Exactly one white-space byte ends the header; a comment here would be
  // indistinguishable from pixels.
  if (!IsSpace(*p)) return PpmHeader::kBad;
  if (maxval != 255) {
    LOG_PRINTF(0, LOG_DEBUG, "P%c maximum value %d refused: only 255 is read", magic, maxval);
    return PpmHeader::kBad;
  }
  if (w == 0 || h == 0) return PpmHeader::kBad;
  *width = w;
  *height = h;
  *headerLength = static_cast<size_t>(p + 1 - data);
  return PpmHeader::kUsable;
}

PpmHeader ParsePpmHeader(const uint8_t* data, size_t length, int* width, int* height, size_t* headerLength) {
  return ParseNetpbmHeader(data, length, '6', width, height, headerLength);
}

PpmHeader ReadPgmHeader(const uint8_t* data, size_t length, uint64_t maxPixels, uint32_t* width, uint32_t* height,
                        size_t* headerLength) {
  int w = 0, h = 0;
  size_t used = 0;
  const PpmHeader got = ParseNetpbmHeader(data, length, '5', &w, &h, &used);
  if (got != PpmHeader::kUsable) return got;
  if (uint64_t(w) * uint64_t(h) > maxPixels) return PpmHeader::kTooLarge;
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
  *headerLength = used;
  return PpmHeader::kUsable;
}

// The gray kernels take 32 pixels at a time in 256-bit registers or 16 with
// byte shuffles where the processor has them (checked once, at run time),
// and one at a time elsewhere. Integer arithmetic only: every path gives the
// same bytes.
#include "imaging/gray_run.h"

#include <algorithm>

#include "common/gray_levels.h"
#include "common/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KYV_GRAY_RUN_SHUFFLES 1
#endif

namespace kyv_imaging {
namespace {

inline uint8_t Gray24(const uint8_t* p) {
  const uint32_t b0 = p[0], b1 = p[1], b2 = p[2];
  const bool white = b0 >= kNearWhite && b1 >= kNearWhite && b2 >= kNearWhite;
  return white ? 255 : static_cast<uint8_t>((5 * b0 + 16 * b1 + 11 * b2) >> 5);
}

inline uint8_t Gray8(uint8_t v) { return v >= kNearWhite ? 255 : v; }

// Pixels [from, n) one at a time.
void GrayTail24(const uint8_t* px, uint32_t from, uint32_t n, bool backward, uint8_t* out) {
  for (uint32_t i = from; i < n; ++i) out[backward ? n - 1 - i : i] = Gray24(px + 3 * static_cast<size_t>(i));
}
void GrayTail8(const uint8_t* px, uint32_t from, uint32_t n, bool backward, uint8_t* out) {
  for (uint32_t i = from; i < n; ++i) out[backward ? n - 1 - i : i] = Gray8(px[i]);
}

#ifdef KYV_GRAY_RUN_SHUFFLES

constexpr uint32_t kLanes = 16;

// The start of the chunk of `lanes` pixels after the one at i, n when that
// was the last. The last chunk ends with the row: it goes over pixels the
// one before it did already, and gives them the same values again.
inline uint32_t NextChunk(uint32_t i, uint32_t n, uint32_t lanes) {
  if (i + lanes >= n) return n;
  return std::min(i + lanes, n - lanes);
}

__attribute__((target("ssse3"))) inline __m128i Reversed(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

__attribute__((target("ssse3"))) inline void Store(__m128i v, uint32_t i, uint32_t n, bool backward, uint8_t* out) {
  if (backward)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - kLanes - i), Reversed(v));
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
}

// 255 in every byte of v that is near white, else v's byte.
__attribute__((target("ssse3"))) inline __m128i WhiteMask(__m128i v) {
  return _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(kNearWhite))), v);
}

// Byte k of channel c of 16 pixels comes from one of three 16-byte loads:
// pixel i's channel c is byte 3 i + c of the 48. kPicks[c][load] gathers the
// channel's bytes of that load (-1: none).
alignas(16) constexpr int8_t kPicks[3][3][16] = {
    {{0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13}},
    {{1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14}},
    {{2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15}},
};

inline __m128i Picks(int channel, int load) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kPicks[channel][load]));
}

__attribute__((target("ssse3"))) void GrayRun24Shuffled(const uint8_t* px, uint32_t n, bool backward, uint8_t* out) {
  const __m128i c0a = Picks(0, 0), c0b = Picks(0, 1), c0c = Picks(0, 2);
  const __m128i c1a = Picks(1, 0), c1b = Picks(1, 1), c1c = Picks(1, 2);
  const __m128i c2a = Picks(2, 0), c2b = Picks(2, 1), c2c = Picks(2, 2);
  const __m128i zero = _mm_setzero_si128();
  const __m128i w0 = _mm_set1_epi16(5), w2 = _mm_set1_epi16(11);
  if (n < kLanes) return GrayTail24(px, 0, n, backward, out);
  for (uint32_t i = 0; i < n; i = NextChunk(i, n, kLanes)) {
    const uint8_t* p = px + 3 * static_cast<size_t>(i);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    // Most of a label is paper: 16 pixels of it are 16 whites at once.
    const __m128i least = _mm_min_epu8(a, _mm_min_epu8(b, c));
    if (_mm_movemask_epi8(WhiteMask(least)) == 0xFFFF) {
      Store(_mm_set1_epi8(-1), i, n, backward, out);
      continue;
    }
    const __m128i ch0 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, c0a), _mm_shuffle_epi8(b, c0b)),
                                     _mm_shuffle_epi8(c, c0c));
    const __m128i ch1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, c1a), _mm_shuffle_epi8(b, c1b)),
                                     _mm_shuffle_epi8(c, c1c));
    const __m128i ch2 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, c2a), _mm_shuffle_epi8(b, c2b)),
                                     _mm_shuffle_epi8(c, c2c));
    // At most 32 x 255 per pixel: 16-bit lanes hold the weighted sums.
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(ch0, zero), w0),
                                                   _mm_slli_epi16(_mm_unpacklo_epi8(ch1, zero), 4)),
                                     _mm_mullo_epi16(_mm_unpacklo_epi8(ch2, zero), w2));
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(ch0, zero), w0),
                                                   _mm_slli_epi16(_mm_unpackhi_epi8(ch1, zero), 4)),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(ch2, zero), w2));
    const __m128i gray = _mm_packus_epi16(_mm_srli_epi16(lo, 5), _mm_srli_epi16(hi, 5));
    const __m128i white = WhiteMask(_mm_min_epu8(ch0, _mm_min_epu8(ch1, ch2)));
    Store(_mm_or_si128(gray, white), i, n, backward, out);
  }
}

__attribute__((target("avx2"))) inline __m256i BothLanes(__m128i m) { return _mm256_broadcastsi128_si256(m); }

__attribute__((target("avx2"))) inline __m256i LoadLanes(const uint8_t* lo, const uint8_t* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

__attribute__((target("avx2"))) inline __m256i WhiteMaskWide(__m256i v) {
  return _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(static_cast<char>(kNearWhite))), v);
}

__attribute__((target("avx2"))) inline void StoreWide(__m256i v, uint32_t i, uint32_t n, bool backward,
                                                      uint8_t* out) {
  if (backward) {
    // Bytes reversed within each lane, then the lanes swapped.
    const __m256i reverse = BothLanes(_mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
    const __m256i r = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverse), 0x4E);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n - 2 * kLanes - i), r);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
  }
}

// The 16-pixel kernel twice over, one half in each 128-bit lane.
__attribute__((target("avx2"))) void GrayRun24Wide(const uint8_t* px, uint32_t n, bool backward, uint8_t* out) {
  const __m256i c0a = BothLanes(Picks(0, 0)), c0b = BothLanes(Picks(0, 1)), c0c = BothLanes(Picks(0, 2));
  const __m256i c1a = BothLanes(Picks(1, 0)), c1b = BothLanes(Picks(1, 1)), c1c = BothLanes(Picks(1, 2));
  const __m256i c2a = BothLanes(Picks(2, 0)), c2b = BothLanes(Picks(2, 1)), c2c = BothLanes(Picks(2, 2));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i w0 = _mm256_set1_epi16(5), w2 = _mm256_set1_epi16(11);
  if (n < 2 * kLanes) return GrayRun24Shuffled(px, n, backward, out);
  for (uint32_t i = 0; i < n; i = NextChunk(i, n, 2 * kLanes)) {
    // Lane 0: pixels i to i + 15, lane 1: the next 16.
    const uint8_t* p = px + 3 * static_cast<size_t>(i);
    const __m256i a = LoadLanes(p, p + 48), b = LoadLanes(p + 16, p + 64), c = LoadLanes(p + 32, p + 80);
    const __m256i least = _mm256_min_epu8(a, _mm256_min_epu8(b, c));
    if (_mm256_movemask_epi8(WhiteMaskWide(least)) == -1) {
      StoreWide(_mm256_set1_epi8(-1), i, n, backward, out);
      continue;
    }
    const __m256i ch0 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, c0a), _mm256_shuffle_epi8(b, c0b)),
                                        _mm256_shuffle_epi8(c, c0c));
    const __m256i ch1 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, c1a), _mm256_shuffle_epi8(b, c1b)),
                                        _mm256_shuffle_epi8(c, c1c));
    const __m256i ch2 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, c2a), _mm256_shuffle_epi8(b, c2b)),
                                        _mm256_shuffle_epi8(c, c2c));
    const __m256i lo =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(ch0, zero), w0),
                                          _mm256_slli_epi16(_mm256_unpacklo_epi8(ch1, zero), 4)),
                         _mm256_mullo_epi16(_mm256_unpacklo_epi8(ch2, zero), w2));
    const __m256i hi =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(ch0, zero), w0),
                                          _mm256_slli_epi16(_mm256_unpackhi_epi8(ch1, zero), 4)),
                         _mm256_mullo_epi16(_mm256_unpackhi_epi8(ch2, zero), w2));
    const __m256i gray = _mm256_packus_epi16(_mm256_srli_epi16(lo, 5), _mm256_srli_epi16(hi, 5));
    const __m256i white = WhiteMaskWide(_mm256_min_epu8(ch0, _mm256_min_epu8(ch1, ch2)));
    StoreWide(_mm256_or_si256(gray, white), i, n, backward, out);
  }
}

__attribute__((target("ssse3"))) void GrayRun8Shuffled(const uint8_t* px, uint32_t n, bool backward, uint8_t* out) {
  uint32_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i));
    Store(_mm_or_si128(v, WhiteMask(v)), i, n, backward, out);
  }
  GrayTail8(px, i, n, backward, out);
}

#endif

}  // namespace

void GrayRun24(const uint8_t* px, uint32_t n, bool backward, uint8_t* out) {
#ifdef KYV_GRAY_RUN_SHUFFLES
  if (kyv::HasWideVectors()) return GrayRun24Wide(px, n, backward, out);
  if (kyv::HasByteShuffles()) return GrayRun24Shuffled(px, n, backward, out);
#endif
  GrayTail24(px, 0, n, backward, out);
}

void GrayRun8(const uint8_t* px, uint32_t n, bool backward, uint8_t* out) {
#ifdef KYV_GRAY_RUN_SHUFFLES
  if (kyv::HasByteShuffles()) return GrayRun8Shuffled(px, n, backward, out);
#endif
  GrayTail8(px, 0, n, backward, out);
}

}  // namespace kyv_imaging

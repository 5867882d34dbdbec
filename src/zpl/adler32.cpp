#include "zpl/adler32.h"

#include <algorithm>

#include "common/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace kyv {
namespace deflate {
namespace {

constexpr uint32_t kBase = 65521;
// The most bytes whose sums stay within 32 bits from sums below kBase
// (zlib's bound), and the bytes one vector step takes.
constexpr size_t kMaxRun = 5552;
constexpr size_t kStep = 32;

uint32_t SumBytes(uint32_t a, uint32_t b, const uint8_t* p, size_t n) {
  while (n > 0) {
    size_t run = std::min(n, kMaxRun);
    n -= run;
    for (; run > 0; --run) {
      a += *p++;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return (b << 16) | a;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) uint32_t LaneSum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// A step of 32 bytes adds their sum to a, and to b 32 times a as it was
// plus each byte as often as a holds it within the step: the first 32
// times, the last once.
__attribute__((target("ssse3"))) uint32_t SumShuffled(const uint8_t* p, size_t n) {
  const __m128i firstWeights = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
  const __m128i secondWeights = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  uint32_t a = 1, b = 0;
  while (n >= kStep) {
    size_t steps = std::min(n, kMaxRun) / kStep;
    n -= steps * kStep;
    __m128i sumA = _mm_cvtsi32_si128(static_cast<int>(a));
    __m128i sumB = _mm_cvtsi32_si128(static_cast<int>(b));
    __m128i earlierA = zero;  // a before each step, summed
    for (; steps > 0; --steps, p += kStep) {
      const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      earlierA = _mm_add_epi32(earlierA, sumA);
      sumA = _mm_add_epi32(sumA, _mm_add_epi32(_mm_sad_epu8(first, zero), _mm_sad_epu8(second, zero)));
      sumB = _mm_add_epi32(sumB, _mm_madd_epi16(_mm_maddubs_epi16(first, firstWeights), ones));
      sumB = _mm_add_epi32(sumB, _mm_madd_epi16(_mm_maddubs_epi16(second, secondWeights), ones));
    }
    sumB = _mm_add_epi32(sumB, _mm_slli_epi32(earlierA, 5));
    a = LaneSum(sumA) % kBase;
    b = LaneSum(sumB) % kBase;
  }
  return SumBytes(a, b, p, n);
}
#endif

}  // namespace

uint32_t Adler32(const uint8_t* data, size_t n) {
#if defined(__x86_64__) || defined(__i386__)
  if (HasByteShuffles()) return SumShuffled(data, n);
#endif
  return SumBytes(1, 0, data, n);
}

}  // namespace deflate
}  // namespace kyv

// A run of gray bytes cut at one level, 16 bytes at a time in vector
// registers: the fixed threshold of the halftone methods and the black and
// white content of the automatic one.
#pragma once

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kyv_imaging {

// out[i] = light where in[i] >= least, else dark. In and out may be the same.
inline void ThresholdRun(const uint8_t* in, uint32_t n, uint8_t least, uint8_t light, uint8_t dark, uint8_t* out) {
  uint32_t i = 0;
#ifdef __SSE2__
  const __m128i lim = _mm_set1_epi8(static_cast<char>(least));
  const __m128i darkBytes = _mm_set1_epi8(static_cast<char>(dark));
  const __m128i flip = _mm_set1_epi8(static_cast<char>(light ^ dark));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i atLeast = _mm_cmpeq_epi8(_mm_max_epu8(v, lim), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(darkBytes, _mm_and_si128(flip, atLeast)));
  }
#endif
  for (; i < n; ++i) out[i] = in[i] >= least ? light : dark;
}

}  // namespace kyv_imaging

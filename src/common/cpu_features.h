// Vector instructions beyond the x86-64 baseline that the pixel kernels may
// use, checked once at run time. Every kernel that uses them has a form
// without them that gives the same bytes; tests limit the kernels to hold
// the forms to each other on one machine.
#pragma once

#include <atomic>

namespace kyv {

// How far beyond the baseline the kernels may go.
enum class VectorLevel { kBaseline = 0, kByteShuffles = 1, kWide = 2 };

inline std::atomic<int>& VectorLevelAllowed() {
  static std::atomic<int> level{static_cast<int>(VectorLevel::kWide)};
  return level;
}

// Limits the kernels to `level` (tests; the setting is the process's).
inline void LimitVectorKernels(VectorLevel level) {
  VectorLevelAllowed().store(static_cast<int>(level), std::memory_order_relaxed);
}
inline bool Allowed(VectorLevel level) {
  return VectorLevelAllowed().load(std::memory_order_relaxed) >= static_cast<int>(level);
}

// Byte shuffles (SSSE3) are there and allowed.
inline bool HasByteShuffles() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("ssse3");
  return has && Allowed(VectorLevel::kByteShuffles);
#else
  return false;
#endif
}

// 256-bit integer vectors (AVX2) are there and allowed.
inline bool HasWideVectors() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has && Allowed(VectorLevel::kWide);
#else
  return false;
#endif
}

}  // namespace kyv

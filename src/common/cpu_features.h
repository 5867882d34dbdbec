// Vector instructions beyond the x86-64 baseline that the pixel kernels may
// use, checked once at run time. Every kernel that uses them has a form
// without them that gives the same bytes; tests turn the vector forms off to
// hold the two forms to each other on one machine.
#pragma once

#include <atomic>

namespace kyv {

inline std::atomic<bool>& VectorKernelsAllowed() {
  static std::atomic<bool> allowed{true};
  return allowed;
}

// Turns the kernels that need more than the baseline off (false) or back on.
// For tests; the setting is the process's.
inline void AllowVectorKernels(bool allowed) { VectorKernelsAllowed().store(allowed, std::memory_order_relaxed); }

// Byte shuffles (SSSE3) are there and not turned off.
inline bool HasByteShuffles() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("ssse3");
  return has && VectorKernelsAllowed().load(std::memory_order_relaxed);
#else
  return false;
#endif
}

}  // namespace kyv

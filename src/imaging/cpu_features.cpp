/*
 * Reports whether SSSE3 byte shuffles may be used: the processor is probed once, and a
 * process-wide switch can still veto them.
 */
#include "imaging/cpu_features.h"

#include <atomic>

namespace kyv_imaging {
namespace {
std::atomic<bool> g_allowed{true};
}  // namespace

bool HasByteShuffles() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("ssse3");
  // The switch is read on every call, so turning it off takes effect at once.
  return has && g_allowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

void AllowVectorKernels(bool allowed) { g_allowed.store(allowed, std::memory_order_relaxed); }

}  // namespace kyv_imaging

// Milliseconds on the monotonic clock, for waits, timeouts and intervals:
// never for a date, and unmoved by changes of the wall clock.
#pragma once

#include <chrono>

inline long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

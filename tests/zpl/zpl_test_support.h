// Helpers shared by the renderer tests: capture what the writers hand to the
// output sink, and fix the time zone.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "z64_decode.h"
#include "zpl/zplii_render.h"

struct Captured {
  std::string bytes;
  int writes = 0;
};

inline void AttachCapture(CZPLIIRenderClass& r, Captured& out) {
  r.SetOutputSink([&out](const void* data, size_t size) {
    out.bytes.append(static_cast<const char*>(data), size);
    ++out.writes;
    return size;
  });
}

// A renderer bound to its own settings record, capturing what it writes.
struct BoundRenderer {
  explicit BoundRenderer(const tagOEMCFG& settings = tagOEMCFG{}) : cfg(settings) {
    r.SetOemCfgPointer(&cfg);
    AttachCapture(r, out);
  }
  BoundRenderer(const BoundRenderer&) = delete;
  BoundRenderer& operator=(const BoundRenderer&) = delete;

  tagOEMCFG cfg;
  CZPLIIRenderClass r;
  Captured out;
};

// 2026-12-06 07:28:42 UTC, the clock of the documented clock command.
constexpr time_t kSixDecember0728_42Utc = 1796542122;

// Fixes the local time zone for one test and restores the previous one.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old, hadTz_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadTz_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool hadTz_ = false;
};

// Breaking a long solid black run of a halftoned row into dashes and gaps of
// chosen lengths.
#include <cstring>

#include "imaging/bmp_processing.h"

int CBmpProcessing::ResetBlackLineData(uint8_t* run, uint32_t length, short black, short white,
                                       short bitsPerPixel) {
  if (run == nullptr || bitsPerPixel != 8) return 0;
  // A period of zero or less would never advance; negative lengths would
  // write before the run. Such a run stays solid.
  const int64_t period = static_cast<int64_t>(black) + white;
  if (black < 0 || white < 0 || period <= 0) return 1;
  // Gap k ends at k * period; a gap that would end at or past the run's end
  // is not cut, so the run always ends black.
  for (int64_t end = period; end < length; end += period) {
    std::memset(run + (end - white), 255, static_cast<size_t>(white));
  }
  return 1;
}

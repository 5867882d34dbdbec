// The bounds of the work one job may cause in the printer application. A
// job's pages pass through the renderer as 24-bit pixels, several copies at
// a time; with these bounds a job stays well under 300 MiB.
#pragma once

#include <cstdint>

#include "app/picture_decode.h"
#include "common/page_image.h"

// Dots on one label at the printer's resolution: 8 x 4 in at 600 dpi, or a
// 4 in wide label 76 in long at 203 dpi.
constexpr uint64_t kMaxLabelDots = uint64_t{12} << 20;

// Pictures: 40 million pixels (a 4 x 6 in label at 600 dpi has 8.6), and
// the decoder's own memory beside them.
inline PictureLimits AppPictureLimits() { return PictureLimits{}; }

// A resolution a picture or page states is used when a label printer can
// print from it: within the renderer's scale bound of the printer's.
inline bool UsableResolution(double dpi, int printerDpi) {
  return dpi > 0 && dpi <= 9600 && dpi * kMaxScaleFactor >= printerDpi && dpi <= printerDpi * kMaxScaleFactor;
}

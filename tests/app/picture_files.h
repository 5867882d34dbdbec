// Pictures the application tests send, written here from pixel values: PNG
// with any colour type, resolution and interlacing, JPEG through libjpeg
// (baseline or progressive), PWG rasters of any bit depth, and the damaged
// forms hostile clients send.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kyv {
namespace apptest {

struct PngLayout {
  uint32_t width = 1, height = 1;
  int colorType = 0;  // 0 gray, 2 RGB, 4 gray + alpha, 6 RGBA
  int bitDepth = 8;   // 8 or 16
  double dpi = 203;   // 0: no pHYs chunk
  bool interlaced = false;
};

// The PNG of `samples` (rows of width * channels samples, big-endian pairs
// at 16 bits), with or without Adam7 interlacing.
std::string MakePng(const PngLayout& layout, const std::vector<uint8_t>& samples);
// A PNG whose header claims width x height but whose data holds one row.
std::string PngClaiming(uint32_t width, uint32_t height);
// A gray PNG: the function gives each pixel's level.
std::string GrayPng(uint32_t width, uint32_t height, double dpi, uint8_t (*level)(uint32_t x, uint32_t y));

struct JpegLayout {
  uint32_t width = 1, height = 1;
  int components = 1;  // 1 gray, 3 RGB
  int dpi = 203;       // 0: no density
  bool progressive = false;
  int quality = 95;
};
std::string MakeJpeg(const JpegLayout& layout, const std::vector<uint8_t>& samples);
// The same JPEG claiming another size in its frame header.
std::string JpegClaiming(std::string jpeg, uint16_t width, uint16_t height);

// One page of a PWG raster: a black rectangle [x0, x1) x [y0, y1) on white,
// or given gray pixels.
struct PwgPage {
  uint32_t width = 406, height = 203;
  unsigned xdpi = 203, ydpi = 203;
  int bitsPerColor = 8;  // 1 (black_1), 8 (sgray_8), 16 (sgray_16)
  uint32_t x0 = 40, y0 = 30, x1 = 300, y1 = 120;
  // sgray_8 rows of width x height pixels in place of the rectangle.
  std::vector<uint8_t> gray;
};
std::string MakePwg(const std::vector<PwgPage>& pages);

}  // namespace apptest
}  // namespace kyv

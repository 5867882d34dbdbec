// Documents the application tests send: PNG pictures written here, JPEG
// pictures drawn by Ghostscript, PWG raster pages, and checks of the labels
// that come out.
#pragma once

#include <cstdint>
#include <string>

#include "zpl_reader.h"

namespace kyv {
namespace apptest {

// A gray picture with one black rectangle [x0, x1) x [y0, y1) on white.
struct Picture {
  int width = 0, height = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int dpi = 203;
  bool noise = false;  // the rectangle holds random dots: it compresses poorly
};

// An 8-bit gray PNG of the picture, its resolution in a pHYs chunk.
std::string PngOf(const Picture& p);
// A JPEG of the picture drawn by Ghostscript; empty when that failed.
std::string JpegOf(const Picture& p, const std::string& scratchDir);
// A PWG raster of `pages` 8-bit gray pages of the picture; `keep` below 1
// cuts the stream to that share of its bytes.
std::string PwgOf(const Picture& p, int pages = 1, double keep = 1.0);

// The label shows the picture's rectangle within `slack` dots, solid.
void ExpectShowsRectangle(const zplreader::Label& label, const Picture& p, int slack = 4);

}  // namespace apptest
}  // namespace kyv

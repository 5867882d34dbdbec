// A shipping-label-like page for the rendering benchmarks: a frame, lines of
// small glyphs standing in for text, a 1-D barcode, a 2-D matrix code and a
// gray box, drawn in inches so that every resolution shows the same label.
// Deterministic: the same size and resolution always give the same pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace kyv {
namespace fixture {

class LabelPicture {
 public:
  // RGB pixels in raster order (3 bytes a pixel, rows without padding).
  LabelPicture(unsigned width, unsigned height, unsigned dpi)
      : w_(width), h_(height), dpi_(dpi), px_(static_cast<size_t>(width) * height * 3, 255) {
    Draw();
  }
  const std::vector<uint8_t>& pixels() const { return px_; }

 private:
  unsigned D(double inches) const { return static_cast<unsigned>(inches * dpi_ + 0.5); }

  void Fill(unsigned x0, unsigned y0, unsigned x1, unsigned y1, uint8_t level) {
    if (x1 > w_) x1 = w_;
    if (y1 > h_) y1 = h_;
    for (unsigned y = y0; y < y1; ++y)
      for (unsigned x = x0; x < x1; ++x) {
        uint8_t* p = &px_[(static_cast<size_t>(y) * w_ + x) * 3];
        p[0] = p[1] = p[2] = level;
      }
  }
  uint32_t Next() {
    seed_ = seed_ * 1103515245u + 12345u;
    return seed_ >> 16;
  }

  // A line of text: glyphs on a 5 x 7 grid, each cell a small square.
  void Text(double x, double y, double cellInches, int glyphs) {
    const unsigned cell = D(cellInches) ? D(cellInches) : 1;
    unsigned gx = D(x);
    for (int g = 0; g < glyphs; ++g, gx += cell * 6) {
      if (Next() % 7 == 0) continue;  // a space between words
      for (unsigned r = 0; r < 7; ++r)
        for (unsigned c = 0; c < 5; ++c)
          if (Next() % 5 < 2) Fill(gx + c * cell, D(y) + r * cell, gx + (c + 1) * cell, D(y) + (r + 1) * cell, 0);
    }
  }

  void Barcode(double x, double y, double module, double height, int bars) {
    double at = x;
    for (int b = 0; b < bars; ++b) {
      const double bar = module * (1 + Next() % 3), space = module * (1 + Next() % 3);
      Fill(D(at), D(y), D(at + bar), D(y + height), 0);
      at += bar + space;
    }
  }

  void MatrixCode(double x, double y, double module, int modules) {
    auto cell = [&](int c, int r) {
      Fill(D(x + c * module), D(y + r * module), D(x + (c + 1) * module), D(y + (r + 1) * module), 0);
    };
    auto finder = [&](int c0, int r0) {
      for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) {
          const bool ring = r == 0 || r == 6 || c == 0 || c == 6;
          const bool core = r >= 2 && r <= 4 && c >= 2 && c <= 4;
          if (ring || core) cell(c0 + c, r0 + r);
        }
    };
    finder(0, 0);
    finder(modules - 7, 0);
    finder(0, modules - 7);
    for (int r = 0; r < modules; ++r)
      for (int c = 0; c < modules; ++c) {
        const bool inFinder = (r < 8 && c < 8) || (r < 8 && c >= modules - 8) || (r >= modules - 8 && c < 8);
        if (!inFinder && Next() % 2) cell(c, r);
      }
  }

  void Draw() {
    const double wIn = static_cast<double>(w_) / dpi_, hIn = static_cast<double>(h_) / dpi_;
    const double rule = 0.03;
    Fill(0, 0, w_, D(rule), 0);
    Fill(0, h_ - D(rule), w_, h_, 0);
    Fill(0, 0, D(rule), h_, 0);
    Fill(w_ - D(rule), 0, w_, h_, 0);
    // Sender and recipient blocks.
    for (int line = 0; line < 4; ++line) Text(0.15, 0.15 + line * 0.14, 0.015, 30);
    Fill(0, D(0.8), w_, D(0.8 + rule), 0);
    for (int line = 0; line < 5; ++line) Text(0.15, 0.95 + line * 0.22, 0.025, 22);
    Fill(0, D(2.1), w_, D(2.1 + rule), 0);
    // Postal barcode and a gray service box beside the matrix code.
    Barcode(0.2, 2.25, 0.015, 1.0, 60);
    Fill(D(wIn - 1.4), D(2.25), D(wIn - 0.2), D(3.25), 160);
    Text(wIn - 1.3, 2.55, 0.04, 4);
    Fill(0, D(3.4), w_, D(3.4 + rule), 0);
    MatrixCode(0.2, 3.55, 0.03, 33);
    for (int line = 0; line < 5; ++line) Text(1.5, 3.6 + line * 0.2, 0.02, 20);
    Fill(0, D(hIn - 1.35), w_, D(hIn - 1.35 + rule), 0);
    // Tracking barcode across the foot of the label.
    Barcode(0.25, hIn - 1.2, 0.02, 0.9, 38);
    Text(0.8, hIn - 0.25, 0.015, 30);
  }

  unsigned w_, h_, dpi_;
  std::vector<uint8_t> px_;
  uint32_t seed_ = 12345;
};

}  // namespace fixture
}  // namespace kyv

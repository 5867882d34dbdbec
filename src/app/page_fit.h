// Where a picture or a PDF page lands on the label (page_fit.cpp): the job's
// media at the printer's resolution is the page, and print-scaling decides
// the size of the content on it. Pure arithmetic and pixel copying, without
// PAPPL, so that the rules can be tested alone.
#pragma once

#include <cstdint>
#include <vector>

// IPP print-scaling.
enum class Scaling { kAuto, kAutoFit, kFill, kFit, kNone };

// The content's rectangle on the label, in dots; it may overhang the label
// (fill, or none for content larger than the label), and is cut there.
struct Placement {
  int64_t x = 0, y = 0;
  uint32_t width = 1, height = 1;
};

// Content of naturalWidth x naturalHeight dots (its own size at the
// printer's resolution) on a label of labelWidth x labelHeight dots:
// none keeps the size, fit scales to lie within the label, fill to cover
// it, both keeping the aspect; auto and auto-fit keep content that fits and
// fit the rest. The content is centred.
Placement PlaceOnLabel(double naturalWidth, double naturalHeight, uint32_t labelWidth, uint32_t labelHeight,
                       Scaling scaling);

// Dots along one side of a label of `hundredthsMm`, rounded.
uint32_t LabelDots(int hundredthsMm, int dpi);

// Draws label rows from a gray picture placed by a Placement: white outside
// it, each dot the mean of the picture pixels it covers (one pixel when the
// picture is enlarged, so that a picture at the label's own size is copied
// dot for dot).
class PlacedPicture {
 public:
  PlacedPicture(const uint8_t* pixels, uint32_t width, uint32_t height, const Placement& placement,
                uint32_t labelWidth);
  // Writes label row y (labelWidth bytes) into out.
  void Row(uint32_t y, uint8_t* out) const;

 private:
  // The picture's pixels [first, end) that one dot covers.
  struct Span {
    uint32_t first, end;
  };
  static Span Covered(int64_t dot, const int64_t origin, uint32_t placed, uint32_t source);

  const uint8_t* pixels_;
  uint32_t width_, height_;
  Placement placement_;
  uint32_t labelWidth_;
  uint32_t firstColumn_ = 0, endColumn_ = 0;  // label columns the picture covers
  std::vector<Span> columns_;                 // for each of them
};

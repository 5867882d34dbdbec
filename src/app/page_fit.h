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

// How the content is turned on the label.
enum class Turn { kNone, kCounterClockwise, kClockwise, kHalf };

// IPP's orientation-requested for content of contentWidth x contentHeight
// on a label of labelWidth x labelHeight: portrait (3) leaves it, landscape
// (4) turns it a quarter counter-clockwise, reverse-landscape (5) clockwise,
// reverse-portrait (6) half round; none (7, any other value) turns it as
// landscape does when its long side lies the other way than the label's.
Turn TurnFor(int orientationRequested, double contentWidth, double contentHeight, uint32_t labelWidth,
             uint32_t labelHeight);
inline bool IsQuarterTurn(Turn t) { return t == Turn::kCounterClockwise || t == Turn::kClockwise; }
// For the job's log: "upright", "turned counter-clockwise", ...
const char* TurnName(Turn t);

// Draws label rows from a gray picture turned and placed by a Placement
// (which is the turned picture's): white outside it, each dot the mean of
// the picture pixels it covers (one pixel when the picture is enlarged, so
// that a picture at the label's own size is copied dot for dot).
class PlacedPicture {
 public:
  PlacedPicture(const uint8_t* pixels, uint32_t width, uint32_t height, const Placement& placement,
                uint32_t labelWidth, Turn turn = Turn::kNone);
  // Writes label row y (labelWidth bytes) into out.
  void Row(uint32_t y, uint8_t* out) const;

 private:
  // The picture's pixels [first, end) that one dot covers.
  struct Span {
    uint32_t first, end;
  };
  static Span Covered(int64_t dot, const int64_t origin, uint32_t placed, uint32_t source);
  // The dots of a row that covers one row of the turned picture, when every
  // dot covers one pixel.
  void CopyRow(uint32_t row, uint8_t* out) const;

  const uint8_t* pixels_;
  uint32_t width_, height_;
  uint32_t turnedWidth_, turnedHeight_;
  Turn turn_;
  Placement placement_;
  uint32_t labelWidth_;
  uint32_t firstColumn_ = 0, endColumn_ = 0;  // label columns the picture covers
  std::vector<Span> columns_;                 // for each of them
  // Every column dot covers one pixel (the picture is at its own size or
  // enlarged across): a row of such dots is a copy, not a mean.
  bool singleColumns_ = false;
  // And neighbouring dots cover neighbouring pixels: one run of a row.
  bool runColumns_ = false;
};

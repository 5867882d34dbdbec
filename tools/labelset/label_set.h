// Our own set of labels: what real labels carry (text, a Code 128, a QR
// code, a gray logo, a gradient, a gray ramp), described in PDF points with
// the origin at the top left, so that the same description can be written
// as a PDF and checked dot by dot after printing.
#pragma once

#include <string>
#include <vector>

namespace kyv {
namespace labelset {

struct Shape {
  enum class Kind { kRect, kText, kGradient, kDisk };
  Kind kind = Kind::kRect;
  double x = 0, y = 0, w = 0, h = 0;  // box; a disk's is its bounding square
  double gray = 0;                    // 0 black, 1 white; a gradient's left end
  double grayEnd = 0;                 // a gradient's right end
  std::string text;
  double size = 0;  // text height in points
  bool bold = false;
};

struct Label {
  std::string name;
  double width = 0, height = 0;  // points
  std::vector<Shape> shapes;
  // What a barcode reader reports for the label, one "TYPE:data" each, in
  // zbarimg's spelling.
  std::vector<std::string> codes;
  // The flat steps of a gray ramp, if the label has one, in drawing order.
  std::vector<Shape> rampSteps;
  bool blackAndWhite = false;  // no gray anywhere
};

// The set, in the order of the pages of its PDF. Code modules are whole
// dots of a 203 dpi printer.
std::vector<Label> LabelSet();

// A 6 x 4 in label in black only, lying across (wider than long): a Code
// 128 along its width and a QR code, as a landscape page for a printer
// whose labels stand upright. Not one of the set.
Label WideShipping();

// A complete PDF with one page per label (fonts: the standard Helvetica
// faces; gradients: axial shadings).
std::string LabelPdf(const std::vector<Label>& labels);

}  // namespace labelset
}  // namespace kyv

#include "label_set.h"

#include "code128.h"
#include "qr_matrix.h"

namespace kyv {
namespace labelset {

namespace {

// Points per dot of the 203 dpi printer, so that modules fall on whole dots.
constexpr double kDot = 72.0 / 203.0;

Shape Rect(double x, double y, double w, double h, double gray = 0) {
  Shape s;
  s.x = x, s.y = y, s.w = w, s.h = h, s.gray = gray;
  return s;
}

Shape Text(double x, double baseline, double size, const std::string& text, bool bold = false) {
  Shape s;
  s.kind = Shape::Kind::kText;
  s.x = x, s.y = baseline, s.size = size, s.text = text, s.bold = bold;
  return s;
}

Shape Disk(double x, double y, double diameter, double gray) {
  Shape s = Rect(x, y, diameter, diameter, gray);
  s.kind = Shape::Kind::kDisk;
  return s;
}

Shape Gradient(double x, double y, double w, double h, double from, double to) {
  Shape s = Rect(x, y, w, h, from);
  s.kind = Shape::Kind::kGradient;
  s.grayEnd = to;
  return s;
}

// A Code 128 with its human-readable line; returns the width in points.
double AddCode128(Label& l, double x, double y, int moduleDots, double height, const std::string& data) {
  const auto widths = Code128Widths(data);
  if (!widths) return 0;
  const double module = moduleDots * kDot;
  double at = x;
  bool bar = true;
  for (int w : *widths) {
    if (bar) l.shapes.push_back(Rect(at, y, w * module, height));
    at += w * module;
    bar = !bar;
  }
  l.shapes.push_back(Text(x, y + height + 10, 8, data));
  l.codes.push_back("CODE-128:" + data);
  return at - x;
}

void AddQr(Label& l, double x, double y, int moduleDots, const std::string& data) {
  const auto qr = EncodeQr(data);
  if (!qr) return;
  const double module = moduleDots * kDot;
  // One rectangle per run of dark modules in a row keeps the PDF small.
  for (int r = 0; r < qr->size; ++r)
    for (int c = 0; c < qr->size;) {
      if (!qr->Dark(c, r)) {
        ++c;
        continue;
      }
      int end = c;
      while (end < qr->size && qr->Dark(end, r)) ++end;
      l.shapes.push_back(Rect(x + c * module, y + r * module, (end - c) * module, module));
      c = end;
    }
  l.codes.push_back("QR-Code:" + data);
}

void AddFrame(Label& l, double inset, double line) {
  l.shapes.push_back(Rect(inset, inset, l.width - 2 * inset, line));
  l.shapes.push_back(Rect(inset, l.height - inset - line, l.width - 2 * inset, line));
  l.shapes.push_back(Rect(inset, inset, line, l.height - 2 * inset));
  l.shapes.push_back(Rect(l.width - inset - line, inset, line, l.height - 2 * inset));
}

// 4 x 6 in carton label: addresses, a tracking Code 128, a QR code, a gray
// logo and a gradient band.
Label Shipping() {
  Label l;
  l.name = "shipping";
  l.width = 288, l.height = 432;
  AddFrame(l, 6, 1.5);
  // The logo: a tinted disk with a darker core, beside the sender.
  l.shapes.push_back(Disk(16, 16, 54, 0.62));
  l.shapes.push_back(Disk(31, 31, 24, 0.3));
  l.shapes.push_back(Text(80, 28, 8, "FROM: KYV Labels Ltd", true));
  l.shapes.push_back(Text(80, 40, 8, "12 Harbour Road, Unit 4"));
  l.shapes.push_back(Text(80, 52, 8, "Portsmouth PO1 2AB, United Kingdom"));
  l.shapes.push_back(Text(80, 64, 8, "Tel. +44 23 9200 0000"));
  l.shapes.push_back(Rect(6, 80, 276, 1.5));
  l.shapes.push_back(Text(16, 100, 10, "SHIP TO:", true));
  l.shapes.push_back(Text(16, 118, 13, "Dr. Ada Lovelace"));
  l.shapes.push_back(Text(16, 134, 13, "Analytical Engines GmbH"));
  l.shapes.push_back(Text(16, 150, 13, "Lagerstrasse 17, Tor 3"));
  l.shapes.push_back(Text(16, 166, 13, "20457 Hamburg, Germany", true));
  l.shapes.push_back(Rect(6, 178, 276, 1.5));
  l.shapes.push_back(Text(16, 196, 9, "TRACKING NUMBER", true));
  AddCode128(l, 24, 204, 3, 64, "KYV2026000123");
  l.shapes.push_back(Rect(6, 292, 276, 1.5));
  AddQr(l, 16, 302, 4, "https://example.com/t/KYV2026000123");
  l.shapes.push_back(Text(130, 316, 9, "WEIGHT 2.4 kg", true));
  l.shapes.push_back(Text(130, 330, 9, "PARCEL 1 OF 1"));
  l.shapes.push_back(Text(130, 344, 9, "SERVICE: EXPRESS 24"));
  l.shapes.push_back(Text(130, 358, 7, "Handle with care - keep dry"));
  // The gradient band, from paper white to near black.
  l.shapes.push_back(Gradient(16, 390, 256, 28, 1.0, 0.05));
  return l;
}

// Product label in black only, on the 4 x 6 in roll of the other labels:
// what must come out exactly as the threshold prints it when the raster is
// not smoothed.
Label Product() {
  Label l;
  l.name = "product";
  l.width = 288, l.height = 432;
  l.blackAndWhite = true;
  AddFrame(l, 5, 1);
  l.shapes.push_back(Rect(5, 216, 278, 1));
  l.shapes.push_back(Text(14, 26, 14, "Hex Bolt M8 x 40", true));
  l.shapes.push_back(Text(14, 42, 9, "DIN 933, steel 8.8, zinc plated, 100 pcs"));
  AddCode128(l, 14, 54, 2, 48, "PART-4711-B");
  AddQr(l, 188, 100, 3, "SN:0042-7781;LOT:26W50");
  l.shapes.push_back(Rect(14, 126, 160, 2));
  l.shapes.push_back(Text(14, 146, 9, "Batch 26W50   Made in EU"));
  l.shapes.push_back(Text(14, 160, 7, "Store dry. Torque 25 Nm."));
  AddCode128(l, 14, 168, 2, 24, "LOT26W50");
  l.shapes.push_back(Text(14, 250, 22, "100 PCS", true));
  l.shapes.push_back(Text(14, 280, 11, "Gross weight 1.9 kg - Box 3 of 12"));
  AddCode128(l, 14, 300, 3, 70, "(01)04012345678901");
  return l;
}

// 16-step gray ramp, from paper to black, and the same darkness as tints
// around black text.
Label Ramp() {
  Label l;
  l.name = "ramp";
  l.width = 288, l.height = 432;
  l.shapes.push_back(Text(12, 22, 10, "Gray ramp, 16 steps", true));
  const double step = 264.0 / 16;
  for (int k = 0; k < 16; ++k) {
    const Shape s = Rect(12 + k * step, 34, step, 96, 1.0 - k / 15.0);
    l.shapes.push_back(s);
    l.rampSteps.push_back(s);
  }
  for (int k = 0; k < 4; ++k) {
    const double gray = 0.85 - 0.2 * k;
    l.shapes.push_back(Rect(12 + k * 68, 160, 60, 60, gray));
    l.shapes.push_back(Text(20 + k * 68, 196, 12, "Ab" + std::to_string(k + 1), true));
  }
  l.shapes.push_back(Text(12, 250, 9, "Text on tints keeps its shape; the tints keep their darkness."));
  return l;
}

}  // namespace

std::vector<Label> LabelSet() { return {Shipping(), Product(), Ramp()}; }

Label WideShipping() {
  Label l;
  l.name = "wide-shipping";
  l.width = 432, l.height = 288;
  l.blackAndWhite = true;
  AddFrame(l, 6, 1.5);
  l.shapes.push_back(Text(16, 28, 10, "SHIP TO:", true));
  l.shapes.push_back(Text(16, 46, 13, "Analytical Engines GmbH"));
  l.shapes.push_back(Text(16, 62, 13, "Lagerstrasse 17, 20457 Hamburg", true));
  AddCode128(l, 16, 84, 3, 80, "KYV2026000456");
  AddQr(l, 300, 150, 4, "https://example.com/t/KYV2026000456");
  l.shapes.push_back(Text(16, 210, 12, "PARCEL 2 OF 3", true));
  return l;
}

}  // namespace labelset
}  // namespace kyv

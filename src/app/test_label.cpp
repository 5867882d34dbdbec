#include "app/test_label.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The label at full size, in millimetres: a margin, two lines of text
// beside the QR code, the ruler, the Code 128 and its line of text.
constexpr double kMarginMm = 2;
constexpr double kNameMm = 5;
constexpr double kTextMm = 3;
constexpr double kRulerMm = 7;
constexpr double kBarcodeMm = 8;
constexpr double kGapMm = 2;
constexpr double kQrModuleMm = 0.4;
// A QR code of up to about 60 characters at level Q is 33 modules square.
constexpr int kQrModules = 33;
// Below these the printer's fonts and codes cannot be read.
constexpr double kMinTextMm = 1.5;

// Field data as ZPL takes it: the command characters and the hex escape
// itself become escapes (the field is marked with ^FH).
std::string FieldData(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '^' || c == '~' || c == '\\' || c < 0x20) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "\\%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Field(int x, int y, const std::string& body) {
  return "^FO" + std::to_string(x) + "," + std::to_string(y) + body + "^FS\r\n";
}

std::string Text(int x, int y, int height, const std::string& text) {
  const std::string h = std::to_string(height);
  return Field(x, y, "^A0N," + h + "," + h + "^FH\\^FD" + FieldData(text));
}

std::string Box(int x, int y, int w, int h) {
  const int t = std::min(w, h);
  return Field(x, y, "^GB" + std::to_string(w) + "," + std::to_string(h) + "," + std::to_string(t));
}

}  // namespace

std::string TestLabelZpl(const TestLabelFacts& f) {
  const double dotsPerMm = f.dpi / 25.4;
  const auto dots = [&](double mm) { return std::max(1, static_cast<int>(std::lround(mm * dotsPerMm))); };
  const double lengthMm = f.lengthDots / dotsPerMm;
  const double full = 2 * kMarginMm + kNameMm + kTextMm * 2 + kGapMm * 3 + kRulerMm + kBarcodeMm + kTextMm;
  const double scale = std::clamp((lengthMm - 2 * kMarginMm) / (full - 2 * kMarginMm), kMinTextMm / kTextMm, 1.0);
  const int margin = dots(kMarginMm);
  const int width = std::max(1, f.widthDots - 2 * margin);

  std::string zpl = "^XA\r\n^CI28\r\n^PW" + std::to_string(f.widthDots) + "\r\n^LL" + std::to_string(f.lengthDots) +
                    "\r\n^LH0,0\r\n";
  // The QR code of the address in the top right corner, the words beside it.
  const int qrMag = std::clamp(dots(kQrModuleMm * scale), 1, 10);
  const int qrSide = kQrModules * qrMag;
  zpl += Field(std::max(margin, f.widthDots - margin - qrSide), margin,
               "^BQN,2," + std::to_string(qrMag) + "^FH\\^FDQA," + FieldData(f.uri));
  int y = margin;
  zpl += Text(margin, y, dots(kNameMm * scale), f.name);
  y += dots((kNameMm + kGapMm) * scale);
  char size[96];
  std::snprintf(size, sizeof size, "%d dpi, %.1f x %.1f mm", f.dpi, f.widthDots / dotsPerMm, lengthMm);
  zpl += Text(margin, y, dots(kTextMm * scale), size);
  y += dots((kTextMm + kGapMm) * scale);
  zpl += Text(margin, y, dots(kTextMm * scale), f.model);
  y = std::max(y + dots((kTextMm + kGapMm) * scale), margin + qrSide + dots(kGapMm * scale));

  // The ruler: a line across the label with a tick every millimetre,
  // longer every 5 and 10, numbered every 10.
  const int line = std::max(1, dots(0.25));
  const int ruler = dots(kRulerMm * scale);
  zpl += Box(margin, y, width, line);
  for (int mm = 0;; ++mm) {
    const int x = margin + static_cast<int>(std::lround(mm * dotsPerMm));
    if (x + line > margin + width) break;
    const double tick = mm % 10 == 0 ? 0.6 : mm % 5 == 0 ? 0.4 : 0.25;
    zpl += Box(x, y + line, line, std::max(1, static_cast<int>(ruler * tick)));
    if (mm % 10 == 0 && mm > 0) zpl += Text(x + line + 2, y + ruler * 6 / 10, ruler * 4 / 10, std::to_string(mm));
  }
  y += ruler + dots(kGapMm * scale);

  // The Code 128 of the name, as wide as the label allows: a module of a
  // quarter millimetre where it fits.
  const int symbols = static_cast<int>(f.name.size()) * 11 + 35;
  const int module = std::clamp(std::min(dots(0.25), width / std::max(1, symbols)), 1, 10);
  zpl += Field(margin, y,
               "^BY" + std::to_string(module) + "^BCN," + std::to_string(dots(kBarcodeMm * scale)) +
                   ",Y,N,N^FH\\^FD" + FieldData(f.name));
  zpl += "^PQ1\r\n^XZ\r\n";
  return zpl;
}

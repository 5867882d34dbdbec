// QR Code symbols as a square of modules, through libqrencode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyv {
namespace labelset {

struct QrMatrix {
  int size = 0;                // modules a side, without the quiet zone
  std::vector<uint8_t> dark;   // size x size, row-major, 1 = dark module
  bool Dark(int x, int y) const { return dark[static_cast<size_t>(y) * size + x] != 0; }
};

// Byte-mode symbol of the smallest version with error correction level M;
// nothing when the text does not fit or the encoder fails.
std::optional<QrMatrix> EncodeQr(const std::string& text);

}  // namespace labelset
}  // namespace kyv

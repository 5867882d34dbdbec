// Decoding of download-graphic data: the compressed and plain base64 forms
// with their CRC, the ASCII hexadecimal form with its run-length letters and
// row shorthands, and the binary forms. Independent of the filter's encoder so
// that it can serve as the encoder's oracle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyv {
namespace zplreader {

// A packed one-bit image: rows of bytesPerRow bytes, most significant bit
// first, a set bit prints a dot. Bits past `width` in a row carry nothing.
struct Bitmap {
  int width = 0;   // dots
  int height = 0;  // rows
  size_t bytesPerRow = 0;
  std::vector<uint8_t> bits;

  bool Dot(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return (bits[static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x) / 8] >> (7 - x % 8)) & 1;
  }
  void Set(int x, int y) {
    bits[static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
  }
  void Flip(int x, int y) {
    bits[static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x) / 8] ^= static_cast<uint8_t>(0x80u >> (x % 8));
  }
  size_t DotCount() const;
};

// Spaces, tabs and line breaks: printers skip them around parameters and
// inside graphic data.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// CRC-16 with polynomial 0x1021, initial value 0, no reflection; blanks are
// left out of the sum as printers do.
uint16_t GraphicCrc(std::string_view text);

// Standard base64 with padding; nullopt on any character outside the
// alphabet, misplaced padding or a length that is not a multiple of four.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

// Decodes the text data of a download command (everything after the
// parameters, up to the next command) into exactly `totalBytes` bytes of rows
// of `bytesPerRow` bytes. Forms: ":Z64:<base64 of a zlib stream>:<crc>",
// ":B64:<base64>:<crc>", and hexadecimal digits with optional line breaks, in
// which a run of the letters G-Y (1-19) and g-z (20-400) repeats the next
// digit that many times in all, ',' fills the rest of the row with zeros, '!'
// with ones, and ':' at the start of a row repeats the row before. Any
// mismatch, a bad CRC included, is an error with its reason in *error; the
// output is then left empty.
bool DecodeGraphicData(std::string_view data, size_t totalBytes, size_t bytesPerRow, std::vector<uint8_t>* out,
                       std::string* error);
// The same for data that is one row long.
bool DecodeGraphicData(std::string_view data, size_t totalBytes, std::vector<uint8_t>* out, std::string* error);

// The binary forms of a graphic field: the bitmap bytes themselves, or, when
// `compressed`, a zlib stream of them. Exactly `totalBytes` must result.
bool DecodeBinaryGraphic(std::string_view data, bool compressed, size_t totalBytes, std::vector<uint8_t>* out,
                         std::string* error);

}  // namespace zplreader
}  // namespace kyv

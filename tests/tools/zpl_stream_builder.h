// Builds small ZPL streams in the shape the filter writes them, with the
// graphic made here (zlib and a local base64), so that the reader is checked
// against data it did not produce itself.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "zpl_graphic.h"

namespace zpltest {

inline std::string Base64(const std::vector<uint8_t>& data) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t g = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    for (int k = 18; k >= 0; k -= 6) out.push_back(kAlphabet[(g >> k) & 63]);
  }
  const size_t rest = data.size() - i;
  if (rest > 0) {
    const uint32_t g = data[i] << 16 | (rest == 2 ? data[i + 1] << 8 : 0);
    out.push_back(kAlphabet[(g >> 18) & 63]);
    out.push_back(kAlphabet[(g >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(g >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(data.size());
  std::vector<uint8_t> out(size);
  if (compress(out.data(), &size, data.data(), data.size()) != Z_OK) return {};
  out.resize(size);
  return out;
}

inline std::string Crc(const std::string& text) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", kyv::zplreader::GraphicCrc(text));
  return buf;
}

// The data part of a compressed download: ":Z64:<text>:<crc>".
inline std::string Z64Data(const std::vector<uint8_t>& bits) {
  const std::string text = Base64(Deflate(bits));
  return ":Z64:" + text + ":" + Crc(text);
}

inline std::string HexData(const std::vector<uint8_t>& bits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "\r\n";
  for (uint8_t b : bits) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// The hexadecimal form with the download commands' compression, made the way
// other label software makes it: ':' for a row like the one before, ',' and
// '!' for a row's trailing zeros or ones, and a repeat count (lower-case
// letters for twenties, then an upper-case one for the rest) before a digit
// that recurs.
inline std::string CompressedHex(const std::vector<uint8_t>& bits, size_t bytesPerRow) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t row = 0; row * bytesPerRow < bits.size(); ++row) {
    const auto begin = bits.begin() + static_cast<std::ptrdiff_t>(row * bytesPerRow);
    if (row > 0 && std::equal(begin, begin + static_cast<std::ptrdiff_t>(bytesPerRow), begin - static_cast<std::ptrdiff_t>(bytesPerRow))) {
      out += ":";
      continue;
    }
    std::string digits;
    for (auto b = begin; b != begin + static_cast<std::ptrdiff_t>(bytesPerRow); ++b) {
      digits.push_back(kDigits[*b >> 4]);
      digits.push_back(kDigits[*b & 15]);
    }
    char tail = 0;
    if (digits.back() == '0' || digits.back() == 'F') {
      tail = digits.back();
      while (!digits.empty() && digits.back() == tail) digits.pop_back();
    }
    for (size_t i = 0; i < digits.size();) {
      size_t run = 1;
      while (i + run < digits.size() && digits[i + run] == digits[i]) ++run;
      if (run > 1) {
        size_t left = run;
        while (left >= 20) {
          const size_t twenties = std::min<size_t>(left / 20, 20);
          out.push_back(static_cast<char>('g' + twenties - 1));
          left -= twenties * 20;
        }
        if (left > 0) out.push_back(static_cast<char>('G' + left - 1));
      }
      out.push_back(digits[i]);
      i += run;
    }
    if (tail) out.push_back(tail == '0' ? ',' : '!');
    out += "\r\n";
  }
  return out;
}

// The data part of a plain base64 download: ":B64:<text>:<crc>".
inline std::string B64Data(const std::vector<uint8_t>& bits) {
  const std::string text = Base64(bits);
  return ":B64:" + text + ":" + Crc(text);
}

inline std::string Download(const std::vector<uint8_t>& bits, size_t bytesPerRow, const std::string& data) {
  return "~DGR:SSGFX000.GRF," + std::to_string(bits.size()) + "," + std::to_string(bytesPerRow) + "," + data + "\r\n";
}

// A 16 x 3 dot graphic: a full top row, corner dots in the middle, the left
// half of the bottom row.
inline const std::vector<uint8_t> kBits = {0xFF, 0xFF, 0x80, 0x01, 0xFF, 0x00};

// The dots of an image as text rows, '#' for a dot.
inline std::vector<std::string> DotRows(const kyv::zplreader::Bitmap& b) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.height; ++y) {
    std::string row;
    for (int x = 0; x < b.width; ++x) row.push_back(b.Dot(x, y) ? '#' : '.');
    rows.push_back(row);
  }
  return rows;
}

// One page as the filter writes it: size format, download, print block, delete.
inline std::string Page(int pw, int ll, const std::string& download, int x, int y, const std::string& pq) {
  return "^XA\r\n^PW" + std::to_string(pw) + "\r\n^LL" + std::to_string(ll) + "\r\n^XZ\r\n" + download +
         "^XA\r\n^FO" + std::to_string(x) + "," + std::to_string(y) + "\r\n^XGR:SSGFX000.GRF,1,1^FS\r\n^PQ" + pq +
         "^XZ\r\n^XA\r\n^IDR:SSGFX000.GRF^XZ\r\n";
}

}  // namespace zpltest

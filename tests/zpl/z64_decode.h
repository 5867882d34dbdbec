// Reads back a Z64 download-graphic command with zlib and an independent
// CRC, for tests of the renderer and of the whole filter.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Table-driven CRC-16/XMODEM, written independently of the encoder's bitwise loop.
inline uint16_t XmodemCrc(const std::string& text) {
  // Built once, on first use: entry i is the CRC of the single byte i with polynomial 0x1021,
  // shifted most significant bit first.
  static const auto table = [] {
    std::vector<uint16_t> t(256);
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      t[i] = c;
    }
    return t;
  }();
  // Starts from zero; each input byte indexes the table after being xored with the high byte of
  // the running CRC.
  uint16_t crc = 0;
  for (unsigned char ch : text) crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ ch) & 0xFF]);
  return crc;
}

inline std::optional<std::string> DecodeBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Only padded base64 is accepted, so a length not divisible by four returns null.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int pads = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char ch = text[i + k];
      uint32_t v = 0;
      if (ch == '=') {
        // Padding may appear only in the final group, and only in its third or fourth place.
        if (i + 4 != text.size() || k < 2) return std::nullopt;
        ++pads;
      } else {
        // A data character after a pad character makes the input invalid.
        if (pads) return std::nullopt;
        const size_t pos = alphabet.find(ch);
        if (pos == std::string::npos) return std::nullopt;
        v = static_cast<uint32_t>(pos);
      }
      // Each character adds six bits, a pad adding zeros, so four characters give 24 bits holding
      // up to three bytes.
      group = (group << 6) | v;
    }
    out.push_back(static_cast<char>(group >> 16));
    // One pad drops the last of the three bytes and two pads drop the last two.
    if (pads < 2) out.push_back(static_cast<char>(group >> 8));
    if (pads < 1) out.push_back(static_cast<char>(group));
  }
  return out;
}

// The parts of "~DG<head>:Z64:<base64>:<crc>\r\n".
struct Z64Command {
  std::string head;  // everything before ":Z64:"
  std::string base64;
  std::string crc;  // the four characters after the payload
};

inline std::optional<Z64Command> SplitZ64(const std::string& cmd) {
  const size_t marker = cmd.find(":Z64:");
  // The tail must fit seven characters after the five-character marker: a colon, four check
  // characters and CR LF.
  if (marker == std::string::npos || cmd.size() < marker + 5 + 7) return std::nullopt;
  if (cmd.compare(cmd.size() - 2, 2, "\r\n") != 0 || cmd[cmd.size() - 7] != ':') return std::nullopt;
  Z64Command z;
  z.head = cmd.substr(0, marker);
  // The payload runs from just after the marker up to that final colon.
  z.base64 = cmd.substr(marker + 5, cmd.size() - 7 - (marker + 5));
  z.crc = cmd.substr(cmd.size() - 6, 4);
  return z;
}

inline std::optional<std::string> Inflate(const std::string& stream, size_t expectedSize) {
  // One spare byte lets an output that is one byte too long still inflate and show up as a wrong
  // length. uncompress fails on anything longer, giving null.
  std::string out(expectedSize + 1, '\0');
  uLongf outLen = static_cast<uLongf>(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &outLen, reinterpret_cast<const Bytef*>(stream.data()),
                 static_cast<uLong>(stream.size())) != Z_OK)
    return std::nullopt;
  out.resize(outLen);
  return out;
}

// One whole command: its head fields, the inflated bitmap and whether the
// check value matches the payload. Null when the command cannot be read.
struct DecodedGraphic {
  std::string head;
  unsigned long total = 0;
  unsigned long bytesPerRow = 0;
  std::string bitmap;
  bool crcMatches = false;
};

inline std::optional<DecodedGraphic> DecodeGraphic(const std::string& cmd) {
  const auto z = SplitZ64(cmd);
  if (!z) return std::nullopt;
  DecodedGraphic g;
  g.head = z->head;
  // The head ends in ",total,bytesPerRow,".
  const size_t last = z->head.size() - 1;
  // mid is the comma before bytesPerRow and first the comma before total.
  const size_t mid = z->head.rfind(',', last - 1);
  const size_t first = mid == std::string::npos ? mid : z->head.rfind(',', mid - 1);
  if (z->head.empty() || z->head[last] != ',' || first == std::string::npos) return std::nullopt;
  g.total = std::stoul(z->head.substr(first + 1, mid - first - 1));
  g.bytesPerRow = std::stoul(z->head.substr(mid + 1, last - mid - 1));
  char crc[5];
  // Formats as four lower-case hex digits and compares them as text. A mismatch only clears
  // crcMatches; decoding still goes on.
  std::snprintf(crc, sizeof crc, "%04x", XmodemCrc(z->base64));
  g.crcMatches = z->crc == crc;
  const auto stream = DecodeBase64(z->base64);
  if (!stream) return std::nullopt;
  // The total from the head is the expected inflated size.
  const auto bitmap = Inflate(*stream, g.total);
  if (!bitmap) return std::nullopt;
  g.bitmap = *bitmap;
  return g;
}

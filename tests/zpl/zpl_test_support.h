// Helpers shared by the renderer tests: capture what the writers hand to the
// output sink, and read back a Z64 download-graphic command with zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "zpl/ZPLIIRender.h"

struct Captured {
  std::string bytes;
  int writes = 0;
};

inline void AttachCapture(CZPLIIRenderClass& r, Captured& out) {
  r.SetOutputSink([&out](const void* data, size_t size) {
    out.bytes.append(static_cast<const char*>(data), size);
    ++out.writes;
    return size;
  });
}

// Table-driven CRC-16/XMODEM, written independently of the encoder's bitwise loop.
inline uint16_t XmodemCrc(const std::string& text) {
  static const auto table = [] {
    std::vector<uint16_t> t(256);
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      t[i] = c;
    }
    return t;
  }();
  uint16_t crc = 0;
  for (unsigned char ch : text) crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ ch) & 0xFF]);
  return crc;
}

inline std::optional<std::string> DecodeBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int pads = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char ch = text[i + k];
      uint32_t v = 0;
      if (ch == '=') {
        if (i + 4 != text.size() || k < 2) return std::nullopt;
        ++pads;
      } else {
        if (pads) return std::nullopt;
        const size_t pos = alphabet.find(ch);
        if (pos == std::string::npos) return std::nullopt;
        v = static_cast<uint32_t>(pos);
      }
      group = (group << 6) | v;
    }
    out.push_back(static_cast<char>(group >> 16));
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
  if (marker == std::string::npos || cmd.size() < marker + 5 + 7) return std::nullopt;
  if (cmd.compare(cmd.size() - 2, 2, "\r\n") != 0 || cmd[cmd.size() - 7] != ':') return std::nullopt;
  Z64Command z;
  z.head = cmd.substr(0, marker);
  z.base64 = cmd.substr(marker + 5, cmd.size() - 7 - (marker + 5));
  z.crc = cmd.substr(cmd.size() - 6, 4);
  return z;
}

inline std::optional<std::string> Inflate(const std::string& stream, size_t expectedSize) {
  std::string out(expectedSize + 1, '\0');
  uLongf outLen = static_cast<uLongf>(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &outLen, reinterpret_cast<const Bytef*>(stream.data()),
                 static_cast<uLong>(stream.size())) != Z_OK)
    return std::nullopt;
  out.resize(outLen);
  return out;
}

// Fixes the local time zone for one test and restores the previous one.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old, hadTz_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadTz_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool hadTz_ = false;
};

#include "zpl_graphic.h"

#include <zlib.h>

#include <cstdio>

namespace kyv {
namespace zplreader {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Inflates a whole zlib stream into exactly `expected` bytes; output beyond
// that is refused before it is produced, so a small stream cannot balloon.
bool Inflate(const std::vector<uint8_t>& in, size_t expected, std::vector<uint8_t>* out,
             std::string* error) {
  out->assign(expected, 0);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    *error = "zlib could not start";
    return false;
  }
  uint8_t spare = 0;
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out->empty() ? &spare : out->data();
  zs.avail_out = static_cast<uInt>(expected);
  int rc = inflate(&zs, Z_FINISH);
  if ((rc == Z_OK || rc == Z_BUF_ERROR) && zs.avail_out == 0) {
    // Full output: one more byte tells "longer than declared" from a stream
    // that only has its trailer left.
    zs.next_out = &spare;
    zs.avail_out = 1;
    rc = inflate(&zs, Z_FINISH);
  }
  const size_t produced = zs.total_out;
  const uInt leftIn = zs.avail_in;
  inflateEnd(&zs);
  if (produced > expected) {
    *error = "compressed graphic holds more bytes than its declared size";
    return false;
  }
  if (rc != Z_STREAM_END) {
    *error = "compressed graphic data is corrupt or cut short";
    return false;
  }
  if (produced != expected) {
    *error = "compressed graphic holds " + std::to_string(produced) + " bytes, declared " +
             std::to_string(expected);
    return false;
  }
  if (leftIn != 0) {
    *error = "bytes follow the end of the compressed graphic";
    return false;
  }
  return true;
}

bool DecodeBase64Form(std::string_view body, bool compressed, size_t totalBytes,
                      std::vector<uint8_t>* out, std::string* error) {
  const size_t colon = body.rfind(':');
  if (colon == std::string_view::npos) {
    *error = "graphic data has no CRC";
    return false;
  }
  const std::string_view text = body.substr(0, colon);
  const std::string_view crcText = Trim(body.substr(colon + 1));
  if (crcText.size() != 4) {
    *error = "graphic CRC is not four hexadecimal digits";
    return false;
  }
  unsigned declared = 0;
  for (char c : crcText) {
    const int v = HexValue(c);
    if (v < 0) {
      *error = "graphic CRC is not four hexadecimal digits";
      return false;
    }
    declared = declared * 16 + static_cast<unsigned>(v);
  }
  const uint16_t actual = GraphicCrc(text);
  if (actual != declared) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "graphic CRC mismatch: data gives %04x, command says %04x", actual, declared);
    *error = msg;
    return false;
  }
  std::optional<std::vector<uint8_t>> raw = DecodeBase64(text);
  if (!raw) {
    *error = "graphic data is not valid base64";
    return false;
  }
  if (compressed) return Inflate(*raw, totalBytes, out, error);
  if (raw->size() != totalBytes) {
    *error = "graphic holds " + std::to_string(raw->size()) + " bytes, declared " + std::to_string(totalBytes);
    return false;
  }
  *out = std::move(*raw);
  return true;
}

bool DecodeHexForm(std::string_view body, size_t totalBytes, std::vector<uint8_t>* out,
                   std::string* error) {
  out->assign(totalBytes, 0);
  size_t digits = 0;
  for (char c : body) {
    if (IsBlank(c)) continue;
    const int v = HexValue(c);
    if (v < 0) {
      *error = "graphic data holds a character that is not a hexadecimal digit";
      return false;
    }
    if (digits >= 2 * totalBytes) {
      *error = "graphic data is longer than its declared size";
      return false;
    }
    (*out)[digits / 2] |= static_cast<uint8_t>(digits % 2 == 0 ? v << 4 : v);
    ++digits;
  }
  if (digits != 2 * totalBytes) {
    *error = "graphic data is cut short: " + std::to_string(digits) + " of " +
             std::to_string(2 * totalBytes) + " hexadecimal digits";
    return false;
  }
  return true;
}

}  // namespace

size_t Bitmap::DotCount() const {
  size_t n = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) n += Dot(x, y) ? 1 : 0;
  }
  return n;
}

uint16_t GraphicCrc(std::string_view text) {
  uint16_t crc = 0;
  for (char ch : text) {
    if (ch == ' ') continue;
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(ch) << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1);
    }
  }
  return crc;
}

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool lastGroup = i + 4 == text.size();
    uint32_t group = 0;
    int pads = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=') {
        // Padding only closes the last group, and only its last one or two places.
        if (!lastGroup || k < 2) return std::nullopt;
        ++pads;
        group <<= 6;
        continue;
      }
      const int v = Base64Value(c);
      if (v < 0 || pads > 0) return std::nullopt;
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    out.push_back(static_cast<uint8_t>(group >> 16));
    if (pads < 2) out.push_back(static_cast<uint8_t>(group >> 8));
    if (pads < 1) out.push_back(static_cast<uint8_t>(group));
  }
  return out;
}

bool DecodeGraphicData(std::string_view data, size_t totalBytes, std::vector<uint8_t>* out,
                       std::string* error) {
  out->clear();
  const std::string_view body = Trim(data);
  bool ok = false;
  if (body.substr(0, 5) == ":Z64:") {
    ok = DecodeBase64Form(body.substr(5), true, totalBytes, out, error);
  } else if (body.substr(0, 5) == ":B64:") {
    ok = DecodeBase64Form(body.substr(5), false, totalBytes, out, error);
  } else {
    ok = DecodeHexForm(body, totalBytes, out, error);
  }
  if (!ok) out->clear();
  return ok;
}

}  // namespace zplreader
}  // namespace kyv

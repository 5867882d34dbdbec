/*
 * Decodes download-graphic data into an exact byte count. DecodeGraphicData checks that the size
 * is whole rows, trims the text and picks the form by prefix: the base64 forms check the CRC over
 * the text, decode it and, for :Z64:, inflate it, while anything else goes through HexGraphic,
 * which writes half bytes into a zeroed buffer. DecodeBinaryGraphic takes raw or zlib bytes
 * directly, with the same inflation limits. On failure the output vector is cleared.
 */
#include "zpl_graphic.h"

#include <zlib.h>

#include <algorithm>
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
bool Inflate(const uint8_t* in, size_t inSize, size_t expected, std::vector<uint8_t>* out, std::string* error) {
  // The output buffer is sized up front and given to zlib as its only room, so inflation cannot
  // write past the declared size.
  out->assign(expected, 0);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    *error = "zlib could not start";
    return false;
  }
  uint8_t spare = 0;
  zs.next_in = const_cast<Bytef*>(in);
  zs.avail_in = static_cast<uInt>(inSize);
  // An empty vector may have no storage, so a one-byte spare gives zlib a valid address while
  // avail_out stays 0.
  zs.next_out = out->empty() ? &spare : out->data();
  zs.avail_out = static_cast<uInt>(expected);
  int rc = inflate(&zs, Z_FINISH);
  if ((rc == Z_OK || rc == Z_BUF_ERROR) && zs.avail_out == 0) {
    // Full output: one more byte tells "longer than declared" from a stream
    // that only has its trailer left.
    zs.next_out = &spare;
    zs.avail_out = 1;
    // If data remains, total_out reaches expected + 1 and the first check below fires; if only the
    // trailer was left, rc becomes Z_STREAM_END and total_out stays at expected.
    rc = inflate(&zs, Z_FINISH);
  }
  const size_t produced = zs.total_out;
  const uInt leftIn = zs.avail_in;
  inflateEnd(&zs);
  // This comes first because a stream longer than the room given also fails to reach its end, and
  // would otherwise be reported as corrupt.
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
  // The last colon separates the CRC, so everything before it is the encoded data.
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
  // The CRC covers the base64 text as written, before decoding; a mismatch stops before any
  // decoding work.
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
  // Compressed data must inflate to exactly totalBytes; plain data must decode to it.
  if (compressed) return Inflate(raw->data(), raw->size(), totalBytes, out, error);
  if (raw->size() != totalBytes) {
    *error = "graphic holds " + std::to_string(raw->size()) + " bytes, declared " + std::to_string(totalBytes);
    return false;
  }
  *out = std::move(*raw);
  return true;
}

// Repeat letters: G-Y count 1-19, g-z count 20-400; a run of them adds up.
size_t RepeatValue(char c) {
  // Zero means no repeat letter, which lets the caller test the value in an if. Example: 'h' then
  // 'I' give 40 + 3 = 43 copies of the next digit.
  if (c >= 'G' && c <= 'Y') return static_cast<size_t>(c - 'G' + 1);
  if (c >= 'g' && c <= 'z') return static_cast<size_t>(c - 'g' + 1) * 20;
  return 0;
}

// Works in hexadecimal digits (half bytes) so that a row shorthand may follow
// an odd number of digits, as a row of an odd number of digits' worth of dots
// ends that way.
class HexGraphic {
 public:
  // Counts are in half bytes: totalBytes 6 with bytesPerRow 3 gives 12 digits in rows of 6. The
  // output is zeroed so that Put can OR each digit in.
  HexGraphic(size_t totalBytes, size_t bytesPerRow, std::vector<uint8_t>* out)
      : digits_(2 * totalBytes), rowDigits_(2 * bytesPerRow), out_(out) {
    out_->assign(totalBytes, 0);
  }

  bool Decode(std::string_view body, std::string* error) {
    size_t repeat = 0;
    for (char c : body) {
      // Blanks may fall anywhere, even between repeat letters and their digit.
      if (IsBlank(c)) continue;
      if (const size_t r = RepeatValue(c)) {
        repeat += r;
        // Checked as the letters accumulate, so a long run of letters fails before its count can
        // pass the remaining room.
        if (repeat > digits_ - std::min(at_, digits_)) {
          *error = "graphic data repeats a digit past its declared size";
          return false;
        }
        continue;
      }
      const int v = HexValue(c);
      if (v < 0 && repeat > 0) {
        *error = "graphic data has a repeat count that no hexadecimal digit follows";
        return false;
      }
      if (v >= 0) {
        if (!Put(v, repeat > 0 ? repeat : 1, error)) return false;
        repeat = 0;
      } else if (c == ',' || c == '!') {
        // Fills up to the row's end: with rows of 6 digits and at_ 8, 4 digits are filled, and at
        // a row start a whole row is. Zeros leave the bytes as they are and only advance at_.
        if (!Put(c == ',' ? 0 : 15, rowDigits_ - at_ % rowDigits_, error)) return false;
      } else if (c == ':') {
        if (!RepeatRow(error)) return false;
      } else {
        *error = "graphic data holds a character that is not a hexadecimal digit";
        return false;
      }
    }
    if (repeat > 0) {
      *error = "graphic data ends with a repeat count";
      return false;
    }
    if (at_ != digits_) {
      *error = "graphic data is cut short: " + std::to_string(at_) + " of " + std::to_string(digits_) +
               " hexadecimal digits";
      return false;
    }
    return true;
  }

 private:
  bool Put(int value, size_t count, std::string* error) {
    if (count > digits_ - at_) {
      *error = "graphic data is longer than its declared size";
      return false;
    }
    // An even position is the high half of its byte: at_ 5 is the low half of byte 2.
    for (size_t end = at_ + count; at_ < end; ++at_) {
      (*out_)[at_ / 2] |= static_cast<uint8_t>(at_ % 2 == 0 ? value << 4 : value);
    }
    return true;
  }

  bool RepeatRow(std::string* error) {
    if (at_ % rowDigits_ != 0) {
      *error = "graphic data repeats a row (':') in the middle of a row";
      return false;
    }
    if (at_ == 0) {
      *error = "graphic data repeats a row (':') before its first row";
      return false;
    }
    if (rowDigits_ > digits_ - at_) {
      *error = "graphic data is longer than its declared size";
      return false;
    }
    // at_ is on a row boundary and rows hold whole bytes, so at_ / 2 is the current row's first
    // byte: with 3-byte rows and at_ 12, bytes 3 to 5 are copied to 6 to 8.
    const size_t row = rowDigits_ / 2;
    const size_t from = at_ / 2 - row;
    std::copy_n(out_->begin() + static_cast<std::ptrdiff_t>(from), row,
                out_->begin() + static_cast<std::ptrdiff_t>(from + row));
    at_ += rowDigits_;
    return true;
  }

  const size_t digits_;
  const size_t rowDigits_;
  std::vector<uint8_t>* out_;
  size_t at_ = 0;
};

}  // namespace

// Only dots within width count, so padding bits past it are ignored.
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
    // Only the space character is left out; each other byte is fed in most significant bit first.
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
    // One pad leaves two bytes and two pads leave one: 8 characters ending in "==" give 3 + 1 = 4
    // bytes.
    if (pads < 2) out.push_back(static_cast<uint8_t>(group >> 8));
    if (pads < 1) out.push_back(static_cast<uint8_t>(group));
  }
  return out;
}

bool DecodeGraphicData(std::string_view data, size_t totalBytes, size_t bytesPerRow, std::vector<uint8_t>* out,
                       std::string* error) {
  out->clear();
  // A size of 10 bytes with 4-byte rows is refused here; 0 bytes passes with any nonzero row
  // length.
  if (bytesPerRow == 0 || totalBytes % bytesPerRow != 0) {
    *error = "graphic size is not a whole number of rows";
    return false;
  }
  const std::string_view body = Trim(data);
  bool ok = false;
  if (body.substr(0, 5) == ":Z64:") {
    ok = DecodeBase64Form(body.substr(5), true, totalBytes, out, error);
  } else if (body.substr(0, 5) == ":B64:") {
    ok = DecodeBase64Form(body.substr(5), false, totalBytes, out, error);
  } else {
    ok = HexGraphic(totalBytes, bytesPerRow, out).Decode(body, error);
  }
  if (!ok) out->clear();
  return ok;
}

bool DecodeGraphicData(std::string_view data, size_t totalBytes, std::vector<uint8_t>* out, std::string* error) {
  // A row length of 1 keeps a zero totalBytes from failing the whole-row check.
  return DecodeGraphicData(data, totalBytes, totalBytes > 0 ? totalBytes : 1, out, error);
}

bool DecodeBinaryGraphic(std::string_view data, bool compressed, size_t totalBytes, std::vector<uint8_t>* out,
                         std::string* error) {
  out->clear();
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  if (compressed) {
    if (!Inflate(bytes, data.size(), totalBytes, out, error)) {
      out->clear();
      return false;
    }
    return true;
  }
  if (data.size() != totalBytes) {
    *error = "binary graphic holds " + std::to_string(data.size()) + " bytes, declared " + std::to_string(totalBytes);
    return false;
  }
  out->assign(bytes, bytes + data.size());
  return true;
}

}  // namespace zplreader
}  // namespace kyv

/*
 * Encodes bytes as base64 with '=' padding, four characters for every three bytes, ending with a
 * NUL.
 */
#include "zpl/zb64_encode.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

void CZB64Encode::Encode_char(unsigned long bits, int last, unsigned char* text, int pos) {
  if (text == nullptr || pos < 0 || last < 0 || last > 2) return;
  // Align a short group so that its first byte sits in bits 23..16.
  const unsigned long group = (bits << (8 * (2 - last))) & 0xFFFFFFul;
  // A group of last+1 bytes yields last+2 characters, padded to four with '='; e.g. one byte 0x4D
  // becomes group 0x4D0000, indices 19 and 16, so "TQ==".
  const int present = last + 2;
  for (int i = 0; i < 4; ++i) {
    const int shift = 18 - 6 * i;
    text[pos + i] = static_cast<unsigned char>(i < present ? kAlphabet[(group >> shift) & 0x3F] : '=');
  }
}

// text needs room for 4*ceil(len/3)+1 bytes; null data or len <= 0 writes only the terminator.
void CZB64Encode::EncodeBase64(unsigned char const* data, unsigned char* text, int len) {
  if (text == nullptr) return;
  int pos = 0;
  if (data != nullptr && len > 0) {
    unsigned long acc = 0;
    int inGroup = 0;
    for (int i = 0; i < len; ++i) {
      acc = (acc << 8) | data[i];
      if (++inGroup == 3) {
        Encode_char(acc, 2, text, pos);
        pos += 4;
        acc = 0;
        inGroup = 0;
      }
    }
    if (inGroup > 0) {
      Encode_char(acc, inGroup - 1, text, pos);
      pos += 4;
    }
  }
  text[pos] = 0;
}

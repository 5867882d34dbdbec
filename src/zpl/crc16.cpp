#include "zpl/zb64_encode.h"

#include <cstdint>
#include <cstring>

namespace {

// The check's polynomial applied to each byte value, most significant bit
// first, and (entry[k]) to each byte value followed by k zero bytes: four
// bytes at a time, since the check is linear and its 16-bit register is
// shifted out after two bytes.
struct CrcTables {
  uint16_t entry[4][256];
  CrcTables() {
    for (uint32_t v = 0; v < 256; ++v) {
      uint32_t crc = v << 8;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1;
      entry[0][v] = static_cast<uint16_t>(crc);
    }
    for (int k = 1; k < 4; ++k)
      for (uint32_t v = 0; v < 256; ++v)
        entry[k][v] = static_cast<uint16_t>((entry[k - 1][v] << 8) ^ entry[0][entry[k - 1][v] >> 8]);
  }
};
const CrcTables kCrc;

inline uint32_t Step(uint32_t crc, uint8_t byte) {
  return ((crc << 8) ^ kCrc.entry[0][((crc >> 8) ^ byte) & 0xFFu]) & 0xFFFFu;
}

// Whether any of four bytes is a blank.
inline bool HasBlank(const unsigned char* p) {
  uint32_t x;
  std::memcpy(&x, p, sizeof x);
  x ^= 0x20202020u;
  return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}

}  // namespace

unsigned short CZB64Encode::CRC16_ZB64(unsigned char* bytes, unsigned int len, short init) {
  uint32_t crc = static_cast<uint16_t>(init);
  if (bytes == nullptr) return static_cast<unsigned short>(crc);
  unsigned int i = 0;
  // Printers compute the check over the payload with blanks removed; base64
  // text has none, and four bytes without one go through at once.
  while (i + 4 <= len) {
    const unsigned char* p = bytes + i;
    if (HasBlank(p)) {
      for (int k = 0; k < 4; ++k)
        if (p[k] != ' ') crc = Step(crc, p[k]);
    } else {
      crc = kCrc.entry[3][(crc >> 8) ^ p[0]] ^ kCrc.entry[2][(crc & 0xFFu) ^ p[1]] ^ kCrc.entry[1][p[2]] ^
            kCrc.entry[0][p[3]];
    }
    i += 4;
  }
  for (; i < len; ++i)
    if (bytes[i] != ' ') crc = Step(crc, bytes[i]);
  return static_cast<unsigned short>(crc);
}

#include "zpl/ZB64Encode.h"

#include <cstdint>

unsigned short CZB64Encode::CRC16_ZB64(unsigned char* bytes, unsigned int len, short init) {
  uint32_t crc = static_cast<uint16_t>(init);
  if (bytes == nullptr) return static_cast<unsigned short>(crc);
  for (unsigned int i = 0; i < len; ++i) {
    // Printers compute the check over the payload with blanks removed.
    if (bytes[i] == ' ') continue;
    uint32_t d = static_cast<uint32_t>(bytes[i]) << 8;
    for (int bit = 0; bit < 8; ++bit) {
      crc = ((crc ^ d) & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1;
      d <<= 1;
    }
    crc &= 0xFFFFu;
  }
  return static_cast<unsigned short>(crc);
}

#include "zpl/zb64_encode.h"

#include <cstdint>

namespace {

// The check's polynomial applied to each byte value, most significant bit
// first: a byte at a time instead of eight steps.
struct CrcTable {
  uint16_t entry[256];
  CrcTable() {
    for (uint32_t v = 0; v < 256; ++v) {
      uint32_t crc = v << 8;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1;
      entry[v] = static_cast<uint16_t>(crc);
    }
  }
};
const CrcTable kCrcTable;

}  // namespace

unsigned short CZB64Encode::CRC16_ZB64(unsigned char* bytes, unsigned int len, short init) {
  uint32_t crc = static_cast<uint16_t>(init);
  if (bytes == nullptr) return static_cast<unsigned short>(crc);
  for (unsigned int i = 0; i < len; ++i) {
    // Printers compute the check over the payload with blanks removed.
    if (bytes[i] == ' ') continue;
    crc = ((crc << 8) ^ kCrcTable.entry[((crc >> 8) ^ bytes[i]) & 0xFFu]) & 0xFFFFu;
  }
  return static_cast<unsigned short>(crc);
}

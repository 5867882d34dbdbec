// Text of one download-graphic command (~DG) for a packed one-bit label
// bitmap, either deflated and base64-encoded with a CRC (the :Z64: form) or
// wrapped around bitmap bytes the caller already wrote as hexadecimal text.
// The encoder keeps no state between calls but the deflate's scratch memory,
// which it reuses; every result lives for one call.
#pragma once

#include <memory>

#include "zpl/deflate_default.h"

class CZB64Encode {
 public:
  // Output forms selected by EncodeZB64's mode.
  static constexpr short kModeZ64 = 0;
  static constexpr short kModeHex = 1;

  // data:        mode 0: `total` bitmap bytes; mode 1: 2 x `total` hex characters.
  // total:       the graphic's byte count (the t field of ~DG), must be > 0.
  // outBuf:      in: a caller buffer, or null to let the encoder allocate one with
  //              calloc (exactly the text length, no terminating zero; the caller
  //              frees it). out: the buffer holding the text.
  // outLen:      in: capacity of a caller buffer. out: see the result rules below.
  // bytesPerRow: the w field of ~DG.
  // name:        stored object name (zero-terminated) or null for R:SSGFX000.GRF.
  // toFlash:     mode 0 only: store in E: instead of R:.
  //
  // Mode 0 returns the text length; an allocated buffer's length is also stored
  // in *outLen, while a caller buffer's *outLen is left as it was. Mode 1 returns
  // 0 and reports the text length in *outLen only. Any failure (null or empty
  // data, unknown mode, deflate or allocation failure, a caller buffer too small)
  // returns 0 and delivers no text; a caller buffer is never written partly.
  unsigned int EncodeZB64(unsigned char* data, unsigned int total, short mode, unsigned char** outBuf,
                          unsigned int* outLen, unsigned int bytesPerRow, unsigned char* name, bool toFlash);

  // One-shot zlib deflate at the default level and window: the very stream
  // zlib writes, by the faster search of deflate_default.h up to its input
  // limit and by zlib itself beyond. Returns the length of the zlib stream
  // written to dst, or 0 when anything fails or dstCap is too small for the
  // whole stream.
  int LZcompress(char* src, char* dst, int srcLen, int dstCap);

  // Standard base64 without line breaks, followed by a zero byte; text needs
  // 4 x ceil(len / 3) + 1 bytes.
  void EncodeBase64(unsigned char const* data, unsigned char* text, int len);

  // Writes the four characters of one group at text[pos]. last is the index
  // of the group's last byte: 2 for three bytes, 1 for two, 0 for one (the
  // missing characters become '=').
  void Encode_char(unsigned long bits, int last, unsigned char* text, int pos);

  // CRC-16, polynomial 0x1021, MSB first, no reflection, no final XOR; spaces
  // are skipped. With init 0 this is CRC-16/XMODEM.
  unsigned short CRC16_ZB64(unsigned char* bytes, unsigned int len, short init);

 private:
  std::unique_ptr<kyv::deflate::DefaultDeflater> m_deflater;  // made at the first deflate
};

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "zpl/zb64_encode.h"
#include "zpl/graphic_object.h"
#include "common/malloc_bytes.h"

namespace {

// ":" + four hex digits of the CRC + CR LF.
constexpr size_t kZ64TailLen = 7;
// The deflate scratch is handed to zlib as an int; larger graphics (far
// beyond any label) are refused rather than wrapped.
constexpr unsigned int kMaxZ64Total = INT_MAX / 3 - 12;

// Everything before the payload: "~DGR:SSGFX000.GRF,t,w," and the form's
// marker. Returns the length, or -1 when a caller's name is too long for any
// printer object name (the head would not fit).
int FormatHead(char (&head)[256], char store, const unsigned char* name, unsigned int total,
               unsigned int bytesPerRow, const char* marker) {
  const int t = static_cast<int>(total);
  const int w = static_cast<int>(bytesPerRow);
  const int n = name == nullptr
                    ? std::snprintf(head, sizeof head, "~DG%c:%s.%s,%d,%d,%s", store, kGraphicObjectName, kGraphicObjectExt, t, w,
                                    marker)
                    : std::snprintf(head, sizeof head, "~DG%c:%s,%d,%d,%s", store,
                                    reinterpret_cast<const char*>(name), t, w, marker);
  return (n < 0 || static_cast<size_t>(n) >= sizeof head) ? -1 : n;
}

// Where a text of `len` bytes is composed: the caller's buffer when it holds
// that much, otherwise a fresh zero-filled block owned by `fresh`. Null when
// the caller's buffer is too small or the allocation fails.
unsigned char* Destination(unsigned char* callerBuf, unsigned int capacity, size_t len, MallocBytes* fresh) {
  if (callerBuf != nullptr) return capacity >= len ? callerBuf : nullptr;
  *fresh = CallocBytes(len);
  return fresh->get();
}

}  // namespace

unsigned int CZB64Encode::EncodeZB64(unsigned char* data, unsigned int total, short mode, unsigned char** outBuf,
                                     unsigned int* outLen, unsigned int bytesPerRow, unsigned char* name,
                                     bool toFlash) {
  if (data == nullptr || total == 0 || outBuf == nullptr || outLen == nullptr) return 0;
  char head[256];
  MallocBytes fresh;

  if (mode == kModeHex) {
    // The hex form always goes to the volatile store.
    const int headLen = FormatHead(head, 'R', name, total, bytesPerRow, "\r\n");
    if (headLen < 0) return 0;
    const size_t len = static_cast<size_t>(headLen) + 2 * static_cast<size_t>(total) + 2;
    unsigned char* dst = len <= UINT_MAX ? Destination(*outBuf, *outLen, len, &fresh) : nullptr;
    if (dst == nullptr) {
      // This form reports its text only through the length: 0 says "no text".
      *outLen = 0;
      return 0;
    }
    std::memcpy(dst, head, static_cast<size_t>(headLen));
    std::memcpy(dst + headLen, data, 2 * static_cast<size_t>(total));
    std::memcpy(dst + len - 2, "\r\n", 2);
    if (fresh) *outBuf = fresh.release();
    *outLen = static_cast<unsigned int>(len);
    return 0;
  }

  if (mode != kModeZ64) {
    if (*outBuf == nullptr) *outLen = 0;
    return 0;
  }
  if (total > kMaxZ64Total) return 0;

  // zlib's own bound for its default settings: deflate writes every byte it
  // reports, so the scratch needs no clearing.
  const size_t scratchCap = compressBound(total);
  MallocBytes deflated{static_cast<unsigned char*>(std::malloc(scratchCap))};
  if (!deflated) return 0;
  const int c = LZcompress(reinterpret_cast<char*>(data), reinterpret_cast<char*>(deflated.get()),
                           static_cast<int>(total), static_cast<int>(scratchCap));
  if (c <= 0) return 0;

  const int headLen = FormatHead(head, toFlash ? 'E' : 'R', name, total, bytesPerRow, ":Z64:");
  if (headLen < 0) return 0;
  const size_t textLen = 4 * ((static_cast<size_t>(c) + 2) / 3);
  const size_t len = static_cast<size_t>(headLen) + textLen + kZ64TailLen;
  if (len > UINT_MAX) return 0;
  unsigned char* dst = Destination(*outBuf, *outLen, len, &fresh);
  if (dst == nullptr) return 0;

  std::memcpy(dst, head, static_cast<size_t>(headLen));
  unsigned char* text = dst + headLen;
  // The zero that ends the base64 text lands where the tail's colon goes.
  EncodeBase64(deflated.get(), text, c);
  const unsigned short crc = CRC16_ZB64(text, static_cast<unsigned int>(textLen), 0);
  char tail[kZ64TailLen + 1];
  std::snprintf(tail, sizeof tail, ":%04x\r\n", crc);
  std::memcpy(text + textLen, tail, kZ64TailLen);

  if (fresh) {
    *outBuf = fresh.release();
    *outLen = static_cast<unsigned int>(len);
  }
  return static_cast<unsigned int>(len);
}

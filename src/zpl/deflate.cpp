#include <zlib.h>

#include "zpl/zb64_encode.h"

int CZB64Encode::LZcompress(char* src, char* dst, int srcLen, int dstCap) {
  if (src == nullptr || dst == nullptr || srcLen < 0 || dstCap <= 0) return 0;

  z_stream strm{};
  if (deflateInit(&strm, Z_DEFAULT_COMPRESSION) != Z_OK) return 0;
  // zlib only reads the input; its interface is not const-qualified.
  strm.next_in = reinterpret_cast<Bytef*>(src);
  strm.avail_in = static_cast<uInt>(srcLen);
  strm.next_out = reinterpret_cast<Bytef*>(dst);
  strm.avail_out = static_cast<uInt>(dstCap);

  int rc;
  do {
    rc = deflate(&strm, Z_FINISH);
  } while (rc == Z_OK);
  const uLong produced = strm.total_out;
  // The stream is ended on every path; only a finished stream that was also
  // ended cleanly counts, so a truncated graphic never reaches the printer.
  const int endRc = deflateEnd(&strm);
  if (rc != Z_STREAM_END || endRc != Z_OK) return 0;
  return static_cast<int>(produced);
}

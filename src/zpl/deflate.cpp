#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "zpl/zb64_encode.h"

int CZB64Encode::LZcompress(char* src, char* dst, int srcLen, int dstCap) {
  if (src == nullptr || dst == nullptr || srcLen < 0 || dstCap <= 0) return 0;

  if (static_cast<size_t>(srcLen) <= kyv::deflate::DefaultDeflater::kMaxInput) {
    try {
      if (!m_deflater) m_deflater = std::make_unique<kyv::deflate::DefaultDeflater>();
      const std::vector<uint8_t>* stream = m_deflater->Deflate(reinterpret_cast<const uint8_t*>(src),
                                                               static_cast<size_t>(srcLen));
      if (stream != nullptr) {
        if (stream->size() > static_cast<size_t>(dstCap)) return 0;
        std::memcpy(dst, stream->data(), stream->size());
        return static_cast<int>(stream->size());
      }
    } catch (const std::bad_alloc&) {
      // zlib's own memory does not grow with the input: it may still do.
      m_deflater.reset();
    }
  }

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

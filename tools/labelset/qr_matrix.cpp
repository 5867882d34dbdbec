#include "qr_matrix.h"

#include <qrencode.h>

#include <memory>

namespace kyv {
namespace labelset {

std::optional<QrMatrix> EncodeQr(const std::string& text) {
  struct Free {
    void operator()(QRcode* q) const { QRcode_free(q); }
  };
  std::unique_ptr<QRcode, Free> code{QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M)};
  if (!code || code->width <= 0) return std::nullopt;
  QrMatrix m;
  m.size = code->width;
  m.dark.resize(static_cast<size_t>(m.size) * m.size);
  // The encoder's lowest bit of each byte tells dark; the others are its own.
  for (size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = code->data[i] & 1;
  return m;
}

}  // namespace labelset
}  // namespace kyv

#include "app/raster_rows.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/raster_fields.h"

namespace {

// The raster library's unit of a run: a pixel's bytes in chunked order.
uint32_t RunUnit(const cups_page_header2_t& h) { return std::max(1u, (h.cupsBitsPerPixel + 7) / 8); }

}  // namespace

RasterSource::RasterSource(int fd) : fd_(fd), buffer_(1 << 14) {
  struct stat st;
  if (fstat(fd, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
  // The stream's first word says whether its rows are compressed: version 2
  // (either byte order) and Apple raster are, versions 1 and 3 are not.
  char sync[4];
  if (pread(fd, sync, sizeof sync, 0) == static_cast<ssize_t>(sizeof sync)) {
    packed_ = std::memcmp(sync, "RaS2", 4) == 0 || std::memcmp(sync, "2SaR", 4) == 0 ||
              std::memcmp(sync, "UNIR", 4) == 0;
  }
}

ssize_t RasterSource::Fill() {
  ssize_t n;
  do n = read(fd_, buffer_.data(), buffer_.size());
  while (n < 0 && errno == EINTR);
  if (n > 0) {
    at_ = 0;
    filled_ = static_cast<size_t>(n);
  }
  return n;
}

// One byte a call: the library then holds no byte it has not used.
ssize_t RasterSource::Read(void* ctx, unsigned char* out, size_t length) {
  auto* self = static_cast<RasterSource*>(ctx);
  if (length == 0) return 0;
  if (self->at_ == self->filled_) {
    const ssize_t n = self->Fill();
    if (n <= 0) return n;
  }
  *out = static_cast<unsigned char>(self->Byte());
  return 1;
}

bool RasterSource::Take(uint8_t* out, size_t n) {
  while (n > 0) {
    if (at_ == filled_ && Fill() <= 0) return false;
    const size_t k = std::min(n, filled_ - at_);
    std::memcpy(out, buffer_.data() + at_, k);
    at_ += k;
    used_ += k;
    out += k;
    n -= k;
  }
  return true;
}

int RasterSource::Byte() {
  if (at_ == filled_ && Fill() <= 0) return -1;
  ++used_;
  return buffer_[at_++];
}

PackedRows::PackedRows(RasterSource& source, const cups_page_header2_t& h)
    : source_(source),
      line_(h.cupsBytesPerLine),
      bpp_(RunUnit(h)),
      rowsLeft_(h.cupsHeight) {
  // A line cleared to its end is cleared to white, as the raster library
  // clears it: all ones in the additive colour spaces, zeros otherwise.
  switch (RasterFieldValue(h.cupsColorSpace)) {
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SW:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_RGBW:
    case CUPS_CSPACE_ADOBERGB:
      blank_ = 0xff;
      break;
    default:
      blank_ = 0x00;
  }
}

bool PackedRows::Handles(const RasterSource& source, const cups_page_header2_t& h) {
  return source.packed() && RasterFieldValue(h.cupsColorOrder) == CUPS_ORDER_CHUNKED && h.cupsBitsPerColor <= 8 &&
         h.cupsBytesPerLine > 0 && h.cupsBytesPerLine % RunUnit(h) == 0;
}

const uint8_t* PackedRows::Next() {
  if (rowsLeft_ == 0) return nullptr;
  if (repeats_ > 0) {
    --repeats_;
  } else {
    const int repeat = source_.Byte();
    if (repeat < 0 || !Unpack()) return nullptr;
    repeats_ = static_cast<uint32_t>(repeat);
  }
  --rowsLeft_;
  return line_.data();
}

// One line: runs of one pixel repeated, runs of pixels as they are, and a
// code that clears the rest of the line. A run never reaches past the line.
bool PackedRows::Unpack() {
  uint8_t* at = line_.data();
  size_t left = line_.size();
  while (left > 0) {
    const int code = source_.Byte();
    if (code < 0) return false;
    if (code == 128) {
      std::memset(at, blank_, left);
      break;
    }
    if (code & 128) {
      const size_t n = std::min<size_t>(size_t(257 - code) * bpp_, left);
      if (!source_.Take(at, n)) return false;
      at += n;
      left -= n;
    } else {
      const size_t n = std::min<size_t>(size_t(code + 1) * bpp_, left);
      if (!source_.Take(at, bpp_)) return false;
      if (bpp_ == 1) {
        std::memset(at + 1, at[0], n - 1);
      } else {
        for (size_t k = bpp_; k < n; k += bpp_) std::memcpy(at + k, at, bpp_);
      }
      at += n;
      left -= n;
    }
  }
  return true;
}

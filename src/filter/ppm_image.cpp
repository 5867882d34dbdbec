// The rasteriser's output file: loading it and finding its pixels. The file
// is read as untrusted input: every length comes from the bytes present.
#include "log/joblog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "filter/PdfPreprocess.h"
#include "common/malloc_bytes.h"

namespace {

// A page buffer holds at most 1 GiB; a PPM much larger than that cannot be
// one label page at the raster's resolution.
constexpr uint64_t kMaxPpmBytes = (uint64_t{1} << 30) + 4096;

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Header fields are separated by white space, and a '#' starts a comment
// that runs to the end of its line.
void SkipSeparators(const uint8_t*& p, const uint8_t* end) {
  while (p < end) {
    if (IsSpace(*p)) {
      ++p;
    } else if (*p == '#') {
      while (p < end && *p != '\n' && *p != '\r') ++p;
    } else {
      return;
    }
  }
}

// A decimal field up to INT_MAX, ending at white space or a comment.
bool ReadField(const uint8_t*& p, const uint8_t* end, int* value) {
  SkipSeparators(p, end);
  long long v = 0;
  const uint8_t* start = p;
  while (p < end && *p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) return false;
    ++p;
  }
  if (p == start || p == end) return false;
  if (!IsSpace(*p) && *p != '#') return false;
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

void PpmFileData(const char* fileName, uint8_t** data, size_t* length) {
  if (!fileName || !*fileName || !data || !length) return;
  const int fd = open(fileName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxPpmBytes) {
    if (static_cast<uint64_t>(st.st_size) > kMaxPpmBytes)
      LOG_PRINTF(0, LOG_DEBUG, "PPM %s refused: %lld bytes", fileName, static_cast<long long>(st.st_size));
    close(fd);
    return;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  MallocBytes bytes = CallocBytes(size);
  size_t got = 0;
  while (bytes && got < size) {
    const ssize_t n = read(fd, bytes.get() + got, size - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      bytes.reset();
      break;
    }
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (!bytes || got == 0) return;
  *length = got;  // a file that shrank while read counts only what arrived
  *data = bytes.release();
}

uint8_t* PpmBitmapData(uint8_t* data, size_t length, int* width, int* height) {
  if (!data || length < 2 || !width || !height) return nullptr;
  if (data[0] != 'P' || data[1] != '6') return nullptr;
  const uint8_t* end = data + length;
  const uint8_t* p = data + 2;
  int w = 0, h = 0, maxval = 0;
  if (p == end || (!IsSpace(*p) && *p != '#')) return nullptr;
  if (!ReadField(p, end, &w) || !ReadField(p, end, &h) || !ReadField(p, end, &maxval)) return nullptr;
  // Exactly one white-space byte ends the header; a comment here would be
  // indistinguishable from pixels.
  if (!IsSpace(*p)) return nullptr;
  ++p;
  if (maxval != 255) {
    LOG_PRINTF(0, LOG_DEBUG, "PPM maximum value %d refused: only 255 is read", maxval);
    return nullptr;
  }
  if (w == 0 || h == 0) return nullptr;

  uint8_t* pixels = data + (p - data);
  const uint64_t declared = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  const uint64_t present = static_cast<uint64_t>(end - p) / 3;
  const uint64_t count = declared < present ? declared : present;
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t* px = pixels + i * 3;
    const uint8_t red = px[0];
    px[0] = px[2];
    px[2] = red;
  }
  *width = w;
  *height = h;
  return pixels;
}

/*
 * Builds CUPS raster test streams. MakeHeader turns a PageShape into a page header, DrawPattern
 * fills a buffer sized from that header, and MakePage joins the two. WriteRaster passes each
 * page's header and bytes to the raster library in order, and the file and in-memory helpers send
 * its output to a path or through a temporary file. UniformPageBytes skips the pixel buffer and
 * writes one repeated line per row into a compressed stream, so its memory use does not grow with
 * the page.
 */
#include "raster_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kyv {
namespace fixture {

// A zero resolution stays zero in HWResolution but counts as 72 for the page size, which then
// equals the pixel size. Sizes in points round to nearest in 64 bits: 406 pixels at 203 dpi gives
// (406 * 72 + 101) / 203 = 144.
cups_page_header2_t MakeHeader(const PageShape& shape) {
  cups_page_header2_t h;
  std::memset(&h, 0, sizeof h);
  h.HWResolution[0] = shape.xdpi;
  h.HWResolution[1] = shape.ydpi;
  const unsigned xdpi = shape.xdpi ? shape.xdpi : 72;
  const unsigned ydpi = shape.ydpi ? shape.ydpi : 72;
  h.PageSize[0] = static_cast<unsigned>((static_cast<uint64_t>(shape.width) * 72 + xdpi / 2) / xdpi);
  h.PageSize[1] = static_cast<unsigned>((static_cast<uint64_t>(shape.height) * 72 + ydpi / 2) / ydpi);
  h.cupsPageSize[0] = static_cast<float>(h.PageSize[0]);
  h.cupsPageSize[1] = static_cast<float>(h.PageSize[1]);
  h.ImagingBoundingBox[2] = h.PageSize[0];
  h.ImagingBoundingBox[3] = h.PageSize[1];
  h.NumCopies = shape.copies;
  h.Collate = shape.collate ? CUPS_TRUE : CUPS_FALSE;
  std::snprintf(h.MediaType, sizeof h.MediaType, "%s", shape.mediaType.c_str());
  h.cupsMediaType = shape.cupsMediaType;
  h.cupsWidth = shape.width;
  h.cupsHeight = shape.height;
  h.cupsBitsPerPixel = shape.bitsPerPixel;
  // Only 24 bits counts as RGB with three 8-bit colors; any other depth is a single luminance
  // channel of that many bits.
  h.cupsBitsPerColor = shape.bitsPerPixel == 24 ? 8 : shape.bitsPerPixel;
  h.cupsNumColors = shape.bitsPerPixel == 24 ? 3 : 1;
  h.cupsColorSpace = shape.bitsPerPixel == 24 ? CUPS_CSPACE_RGB : CUPS_CSPACE_W;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  // Rounded up to whole bytes: 406 pixels take (406 + 7) / 8 = 51 bytes at 1 bit and 1218 at 24
  // bits.
  h.cupsBytesPerLine = static_cast<unsigned>((static_cast<uint64_t>(shape.width) * shape.bitsPerPixel + 7) / 8);
  return h;
}

namespace {

// Sets pixel x of a row to black or white in the header's depth.
void PutPixel(uint8_t* row, unsigned x, unsigned bitsPerPixel, bool black) {
  // Depths other than 24, 8 and 1 write nothing, leaving the zeros the buffer starts with.
  switch (bitsPerPixel) {
    case 24:
      std::memset(row + 3 * static_cast<size_t>(x), black ? 0 : 255, 3);
      break;
    case 8:
      row[x] = black ? 0 : 255;
      break;
    case 1: {
      // Bits run from the most significant one; in 1-bit pages a set bit is white, so black clears
      // it.
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      if (black)
        row[x / 8] &= static_cast<uint8_t>(~bit);
      else
        row[x / 8] |= bit;
      break;
    }
    default:
      break;
  }
}

bool IsBlack(Pattern pattern, unsigned x, unsigned y, unsigned w, unsigned h) {
  switch (pattern) {
    case Pattern::kSolidWhite:
      return false;
    case Pattern::kSolidBlack:
      return true;
    case Pattern::kBars:
      // Bars are 16 pixels wide and start black at x = 0.
      return (x / 16) % 2 == 0;
    case Pattern::kBoxes: {
      // Distance to the nearest edge picks the ring; rings are 8 pixels wide.
      unsigned d = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
      // On a 406 x 203 page the pixel (10, 50) is 10 from the nearest edge, ring 1, so it is
      // white.
      return (d / 8) % 2 == 0;
    }
  }
  return false;
}

}  // namespace

std::vector<uint8_t> DrawPattern(const cups_page_header2_t& header, Pattern pattern) {
  const size_t bpl = header.cupsBytesPerLine;
  // Zero is black in every depth, so for 1-bit pages only white pixels change the buffer.
  std::vector<uint8_t> pixels(bpl * header.cupsHeight, 0);
  for (unsigned y = 0; y < header.cupsHeight; ++y) {
    uint8_t* row = pixels.data() + y * bpl;
    for (unsigned x = 0; x < header.cupsWidth; ++x) {
      // When a header's line length is shorter than its width needs, the row stops at the line's
      // end instead of running into the next row or past the buffer.
      if (static_cast<uint64_t>(x) * header.cupsBitsPerPixel / 8 >= bpl) break;
      PutPixel(row, x, header.cupsBitsPerPixel,
               IsBlack(pattern, x, y, header.cupsWidth, header.cupsHeight));
    }
  }
  return pixels;
}

FixturePage MakePage(const PageShape& shape, Pattern pattern) {
  FixturePage page;
  page.header = MakeHeader(shape);
  page.pixels = DrawPattern(page.header, pattern);
  return page;
}

bool WriteRaster(int fd, const std::vector<FixturePage>& pages) {
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
  if (!raster) return false;
  bool ok = true;
  for (const FixturePage& page : pages) {
    // A copy, since the library's header and pixel writes take non-const pointers; the line below
    // is copied for the same reason.
    cups_page_header2_t header = page.header;
    if (!cupsRasterWriteHeader2(raster, &header)) {
      ok = false;
      break;
    }
    // The library takes whole lines at most; hand it the bytes line by line
    // so that a short last piece is written as far as it goes.
    size_t done = 0;
    // A zero line length would make every piece empty so that the loop never advances, so it
    // counts as 1.
    const size_t bpl = header.cupsBytesPerLine ? header.cupsBytesPerLine : 1;
    while (done < page.pixels.size()) {
      size_t n = std::min(bpl, page.pixels.size() - done);
      std::vector<uint8_t> line(page.pixels.begin() + static_cast<long>(done),
                                page.pixels.begin() + static_cast<long>(done + n));
      if (cupsRasterWritePixels(raster, line.data(), static_cast<unsigned>(n)) != n) {
        ok = false;
        break;
      }
      done += n;
    }
    if (!ok) break;
  }
  cupsRasterClose(raster);
  return ok;
}

bool WriteRasterFile(const std::string& path, const std::vector<FixturePage>& pages) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = WriteRaster(fd, pages);
  // The descriptor is closed even when writing failed; the result is false if either the write or
  // the close failed.
  return close(fd) == 0 && ok;
}

std::string RasterBytes(const std::vector<FixturePage>& pages) {
  char path[] = "/tmp/kyv_raster_XXXXXX";
  // The stream goes to a temporary file, which is rewound and read back whole; any failure yields
  // an empty string, and the file is removed on every path once created.
  int fd = mkstemp(path);
  if (fd < 0) return {};
  std::string bytes;
  if (WriteRaster(fd, pages) && lseek(fd, 0, SEEK_SET) == 0) {
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  unlink(path);
  return bytes;
}

std::string UniformPageBytes(const cups_page_header2_t& header, uint8_t value) {
  char path[] = "/tmp/kyv_raster_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  // Unlinked at once: the open descriptor still reads and writes the file, and the file vanishes
  // when the descriptor is closed on any return.
  unlink(path);
  std::string bytes;
  bool ok = false;
  if (cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED)) {
    cups_page_header2_t h = header;
    ok = cupsRasterWriteHeader2(raster, &h) != 0;
    // One line of the given value serves every row, so only one line is held in memory whatever
    // cupsHeight is.
    const std::vector<uint8_t> line(h.cupsBytesPerLine, value);
    for (unsigned y = 0; ok && y < h.cupsHeight; ++y)
      ok = cupsRasterWritePixels(raster, const_cast<uint8_t*>(line.data()), h.cupsBytesPerLine) == h.cupsBytesPerLine;
    cupsRasterClose(raster);
  }
  if (ok && lseek(fd, 0, SEEK_SET) == 0) {
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

}  // namespace fixture
}  // namespace kyv

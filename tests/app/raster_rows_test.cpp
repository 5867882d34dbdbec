// Compressed raster pages unpacked by PackedRows read as the raster library
// reads them: the same rows, the same end of the document, the same line
// where a damaged or cut document breaks off.
#include <gtest/gtest.h>

#include <cups/raster.h>

#include <cstring>
#include <string>
#include <vector>

#include "raster_read_both.h"

namespace {

using kyv::test::ReadRaster;

ssize_t Collect(void* ctx, unsigned char* data, size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(ctx);
  out->insert(out->end(), data, data + size);
  return static_cast<ssize_t>(size);
}

struct PageKind {
  const char* name;       // the PWG colour space and depth
  cups_mode_t mode;
};

// A page with what labels hold: white, lines repeated, runs, noise.
std::vector<uint8_t> Picture(const cups_page_header2_t& h, unsigned seed) {
  std::vector<uint8_t> px(size_t{h.cupsBytesPerLine} * h.cupsHeight, 0xff);
  uint32_t r = seed * 2654435761u + 1;
  for (uint32_t y = 0; y < h.cupsHeight; ++y) {
    uint8_t* row = px.data() + size_t{y} * h.cupsBytesPerLine;
    if (y % 7 == 3) continue;  // stays as the line before, often
    for (uint32_t x = 0; x < h.cupsBytesPerLine; ++x) {
      r = r * 1103515245u + 12345u;
      if (y < h.cupsHeight / 3) row[x] = (x / 9 + y / 5) % 3 == 0 ? 0x00 : 0xff;   // bars and gaps
      else if (y < 2 * h.cupsHeight / 3) row[x] = static_cast<uint8_t>(x * 255 / h.cupsBytesPerLine);  // a ramp
      else row[x] = static_cast<uint8_t>(r >> 24);  // noise
    }
    if (y % 7 == 4) std::memcpy(row, row - h.cupsBytesPerLine, h.cupsBytesPerLine);
  }
  return px;
}

std::vector<uint8_t> Document(const char* type, cups_mode_t mode, unsigned width, unsigned height, unsigned pages) {
  std::vector<uint8_t> out;
  cups_raster_t* r = cupsRasterOpenIO(Collect, &out, mode);
  pwg_media_t* media = pwgMediaForPWG("na_index-4x6_4x6in");
  for (unsigned p = 0; p < pages; ++p) {
    cups_page_header2_t h;
    cupsRasterInitPWGHeader(&h, media, type, 203, 203, "one-sided", "normal");
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBytesPerLine = (width * h.cupsBitsPerPixel + 7) / 8;
    cupsRasterWriteHeader2(r, &h);
    std::vector<uint8_t> px = Picture(h, p + 1);
    for (uint32_t y = 0; y < height; ++y)
      cupsRasterWritePixels(r, px.data() + size_t{y} * h.cupsBytesPerLine, h.cupsBytesPerLine);
  }
  cupsRasterClose(r);
  return out;
}

std::string Both(const std::vector<uint8_t>& doc, std::string* library) {
  *library = ReadRaster(doc.data(), doc.size(), false);
  return ReadRaster(doc.data(), doc.size(), true);
}

TEST(PackedRows, ReadsWhatTheLibraryWrote) {
  struct Case {
    const char* type;
    cups_mode_t mode;
    bool handled;
  } cases[] = {
      {"sgray_8", CUPS_RASTER_WRITE_PWG, true},       {"srgb_8", CUPS_RASTER_WRITE_PWG, true},
      {"black_1", CUPS_RASTER_WRITE_PWG, true},       {"sgray_8", CUPS_RASTER_WRITE_APPLE, true},
      {"srgb_8", CUPS_RASTER_WRITE_APPLE, true},      {"sgray_8", CUPS_RASTER_WRITE_COMPRESSED, true},
      {"sgray_16", CUPS_RASTER_WRITE_PWG, false},     {"sgray_8", CUPS_RASTER_WRITE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " mode " + std::to_string(c.mode));
    const std::vector<uint8_t> doc = Document(c.type, c.mode, 301, 97, 3);
    std::string library;
    const std::string ours = Both(doc, &library);
    EXPECT_EQ(ours, library);
    EXPECT_NE(ours.find("end;"), std::string::npos) << ours;
    EXPECT_EQ(ours.find("handled") != std::string::npos, c.handled) << ours;
  }
}

// Every prefix of a two-page document: the document breaks off, or its
// next header is damaged, at the same place both ways; only the prefix that
// stops right after the first page is a whole document.
TEST(PackedRows, CutDocumentsBreakOffWhereTheLibrarySays) {
  for (const char* type : {"sgray_8", "srgb_8"}) {
    const std::vector<uint8_t> doc = Document(type, CUPS_RASTER_WRITE_PWG, 37, 23, 2);
    int whole = 0;
    for (size_t n = 4; n < doc.size(); ++n) {
      const std::string ours = ReadRaster(doc.data(), n, true);
      ASSERT_EQ(ours, ReadRaster(doc.data(), n, false)) << type << ", first " << n << " of " << doc.size() << " bytes";
      whole += ours.find("end;") != std::string::npos;
    }
    EXPECT_EQ(whole, 1) << type;
  }
}

// Lines written by hand: codes the library's writer never makes.
TEST(PackedRows, UnusualLinesReadAsTheLibraryReadsThem) {
  const std::vector<uint8_t> gray = Document("sgray_8", CUPS_RASTER_WRITE_PWG, 8, 3, 1);
  const std::vector<uint8_t> black = Document("black_1", CUPS_RASTER_WRITE_PWG, 64, 3, 1);
  const size_t head = 4 + 1796;
  struct Case {
    const char* what;
    const std::vector<uint8_t>* doc;
    std::vector<uint8_t> lines;
  } cases[] = {
      {"cleared to the end, white in gray", &gray, {2, 0x00, 0x10, 0x80}},
      {"cleared to the end, zeros in black", &black, {2, 0x00, 0xab, 0x80}},
      {"a run of the same pixel past the line", &gray, {2, 0x7f, 0x22}},
      {"pixels as they are past the line", &gray, {2, 0xf0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"a line repeated past the page", &gray, {200, 0x07, 0x33}},
      {"lines one by one", &gray, {0, 0x07, 1, 0, 0xf9, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0x80}},
      {"bytes after the page", &gray, {2, 0x07, 0x00, 0x00}},
      {"a line that stops short", &gray, {2, 0x03, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> doc(c.doc->begin(), c.doc->begin() + head);
    doc.insert(doc.end(), c.lines.begin(), c.lines.end());
    std::string library;
    const std::string ours = Both(doc, &library);
    EXPECT_EQ(ours, library);
    EXPECT_NE(ours.find("handled"), std::string::npos) << ours;
  }
}

}  // namespace

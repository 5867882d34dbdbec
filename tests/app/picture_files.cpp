/*
 * Builds test picture files in memory from pixel values: PNG written by hand, with zlib for
 * compression and CRCs, JPEG through libjpeg's memory destination, and PWG rasters through the
 * CUPS raster writer. MakePng gathers raw rows, interlaced or not, into one deflated IDAT chunk
 * between IHDR, an optional pHYs and IEND, each chunk framed by Chunk. PngClaiming and
 * JpegClaiming take a valid file and rewrite the size fields of its header, so the declared size
 * no longer matches the data. GrayPng fills one byte per pixel from a callback and hands the
 * buffer to MakePng.
 */
#include "picture_files.h"

#include <cups/raster.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace kyv {
namespace apptest {

namespace {

// Appends v most significant byte first, the order PNG stores lengths, sizes and CRCs in; 0x0102
// gives 00 00 01 02.
void Be32(std::string* s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A chunk is the length of its data alone, then type and data, then the CRC-32 of type plus data,
// started from zero.
void Chunk(std::string* png, const char* type, const std::string& data) {
  Be32(png, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  *png += body;
  Be32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string Deflate(const std::string& raw) {
  // compressBound gives the most bytes compress can write for this input, so the buffer is large
  // enough; compress then sets size to the bytes actually written, which trims the string.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

// Samples per pixel for a PNG colour type: 2 gives 3, 4 gives 2, 6 gives 4, anything else 1.
int Channels(int colorType) { return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1; }

}  // namespace

std::string MakePng(const PngLayout& s, const std::vector<uint8_t>& samples) {
  // bitDepth / 8 bytes per sample, so 16-bit RGBA takes 4 * 2 = 8 bytes per pixel.
  const size_t pixelBytes = static_cast<size_t>(Channels(s.colorType)) * (s.bitDepth / 8);
  const size_t rowBytes = pixelBytes * s.width;
  std::string raw;
  // Appends one pass: every dy-th row from y0, each holding every dx-th pixel from x0, copied out
  // of the full-size samples. A pass that starts outside the image adds nothing, not even a filter
  // byte, so a 1x1 image keeps only the first of the seven passes.
  auto addRows = [&](uint32_t x0, uint32_t dx, uint32_t y0, uint32_t dy) {
    if (x0 >= s.width || y0 >= s.height) return;
    for (uint32_t y = y0; y < s.height; y += dy) {
      // Filter type 0 puts the sample bytes into the compressed stream unchanged.
      raw.push_back('\0');  // no filter
      for (uint32_t x = x0; x < s.width; x += dx)
        raw.append(reinterpret_cast<const char*>(samples.data()) + y * rowBytes + x * pixelBytes, pixelBytes);
    }
  };
  if (s.interlaced) {
    // The Adam7 passes as start column, column step, start row, row step; in a 64-wide image the
    // first pass takes columns 0, 8, ..., 56 of rows 0, 8, and so on.
    static const uint32_t kPasses[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                           {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    for (const auto& p : kPasses) addRows(p[0], p[1], p[2], p[3]);
  } else {
    addRows(0, 1, 0, 1);
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Be32(&ihdr, s.width);
  Be32(&ihdr, s.height);
  ihdr.push_back(static_cast<char>(s.bitDepth));
  ihdr.push_back(static_cast<char>(s.colorType));
  // Compression and filter methods are both 0, followed by the interlace flag.
  ihdr.push_back('\0');
  ihdr.push_back('\0');
  ihdr.push_back(s.interlaced ? '\1' : '\0');
  Chunk(&png, "IHDR", ihdr);
  if (s.dpi > 0) {
    std::string phys;
    // pHYs stores pixels per metre: 203 dpi gives 203 / 0.0254 = 7992.1, rounded to 7992 for both
    // axes, and unit byte 1 means metres.
    const uint32_t perMetre = static_cast<uint32_t>(s.dpi / 0.0254 + 0.5);
    Be32(&phys, perMetre);
    Be32(&phys, perMetre);
    phys.push_back('\x01');
    Chunk(&png, "pHYs", phys);
  }
  Chunk(&png, "IDAT", Deflate(raw));
  Chunk(&png, "IEND", "");
  return png;
}

std::string PngClaiming(uint32_t width, uint32_t height) {
  PngLayout layout;
  // A single white gray row 64 pixels wide, whose IHDR is rewritten below.
  layout.width = 64;
  std::string png = MakePng(layout, std::vector<uint8_t>(64, 255));
  // IHDR follows the 8-byte signature and its own length: type, width,
  // height, then its CRC after 13 bytes of data.
  std::string claim;
  Be32(&claim, width);
  Be32(&claim, height);
  // Width starts at offset 16 (8 signature, 4 length, 4 type) and height follows it, 8 bytes in
  // all.
  png.replace(16, 8, claim);
  // The CRC covers the type and the 13 data bytes, offsets 12 to 28, and sits at 29; recomputing
  // it keeps the chunk consistent, so that only the size is wrong.
  const std::string body = png.substr(12, 4 + 13);
  std::string crc;
  Be32(&crc, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  png.replace(12 + 4 + 13, 4, crc);
  return png;
}

std::string GrayPng(uint32_t width, uint32_t height, double dpi, uint8_t (*level)(uint32_t, uint32_t)) {
  // One byte per pixel, row after row, which matches the default layout of 8-bit gray.
  std::vector<uint8_t> samples(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) samples[static_cast<size_t>(y) * width + x] = level(x, y);
  PngLayout layout;
  layout.width = width;
  layout.height = height;
  layout.dpi = dpi;
  return MakePng(layout, samples);
}

std::string MakeJpeg(const JpegLayout& s, const std::vector<uint8_t>& samples) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates buffer and sets size as compression runs; the bytes are copied out and
  // the buffer is freed only after the compressor is destroyed.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = s.width;
  cinfo.image_height = s.height;
  cinfo.input_components = s.components;
  cinfo.in_color_space = s.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // jpeg_set_defaults needs the colour space already set, and it has to run before quality,
  // density and progression are set, because it would overwrite them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, s.quality, TRUE);
  if (s.dpi > 0) {
    // Density unit 1 marks the JFIF density as dots per inch.
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(s.dpi);
  }
  if (s.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t rowBytes = static_cast<size_t>(s.width) * s.components;
  // Rows go in one at a time, straight from samples, and next_scanline advances with each write.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * rowBytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

std::string JpegClaiming(std::string jpeg, uint16_t width, uint16_t height) {
  // The frame header (SOF0 baseline, SOF2 progressive): length, precision,
  // height, width.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    // The scan starts past the 2-byte start-of-image marker and stops before i + 8 could run off
    // the end. At a frame marker, height is at i+5 and i+6 and width at i+7 and i+8, high byte
    // first, and only the first such header is changed.
    const unsigned char m = static_cast<unsigned char>(jpeg[i + 1]);
    if (static_cast<unsigned char>(jpeg[i]) != 0xff || (m != 0xc0 && m != 0xc2)) continue;
    jpeg[i + 5] = static_cast<char>(height >> 8);
    jpeg[i + 6] = static_cast<char>(height & 0xff);
    jpeg[i + 7] = static_cast<char>(width >> 8);
    jpeg[i + 8] = static_cast<char>(width & 0xff);
    break;
  }
  return jpeg;
}

std::string MakePwg(const std::vector<PwgPage>& pages) {
  std::string out;
  cups_raster_t* r = cupsRasterOpenIO(
      [](void* ctx, unsigned char* data, size_t n) -> ssize_t {
        // The write callback appends every block to out and reports all of it written, so the
        // whole stream ends up in out once the raster is closed.
        static_cast<std::string*>(ctx)->append(reinterpret_cast<char*>(data), n);
        return static_cast<ssize_t>(n);
      },
      &out, CUPS_RASTER_WRITE_PWG);
  for (const PwgPage& p : pages) {
    cups_page_header2_t h;
    const char* type = p.bitsPerColor == 1 ? "black_1" : p.bitsPerColor == 16 ? "sgray_16" : "sgray_8";
    // The header takes its defaults from the colour type and media, and then each page overrides
    // size, bytes per line and resolution; 406 pixels at 1 bit take (406 + 7) / 8 = 51 bytes per
    // line.
    cupsRasterInitPWGHeader(&h, pwgMediaForPWG("oe_2x1-label_2x1in"), type, 203, 203, "one-sided", "normal");
    h.cupsWidth = p.width;
    h.cupsHeight = p.height;
    h.cupsBytesPerLine = (p.width * h.cupsBitsPerPixel + 7) / 8;
    h.HWResolution[0] = p.xdpi;
    h.HWResolution[1] = p.ydpi;
    cupsRasterWriteHeader2(r, &h);
    std::vector<unsigned char> row(h.cupsBytesPerLine);
    for (uint32_t y = 0; y < p.height; ++y) {
      if (!p.gray.empty()) {
        // Given gray pixels are written as they are, width bytes per row.
        cupsRasterWritePixels(r, const_cast<unsigned char*>(p.gray.data()) + size_t{y} * p.width, p.width);
        continue;
      }
      for (uint32_t x = 0; x < p.width; ++x) {
        const bool black = x >= p.x0 && x < p.x1 && y >= p.y0 && y < p.y1;
        if (p.bitsPerColor == 1) {
          // black_1: a set bit is ink.
          if (x % 8 == 0) row[x / 8] = 0;
          if (black) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        } else if (p.bitsPerColor == 16) {
          // Both bytes of a 16-bit sample are 0 for black and 0xff for white.
          row[2 * x] = row[2 * x + 1] = black ? 0 : 0xff;
        } else {
          row[x] = black ? 0 : 0xff;
        }
      }
      cupsRasterWritePixels(r, row.data(), h.cupsBytesPerLine);
    }
  }
  cupsRasterClose(r);
  return out;
}

}  // namespace apptest
}  // namespace kyv

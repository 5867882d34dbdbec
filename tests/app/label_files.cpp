#include "label_files.h"

#include <cups/raster.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "cups_harness.h"
#include "render_support.h"

namespace kyv {
namespace apptest {

namespace {

void Be32(std::string* s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void Chunk(std::string* png, const char* type, const std::string& data) {
  Be32(png, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  *png += body;
  Be32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string Deflate(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

std::string Png(uint32_t width, uint32_t height, int dpi, const std::string& rows) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Be32(&ihdr, width);
  Be32(&ihdr, height);
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit gray
  Chunk(&png, "IHDR", ihdr);
  std::string phys;
  const uint32_t perMetre = static_cast<uint32_t>(dpi * 10000.0 / 254 + 0.5);
  Be32(&phys, perMetre);
  Be32(&phys, perMetre);
  phys.push_back('\x01');
  Chunk(&png, "pHYs", phys);
  Chunk(&png, "IDAT", Deflate(rows));
  Chunk(&png, "IEND", "");
  return png;
}

bool Inside(const Picture& p, int x, int y) { return x >= p.x0 && x < p.x1 && y >= p.y0 && y < p.y1; }

// Black where the picture has ink; noise from a fixed sequence.
bool Black(const Picture& p, int x, int y) {
  if (!Inside(p, x, y)) return false;
  if (!p.noise) return true;
  const uint32_t h = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u + 12345u);
  return ((h * 2246822519u) >> 29) & 1;
}

}  // namespace

std::string PngOf(const Picture& p) {
  std::string rows;
  for (int y = 0; y < p.height; ++y) {
    rows.push_back('\0');  // no filter
    for (int x = 0; x < p.width; ++x) rows.push_back(Black(p, x, y) ? '\0' : '\xff');
  }
  return Png(static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height), p.dpi, rows);
}

std::string PngClaiming(uint32_t width, uint32_t height) {
  return Png(width, height, 203, std::string(1 + 64, '\xff'));
}

std::string JpegOf(const Picture& p, const std::string& dir) {
  // A PostScript page of the picture's size at the picture's resolution.
  const double k = 72.0 / p.dpi;
  std::ostringstream ps;
  ps << "%!PS\n<< /PageSize [" << p.width * k << " " << p.height * k << "] >> setpagedevice\n"
     << "1 setgray clippath fill 0 setgray\n"
     << p.x0 * k << " " << (p.height - p.y1) * k << " " << (p.x1 - p.x0) * k << " " << (p.y1 - p.y0) * k
     << " rectfill showpage\n";
  const std::string in = dir + "/picture.ps", out = dir + "/picture.jpg";
  std::ofstream(in) << ps.str();
  const e2e::FilterResult r = integration::RunProgram(
      KYV_GS, {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeggray", "-dJPEGQ=95",
               "-r" + std::to_string(p.dpi), "-g" + std::to_string(p.width) + "x" + std::to_string(p.height),
               "-sOutputFile=" + out, in});
  if (r.exitStatus != 0) return "";
  return e2e::ReadFile(out);
}

std::string PwgOf(const Picture& p, int pages, double keep) {
  char path[] = "/tmp/kyv_pwg_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
  cups_page_header2_t h;
  pwg_media_t* media = pwgMediaForSize(static_cast<int>(p.width * 2540.0 / p.dpi + 0.5),
                                       static_cast<int>(p.height * 2540.0 / p.dpi + 0.5));
  cupsRasterInitPWGHeader(&h, media, "sgray_8", p.dpi, p.dpi, "one-sided", "normal");
  h.cupsWidth = static_cast<unsigned>(p.width);
  h.cupsHeight = static_cast<unsigned>(p.height);
  h.cupsBytesPerLine = h.cupsWidth;
  std::vector<unsigned char> row(static_cast<size_t>(p.width));
  for (int page = 0; page < pages; ++page) {
    cupsRasterWriteHeader2(r, &h);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) row[static_cast<size_t>(x)] = Black(p, x, y) ? 0 : 255;
      cupsRasterWritePixels(r, row.data(), static_cast<unsigned>(row.size()));
    }
  }
  cupsRasterClose(r);
  close(fd);
  std::string bytes = e2e::ReadFile(path);
  unlink(path);
  if (keep < 1.0) bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * keep));
  return bytes;
}

void ExpectShowsRectangle(const zplreader::Label& label, const Picture& p, int slack) {
  ASSERT_TRUE(label.image);
  const e2e::DotBox box = e2e::Dots(*label.image);
  EXPECT_NEAR(box.left, p.x0, slack);
  EXPECT_NEAR(box.right, p.x1, slack);
  EXPECT_NEAR(box.top, p.y0, slack);
  EXPECT_NEAR(box.bottom, p.y1, slack);
  const double area = static_cast<double>(box.width()) * box.height();
  EXPECT_GT(static_cast<double>(box.dots), 0.97 * area);
}

}  // namespace apptest
}  // namespace kyv

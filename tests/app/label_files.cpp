/*
 * Builds the documents the application tests send, all from one Picture: a gray PNG from its
 * samples, a JPEG rendered by Ghostscript from a PostScript page of the same size, and a PWG
 * raster written with the CUPS raster API, plus a check that a label's dots cover the picture's
 * rectangle. PngOf and PwgOf draw each pixel through Black, so a noisy rectangle comes out the
 * same in both; JpegOf fills the rectangle solid and ignores the noise. JpegOf leaves its files in
 * the scratch folder it is given, while PwgOf writes a temporary file and deletes it once read.
 */
#include "label_files.h"

#include <cups/raster.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "cups_harness.h"
#include "picture_files.h"
#include "render_support.h"

namespace kyv {
namespace apptest {

namespace {

// Half-open bounds: x1 and y1 lie just outside the rectangle.
bool Inside(const Picture& p, int x, int y) { return x >= p.x0 && x < p.x1 && y >= p.y0 && y < p.y1; }

// Black where the picture has ink; noise from a fixed sequence.
bool Black(const Picture& p, int x, int y) {
  if (!Inside(p, x, y)) return false;
  if (!p.noise) return true;
  // The noise is a hash of the coordinates, so a given picture always gives the same bytes; one
  // bit of the mixed value decides each dot.
  const uint32_t h = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u + 12345u);
  return ((h * 2246822519u) >> 29) & 1;
}

}  // namespace

std::string PngOf(const Picture& p) {
  std::vector<uint8_t> samples;
  samples.reserve(static_cast<size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) samples.push_back(Black(p, x, y) ? 0 : 255);
  PngLayout layout;
  layout.width = static_cast<uint32_t>(p.width);
  layout.height = static_cast<uint32_t>(p.height);
  layout.dpi = p.dpi;
  return MakePng(layout, samples);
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
  // -r and -g make the output as many pixels as the picture at its resolution; a nonzero exit
  // gives the empty result the header promises.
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
  // The page size in hundredths of a millimetre, rounded: 812 pixels at 203 dpi is 10160.
  pwg_media_t* media = pwgMediaForSize(static_cast<int>(p.width * 2540.0 / p.dpi + 0.5),
                                       static_cast<int>(p.height * 2540.0 / p.dpi + 0.5));
  cupsRasterInitPWGHeader(&h, media, "sgray_8", p.dpi, p.dpi, "one-sided", "normal");
  h.cupsWidth = static_cast<unsigned>(p.width);
  h.cupsHeight = static_cast<unsigned>(p.height);
  // sgray_8 has one byte per pixel, so a line is as many bytes as the width.
  h.cupsBytesPerLine = h.cupsWidth;
  std::vector<unsigned char> row(static_cast<size_t>(p.width));
  // Each page repeats the same header and pixels.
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
  // keep cuts the stream short to test damaged input: 0.5 of 1000 bytes keeps 500.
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
  // Solid: more than 97% of the dots in the box are black, not just its edges.
  EXPECT_GT(static_cast<double>(box.dots), 0.97 * area);
}

}  // namespace apptest
}  // namespace kyv

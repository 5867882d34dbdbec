// label_raster: writes a job of identical 4 x 6 in shipping-label pages for
// the filter benchmark, as 24-bit RGB (this filter's input) or as 1-bit
// black (1 prints a dot), the input of a one-bit label filter, or as the
// 8-bit gray PWG raster an IPP Everywhere client sends the printer
// application ("pwg").
//
//   label_raster OUT|- DPI PAGES [24|8|1|pwg]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "label_picture.h"
#include "raster_fixture.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: label_raster OUT DPI PAGES [24|8|1|pwg]\n", stderr);
    return 2;
  }
  const unsigned dpi = static_cast<unsigned>(std::atoi(argv[2]));
  const unsigned pages = static_cast<unsigned>(std::atoi(argv[3]));
  const bool pwg = argc > 4 && std::string(argv[4]) == "pwg";
  const unsigned depth = pwg ? 8 : argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 24;
  if (dpi < 50 || dpi > 1200 || pages < 1 || pages > 10000 || (depth != 24 && depth != 1 && depth != 8)) {
    std::fputs("label_raster: DPI 50-1200, PAGES 1-10000, depth 24, 8, 1 or pwg\n", stderr);
    return 2;
  }
  kyv::fixture::PageShape shape;
  shape.width = 4 * dpi;
  shape.height = 6 * dpi;
  shape.xdpi = shape.ydpi = dpi;
  shape.bitsPerPixel = depth;
  kyv::fixture::FixturePage page{kyv::fixture::MakeHeader(shape), {}};
  const kyv::fixture::LabelPicture label(shape.width, shape.height, dpi);
  const std::vector<uint8_t>& rgb = label.pixels();
  if (depth == 24 || (depth == 8 && !pwg)) {
    // The print method CUPS sets from the printer description's default, so
    // that the filter's job starts as the printer application's does.
    std::snprintf(page.header.MediaType, sizeof page.header.MediaType, "Direct");
    if (depth == 24) {
      page.pixels = rgb;
    } else {
      // 8-bit gray, as the printer descriptions ask CUPS's raster filters for.
      page.header.cupsColorSpace = CUPS_CSPACE_W;
      page.pixels.resize(static_cast<size_t>(shape.width) * shape.height);
      for (size_t i = 0; i < page.pixels.size(); ++i) page.pixels[i] = rgb[i * 3];
    }
  } else if (pwg) {
    pwg_media_t* media = pwgMediaForPWG("na_index-4x6_4x6in");
    cupsRasterInitPWGHeader(&page.header, media, "sgray_8", static_cast<int>(dpi), static_cast<int>(dpi),
                            "one-sided", "normal");
    page.pixels.resize(static_cast<size_t>(shape.width) * shape.height);
    for (size_t i = 0; i < page.pixels.size(); ++i) page.pixels[i] = rgb[i * 3];
  } else {
    page.header.cupsColorSpace = CUPS_CSPACE_K;
    const unsigned line = page.header.cupsBytesPerLine;
    page.pixels.assign(static_cast<size_t>(line) * shape.height, 0);
    for (unsigned y = 0; y < shape.height; ++y)
      for (unsigned x = 0; x < shape.width; ++x)
        if (rgb[(static_cast<size_t>(y) * shape.width + x) * 3] <= 128)
          page.pixels[static_cast<size_t>(y) * line + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
  }
  // One page at a time: a long job never has to fit in memory.
  const bool toStdout = std::string(argv[1]) == "-";
  const int fd = toStdout ? 1 : open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  cups_raster_t* out = fd < 0 ? nullptr : cupsRasterOpen(fd, pwg ? CUPS_RASTER_WRITE_PWG : CUPS_RASTER_WRITE);
  bool ok = out != nullptr;
  for (unsigned n = 0; ok && n < pages; ++n)
    ok = cupsRasterWriteHeader2(out, &page.header) &&
         cupsRasterWritePixels(out, page.pixels.data(), static_cast<unsigned>(page.pixels.size())) ==
             page.pixels.size();
  if (out) cupsRasterClose(out);
  if (fd > 1) close(fd);
  if (!ok) {
    std::fprintf(stderr, "label_raster: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

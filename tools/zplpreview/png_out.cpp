/*
 * WritePng inverts the packed bits into a byte buffer, points one row pointer at each row, opens
 * the file and lets WriteRows encode it as a 1-bit grayscale PNG; each step's failure becomes a
 * message in *error.
 */
#include "png_out.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace kyv {
namespace zplreader {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool WriteRows(std::FILE* file, const Bitmap& image, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng longjmps back here on any error after this point, with a nonzero return, and both
  // structures are then freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // At bit depth 1 libpng reads (width + 7) / 8 bytes of each row, so padding bits beyond the
  // width are not encoded.
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const Bitmap& image, std::string* error) {
  // A PNG cannot have zero width or height.
  if (image.width <= 0 || image.height <= 0) {
    *error = "the label has no area";
    return false;
  }
  // A set bit prints a dot, and a dot is black, which is 0 in a gray PNG.
  std::vector<uint8_t> pixels(image.bits.size());
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(~image.bits[i]);
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.data() + y * image.bytesPerRow;

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    *error = std::strerror(errno);
    return false;
  }
  if (!WriteRows(file.get(), image, rows.data())) {
    *error = "the PNG encoder failed";
    return false;
  }
  // Released before closing so that the deleter does not close it again, and the close result,
  // which reports a failed flush, is checked.
  if (std::fclose(file.release()) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace zplreader
}  // namespace kyv

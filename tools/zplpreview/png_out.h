// Writes a packed one-bit label image as a black-and-white PNG.
#pragma once

#include <string>

#include "zpl_graphic.h"

namespace kyv {
namespace zplreader {

// False with the reason in *error when the file cannot be written.
bool WritePng(const std::string& path, const Bitmap& image, std::string* error);

}  // namespace zplreader
}  // namespace kyv

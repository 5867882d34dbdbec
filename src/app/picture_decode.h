// Pictures sent as jobs (PNG, JPEG), decoded here with libpng and libjpeg
// under stated limits into 8-bit gray on white (picture_decode.cpp): a
// picture is refused before its pixels are allocated when it claims more than
// the limits, and a picture that does not decode whole is refused, never
// printed in part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class PictureKind { kUnknown, kPng, kJpeg };

// The kind from the first bytes of a file.
PictureKind SniffPicture(const unsigned char* head, size_t size);

struct PictureLimits {
  uint32_t maxSide = 16384;                     // columns or rows
  uint64_t maxPixels = uint64_t{40} << 20;      // columns * rows
  uint64_t maxDecoderBytes = uint64_t{96} << 20;  // the decoder's own work memory
  unsigned maxScans = 256;                      // progressive JPEG scans
};

// One picture as gray levels, 0 black, row 0 at the top; transparent parts
// are white. The resolution is the file's own, 0 where it gives none.
struct GrayPicture {
  std::vector<uint8_t> pixels;  // width * height
  uint32_t width = 0;
  uint32_t height = 0;
  double xdpi = 0;
  double ydpi = 0;
};

// Where a picture's rows can go as they are decoded, instead of into a
// whole picture held at once.
class PictureRowSink {
 public:
  virtual ~PictureRowSink() = default;
  // The picture's size and resolution (0: not given), before any row. True
  // takes the rows one by one, then the GrayPicture holds none; false asks
  // for the whole picture. `inOrder`: the rows come top to bottom one by
  // one (not so for an interlaced PNG); else only false is allowed.
  virtual bool Begin(uint32_t width, uint32_t height, double xdpi, double ydpi, bool inOrder) = 0;
  // Row y (width gray levels), each once, top first. Rows given are not
  // yet a picture: it counts only when DecodePicture succeeds.
  virtual void Row(uint32_t y, const uint8_t* gray) = 0;
};

// Decodes the whole picture from `file`, or hands its rows to `sink` when
// the sink takes them. False, with the reason in *why, for anything that is
// not a picture of that kind decoded from start to end within the limits.
bool DecodePicture(PictureKind kind, FILE* file, const PictureLimits& limits, GrayPicture* out, std::string* why,
                   PictureRowSink* sink = nullptr);

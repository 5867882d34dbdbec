// Reads a ZPL II stream the way a label printer would for the graphics in it
// (downloaded and recalled, or placed as graphic fields in any of their
// encodings) and the boxes, and lists the labels it would print. The preview
// tool and the tests use it as their oracle, so it is strict: anything it
// cannot read exactly (a bad CRC, a graphic that is cut short, an unknown
// graphic) is an error, never a guessed image. What the printer draws from
// its own fonts and symbologies (text, barcodes) is not drawn; each such field
// is listed in the result instead.
//
// Hostile input is expected: every number is range-checked, every read is
// bounded, and the limits below cap what the reader allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zpl_graphic.h"

namespace kyv {
namespace zplreader {

struct Limits {
  size_t maxGraphicBytes = size_t{64} << 20;  // one downloaded graphic
  size_t maxCanvasBytes = size_t{64} << 20;   // one label, packed one bit per dot
  size_t maxStoredBytes = size_t{256} << 20;  // all graphics held at one time
  size_t maxCanvasTotal = size_t{1} << 30;    // all distinct label images of the stream
  size_t maxDecodedTotal = size_t{1} << 30;  // all graphics decoded from the stream
  uint64_t maxDrawnDots = uint64_t{1} << 33;  // dots visited drawing every field of every label
  size_t maxLabels = 100000;
  size_t maxErrors = 100;
  size_t maxNotDrawn = 1000;
};

// A ^GB box: a frame `thickness` dots wide inside width x height dots, filled
// when the frame meets itself.
struct Box {
  int width = 0;
  int height = 0;
  int thickness = 0;
  bool white = false;  // draws white dots instead of black
};

// One drawn field of a printed format: a recalled graphic (^XG, ^IM), a
// graphic field (^GF) or a box (^GB).
struct Field {
  int x = 0;  // top left corner in dots: field origin plus label home, less the label shift
  int y = 0;
  int magnifyX = 1;
  int magnifyY = 1;
  std::string graphic;                    // normalised name, e.g. "R:SSGFX000.GRF"; "^GF" or "^GB" in place
  std::shared_ptr<const Bitmap> bitmap;   // the graphic as downloaded; null for a box
  Box box;
  bool reverse = false;                   // ^FR: flips the dots it covers

  long Width() const { return bitmap ? static_cast<long>(bitmap->width) * magnifyX : box.width; }
  long Height() const { return bitmap ? static_cast<long>(bitmap->height) * magnifyY : box.height; }
};

// The RFID record that precedes a page in the stream (or ^RF field data).
struct RfidData {
  int saveArea = 0;
  int dataType = 0;
  std::string data;
};

// One printed label. Labels of one format share their image.
struct Label {
  std::shared_ptr<const Bitmap> image;  // the ^PW x ^LL canvas with its fields
  int width = 0;                        // dots
  int length = 0;                       // dots
  std::vector<Field> fields;
  size_t format = 0;                    // 0-based index of the ^XA..^XZ format in the stream
  // The format's ^PQ q,p,r,o (1, 0, 0, 'N' when it had none).
  long quantity = 1;
  long pauseCount = 0;
  long replicates = 0;
  char overridePause = 'N';
  long copy = 1;            // 1-based place of this label among the format's quantity
  char printMode = 0;       // the ^MM letter in effect, 0 before any
  // A group of pauseCount labels ends with this label. In cutter mode the
  // printer cuts there; without the override it also pauses there.
  bool cut = false;
  bool pause = false;
  bool hasRfid = false;
  RfidData rfid;            // the tag data in effect for this label
};

struct ReadResult {
  std::vector<Label> labels;
  std::vector<std::string> errors;  // each says what is wrong and at which byte
  // Fields the printer draws from its fonts and symbologies, which the labels'
  // images lack: each names the field, its place and its data.
  std::vector<std::string> notDrawn;
  bool ok() const { return errors.empty(); }
};

ReadResult ReadZpl(std::string_view stream, const Limits& limits = Limits());

// "SSGFX000" -> "R:SSGFX000.GRF": device R: and extension .GRF unless given,
// upper case, as printers compare object names.
std::string NormaliseObjectName(std::string_view name);

}  // namespace zplreader
}  // namespace kyv

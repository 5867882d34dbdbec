// Pieces of one page's rendering that work on plain values and buffers, kept
// apart from the writers so that each can be checked on its own: the plan of
// print blocks (quantities and cut rhythm), the dashing of long black runs,
// the packing of the two-level plane into the one-bit graphic and the label
// that the page comes to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/malloc_bytes.h"
#include "imaging/bmp_processing.h"

namespace kyv {
namespace render {

// The four fields of one ^PQ command: labels to print, labels between
// pauses (with a cutter: between cuts), replicates, and whether the pause
// count is overridden ("Y") or not ("N").
struct PrintBlock {
  int quantity;
  int pauseEvery;
  int replicates;
  bool overridePause;
};

inline bool operator==(const PrintBlock& a, const PrintBlock& b) {
  return a.quantity == b.quantity && a.pauseEvery == b.pauseEvery && a.replicates == b.replicates &&
         a.overridePause == b.overridePause;
}

// What decides the print blocks of one page.
struct CopiesInput {
  int16_t feedModel;   // print mode; 3 is the cutter
  int64_t cutMethod;   // 0 never, 1 every label, 2 every page, 3 every N labels
  int16_t copies;      // labels of this page
  int16_t interval;    // N of cut method 3
  uint8_t pauseOnCut;  // blocks that end in a cut carry "N"
  bool last;           // the job's final page
};

// The print blocks of one page, in stream order. *labelCounter counts the
// labels of the whole job (unsigned, wraps) and is advanced here; an unknown
// cut method in cutter mode prints nothing and leaves it alone.
std::vector<PrintBlock> PlanPrintBlocks(const CopiesInput& in, uint32_t* labelCounter);

// Dash lengths and the shortest run that is dashed, as the dashing reads them.
struct DashRule {
  int dpi;           // horizontal resolution that turns a run length into mm
  int minLengthMm;   // runs at least this long (rounded mm) are dashed
  int16_t black;     // dash length in dots
  int16_t white;     // gap length in dots
};

// Hands every black run (value 0) of the two-level plane that the rule
// selects to proc.ResetBlackLineData. The run counter carries from the end of
// one row into the next, where the run is closed; column 0 of a row is never
// counted. A run still open after the last row is left alone. Every run handed
// out lies inside its own row.
void DashLongRuns(CBmpProcessing& proc, uint8_t* plane, uint32_t width, uint32_t height, uint32_t stride,
                  const DashRule& rule);

// The bytes of a packed graphic: a block of their own, or the block the
// page's plane was packed into, cut to the graphic's size.
class GraphicBytes {
 public:
  GraphicBytes() = default;
  GraphicBytes(MallocBytes block, size_t size) : block_(std::move(block)), size_(block_ ? size : 0) {}

  uint8_t* data() { return block_.get(); }
  const uint8_t* data() const { return block_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t operator[](size_t i) const { return block_[i]; }
  bool operator==(const GraphicBytes& o) const {
    return size_ == o.size_ && (size_ == 0 || std::memcmp(data(), o.data(), size_) == 0);
  }

 private:
  MallocBytes block_;
  size_t size_ = 0;
};

// One-bit graphic of a two-level plane (255 white, anything else black).
struct PackedGraphic {
  GraphicBytes bits;  // bytesPerRow x rows, most significant bit first
  uint32_t bytesPerRow = 0;
  uint32_t rows = 0;
  int32_t widthDots = 0;  // from the graphic's first bit to its last content column
  int32_t originX = 0;    // label column of the graphic's first bit
};

// Packs the two-level plane (`width` x `height` pixels, row stride `stride`,
// `planeSize` bytes) whose pixels cover the label columns and rows of `box`
// (left and top at least 0, right and bottom inclusive); the box may be wider
// or taller than the plane, never the other way round. The graphic starts at
// the byte boundary at or left of the box, so the first pixel lands at bit
// (left mod 8). With `mirrorWidth` > 0 every row is reflected about a label
// `mirrorWidth` dots wide: the pixel at label column c goes to column
// mirrorWidth - 1 - c (a width too small to hold the box is widened to it).
// Nothing is read or written outside the plane and the graphic.
PackedGraphic PackPlane(const uint8_t* plane, size_t planeSize, uint32_t width, uint32_t height, uint32_t stride,
                        const tagRECT& box, int32_t mirrorWidth);

// As PackPlane, with the graphic written into the plane's own block, which
// it then owns, cut to the graphic's size: the page's plane and its graphic
// never take memory side by side. The plane is left as it is when the
// graphic would not fit in it (a box beyond the plane), and packed beside it.
PackedGraphic PackPlaneInPlace(MallocBytes& plane, size_t planeSize, uint32_t width, uint32_t height,
                               uint32_t stride, const tagRECT& box, int32_t mirrorWidth);

// What the printer is sent for one page: the label's size in dots, its
// graphic, and where the graphic is recalled on the label.
struct PageLabel {
  int width = 0;
  int length = 0;
  PackedGraphic graphic;
  tagPOINT origin{};
};

// Upper-case hexadecimal text of the bytes, two characters per byte.
std::vector<uint8_t> HexText(const GraphicBytes& bytes);

}  // namespace render
}  // namespace kyv


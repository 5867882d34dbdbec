// Draws the fields of one format onto its label, as the printer lays them
// down: clipped to the label, flipped where reversed, then mirrored or turned.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zpl_reader.h"

namespace kyv {
namespace zplreader {

struct LabelTurn {
  bool reverseAll = false;  // ^LR: every field flips the dots it covers
  bool mirror = false;      // ^PM
  bool inverted = false;    // ^PO I: a half turn
};

// The dots drawing the field visits: its area on a width x length label.
uint64_t FieldArea(const Field& field, int width, int length);

std::shared_ptr<Bitmap> DrawLabel(int width, int length, const std::vector<Field>& fields, const LabelTurn& turn);

}  // namespace zplreader
}  // namespace kyv

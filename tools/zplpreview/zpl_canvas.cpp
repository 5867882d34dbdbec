#include "zpl_canvas.h"

#include <algorithm>

namespace kyv {
namespace zplreader {

namespace {

// The part of a field that lands on the label, in label dots: [x0, x1) x [y0, y1).
struct Span {
  long x0, y0, x1, y1;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

Span Clip(const Field& f, int width, int length) {
  return {std::max<long>(0, f.x), std::max<long>(0, f.y), std::min<long>(width, f.x + f.Width()),
          std::min<long>(length, f.y + f.Height())};
}

// A box dot lies in the frame: inside the box but not inside its hollow.
bool InFrame(const Box& b, long dx, long dy) {
  const long t = b.thickness;
  return dx < t || dy < t || dx >= b.width - t || dy >= b.height - t;
}

// Mirror reflects each row; the inverted orientation is a half turn, that is
// a mirror of each row and of the row order.
void Turn(Bitmap* c, const LabelTurn& turn) {
  Bitmap out = *c;
  std::fill(out.bits.begin(), out.bits.end(), 0);
  const bool flipX = turn.mirror != turn.inverted;
  for (int y = 0; y < c->height; ++y) {
    const int ty = turn.inverted ? c->height - 1 - y : y;
    for (int x = 0; x < c->width; ++x) {
      if (c->Dot(x, y)) out.Set(flipX ? c->width - 1 - x : x, ty);
    }
  }
  *c = std::move(out);
}

}  // namespace

uint64_t FieldArea(const Field& field, int width, int length) {
  const Span s = Clip(field, width, length);
  return s.Empty() ? 0 : static_cast<uint64_t>(s.x1 - s.x0) * static_cast<uint64_t>(s.y1 - s.y0);
}

std::shared_ptr<Bitmap> DrawLabel(int width, int length, const std::vector<Field>& fields, const LabelTurn& turn) {
  auto canvas = std::make_shared<Bitmap>();
  canvas->width = width;
  canvas->height = length;
  canvas->bytesPerRow = (static_cast<size_t>(width) + 7) / 8;
  canvas->bits.assign(canvas->bytesPerRow * static_cast<size_t>(length), 0);
  for (const Field& f : fields) {
    const Span s = Clip(f, width, length);
    const bool flip = f.reverse || turn.reverseAll;
    // White box dots clear what lies below unless the field flips.
    const bool clear = !f.bitmap && f.box.white && !flip;
    for (long y = s.y0; y < s.y1; ++y) {
      for (long x = s.x0; x < s.x1; ++x) {
        const long dx = x - f.x, dy = y - f.y;
        const bool dot = f.bitmap ? f.bitmap->Dot(static_cast<int>(dx / f.magnifyX), static_cast<int>(dy / f.magnifyY))
                                  : InFrame(f.box, dx, dy);
        if (!dot) continue;
        const int cx = static_cast<int>(x), cy = static_cast<int>(y);
        if (flip) {
          canvas->Flip(cx, cy);
        } else if (clear) {
          if (canvas->Dot(cx, cy)) canvas->Flip(cx, cy);
        } else {
          canvas->Set(cx, cy);
        }
      }
    }
  }
  if (turn.mirror || turn.inverted) Turn(canvas.get(), turn);
  return canvas;
}

}  // namespace zplreader
}  // namespace kyv

// The page while it is rendered (work_page.h).
#include "zpl/work_page.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/checked_size.h"

namespace kyv {
namespace render {

// The member initialiser sets bits_ before the body runs, because TakeSheet passes bits_ on to
// Take as the pixel depth; the byte count is read from the page before its pixels are moved out of
// it.
WorkPage::WorkPage(PageImage page) : bits_(page.bitsPerPixel) {
  const uint64_t held = page.Held();
  TakeSheet(std::move(page.pixels), held, page.width, page.height, page.xdpi, page.ydpi);
}

tagBITMAPINFOHEADER WorkPage::Header() const {
  tagBITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biPlanes = 1;
  h.biWidth = static_cast<int32_t>(width_);
  h.biHeight = static_cast<int32_t>(height_);
  h.biBitCount = static_cast<uint16_t>(bits_);
  h.biSizeImage = static_cast<uint32_t>(bytes_);
  return h;
}

// Besides the new pixels, this records the sheet's size and resolution, and it resets the box to
// the whole image: an 800 x 600 sheet gets the box {0, 0, 799, 599}.
void WorkPage::TakeSheet(MallocBytes image, uint64_t held, uint32_t width, uint32_t height, uint32_t xdpi,
                         uint32_t ydpi) {
  sheetWidth_ = width;
  sheetHeight_ = height;
  xdpi_ = xdpi;
  ydpi_ = ydpi;
  Take(std::move(image), held, width, height, bits_,
       {0, 0, static_cast<int32_t>(width) - 1, static_cast<int32_t>(height) - 1});
}

void WorkPage::Take(MallocBytes image, uint64_t held, uint32_t width, uint32_t height, uint32_t bits,
                    const tagRECT& box) {
  // An empty block leaves image_ and held_ as they were, but the geometry below is still replaced,
  // so Holds() turns false when the old block is smaller than the new size.
  if (image) {
    image_ = std::move(image);
    held_ = held;
  }
  width_ = width;
  height_ = height;
  bits_ = bits;
  stride_ = BitmapStride(width, bits);
  // With no value (the image is beyond kMaxPageBytes), bytes_ is 0 and sized_ is false, so Holds()
  // reports false.
  const std::optional<uint64_t> bytes = PaddedImageBytes(width, height, bits, kMaxPageBytes);
  sized_ = bytes.has_value();
  bytes_ = bytes.value_or(0);
  // Packing reads the box from column and row 0 on.
  box_ = {std::max(box.left, 0), std::max(box.top, 0), box.right, box.bottom};
}

}  // namespace render
}  // namespace kyv

// The page while it is rendered: the one working image and its geometry,
// from the page the driver hands over to the two-level plane that is packed.
// Every step that makes a new image hands it over here with the geometry the
// imaging step reported; the steps after it ask the page, so that no step
// works out a size, a stride or a box again.
#pragma once

#include <cstdint>

#include "common/malloc_bytes.h"
#include "common/page_image.h"
#include "common/win_types.h"

namespace kyv {
namespace render {

class WorkPage {
 public:
  // Takes the page's pixels; its whole image is the box, and it is the sheet
  // the label is measured from.
  explicit WorkPage(PageImage page);

  WorkPage(const WorkPage&) = delete;
  WorkPage& operator=(const WorkPage&) = delete;

  // The image: height rows of stride() bytes, bits() per pixel.
  const uint8_t* pixels() const { return image_.get(); }
  uint8_t* pixels() { return image_.get(); }
  uint64_t held() const { return held_; }  // bytes actually at pixels()
  // The image's block itself, for the last step, which packs the page into
  // it and takes it.
  MallocBytes& block() { return image_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bits() const { return bits_; }
  uint32_t stride() const { return stride_; }
  // stride() x height(); 0 for an image beyond the page limit, which never
  // holds (below).
  uint64_t bytes() const { return bytes_; }
  bool HasPixels() const { return width_ > 0 && height_ > 0; }
  // Whether the image is as large as its geometry says: a step that made
  // nothing keeps the old pixels, and no step may read past their end.
  bool Holds() const { return image_ && sized_ && bytes_ <= held_; }
  // The geometry as the imaging calls take it.
  tagBITMAPINFOHEADER Header() const;

  // The label columns and rows the image covers: left and top at least 0,
  // right and bottom inclusive. It may reach beyond the image (never the
  // other way round): the fitted label is one dot wider and longer.
  const tagRECT& box() const { return box_; }

  // The whole page at the printer's resolution, across and along the label.
  uint32_t sheetWidth() const { return turned_ ? sheetHeight_ : sheetWidth_; }
  uint32_t sheetHeight() const { return turned_ ? sheetWidth_ : sheetHeight_; }
  // The resolution the sheet is drawn at: the page's own until it is scaled.
  uint32_t xdpi() const { return xdpi_; }
  uint32_t ydpi() const { return ydpi_; }
  // Whether the label runs across the page; each quarter turn flips it.
  bool turned() const { return turned_; }
  void TurnQuarter() { turned_ = !turned_; }

  // A new image of the whole page at another resolution: the page scaled.
  void TakeSheet(MallocBytes image, uint64_t held, uint32_t width, uint32_t height, uint32_t xdpi, uint32_t ydpi);
  // A new image of `width` x `height` pixels of `bits` covering `box`. An
  // empty `image` (the step made none) keeps the pixels held so far.
  void Take(MallocBytes image, uint64_t held, uint32_t width, uint32_t height, uint32_t bits, const tagRECT& box);

 private:
  MallocBytes image_;
  uint64_t held_ = 0;
  uint32_t width_ = 0, height_ = 0, bits_ = 0, stride_ = 0;
  uint64_t bytes_ = 0;
  bool sized_ = false;
  tagRECT box_{};
  uint32_t sheetWidth_ = 0, sheetHeight_ = 0;
  uint32_t xdpi_ = 0, ydpi_ = 0;
  bool turned_ = false;
};

}  // namespace render
}  // namespace kyv

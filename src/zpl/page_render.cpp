// One page of the job into ZPL II: the page image is brought to the printer's
// resolution, oriented, fitted to the printable width, reduced to gray and to
// two levels, packed one bit per dot, stored in the printer, printed in its
// copies and deleted again.
#include "log/joblog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "imaging/bmp_processing.h"
#include "zpl/zplii_render.h"
#include "common/checked_size.h"
#include "common/malloc_bytes.h"
#include "common/page_image.h"
#include "zpl/page_steps.h"
#include "zpl/units.h"

namespace {

using kyv::render::DashRule;
using kyv::render::PackedGraphic;

// Lengths the label gets beyond its content, in dots.
constexpr int kLabelSlack = 9;

// The working image of the page and its geometry. Every step that produces a
// new image hands it over here, which releases the one it replaces. Until the
// first such step the image is the driver's page buffer, only read.
struct WorkImage {
  unsigned char* img = nullptr;
  MallocBytes owned;      // img once it is ours
  uint64_t capacity = 0;  // bytes actually held at img
  tagBITMAPINFOHEADER hdr{};
  tagRECT rect{};
  uint32_t w = 0, h = 0, stride = 0, len = 0;

  void Borrow(unsigned char* page, uint64_t bytes) {
    img = page;
    capacity = bytes;
  }
  // Buffer addresses are not logged: every log record costs a file sync.
  void Replace(unsigned char* next, uint64_t bytes) {
    if (next) {
      owned.reset(next);
      img = next;
      capacity = bytes;
    }
  }
  // The steps from the halftoning on write into the image.
  bool MakeWritable() {
    if (owned || !img) return img != nullptr;
    MallocBytes copy{static_cast<unsigned char*>(std::malloc(std::max<uint64_t>(capacity, 1)))};
    if (!copy) return false;
    std::memcpy(copy.get(), img, capacity);
    Replace(copy.release(), capacity);
    return true;
  }
  // Size of the image in use from the rectangle, rows padded to 4 bytes.
  void SizeFromRect(uint32_t bits) {
    w = static_cast<uint32_t>(std::max(rect.right - std::max(rect.left, 0) + 1, 0));
    h = static_cast<uint32_t>(std::max(rect.bottom - std::max(rect.top, 0) + 1, 0));
    SizeFrom(bits);
  }
  void SizeFrom(uint32_t bits) {
    stride = BitmapStride(w, bits);
    const uint64_t bytes = uint64_t{stride} * h;
    len = bytes > kMaxPageBytes ? 0 : static_cast<uint32_t>(bytes);
  }
  // The header follows the image after a step changed its size.
  void HeaderFromSize() {
    hdr.biWidth = static_cast<int32_t>(w);
    hdr.biHeight = static_cast<int32_t>(h);
    hdr.biSizeImage = len;
  }
  // The steps below read len bytes of img; a step that delivered less (a
  // failed conversion keeps the old image) must not send them past its end.
  bool Holds() const { return img && len <= capacity; }
};

// Orientation code of the conversion from the device orientation and the
// two rotation settings; 3 leaves the page as it is.
int OrientationCode(int16_t deviceOrientation, int16_t rotate90, int64_t rotation) {
  static const struct {
    int16_t device, rotate90;
    int64_t rotation;
    int code;
  } kTable[] = {
      {1, 0, 1, 1}, {1, 1, 1, 0}, {1, 1, 0, 2}, {2, 0, 0, 0}, {2, 0, 1, 2}, {2, 1, 1, 1},
  };
  for (const auto& row : kTable)
    if (row.device == deviceOrientation && row.rotate90 == rotate90 && row.rotation == rotation) return row.code;
  return 3;
}

bool IsQuarterTurn(int code) { return code == 0 || code == 2; }

// Signed offset in dots: direction 0 positive, 1 negative, anything else none.
int OffsetDots(int64_t mm, int64_t direction, int dpi) {
  if (direction != 0 && direction != 1) return 0;
  // Offsets beyond a metre are not label offsets; keep the arithmetic finite.
  const int dots = MmToDots(static_cast<double>(std::clamp<int64_t>(mm, -1000, 1000)), dpi);
  return direction == 1 ? -dots : dots;
}

// A dash or gap in dots, short enough that the two add up within 16 bits:
// longer than any label, so a run never holds a whole period of such a dash
// and the line stays as the unclamped lengths would leave it.
int16_t DashDots(int16_t mm, int dpi) {
  constexpr int kMaxDashDots = INT16_MAX / 2;
  return static_cast<int16_t>(std::clamp(MmToDots(mm, dpi), 0, kMaxDashDots));
}

// The halftone methods the printer's choices offer; anything else would leave
// the label blank.
int HalftoneMethod(int16_t setting) {
  if ((setting >= 1 && setting <= 10) || setting == CBmpProcessing::kAutoHalftone) return setting;
  // Once per process is enough for the spooler's log; the printer
  // application renders several jobs at once.
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true)) {
    std::fprintf(stderr, "WARNING: Halftone method %d is not supported; using method 1 (threshold)\n", setting);
  }
  LOG_PRINTF(0, LOG_DEBUG, "Halftone method %d replaced by 1", setting);
  return 1;
}

MallocBytes AllocFilled(uint64_t bytes, int value) {
  MallocBytes p{static_cast<unsigned char*>(std::malloc(std::max<uint64_t>(bytes, 1)))};
  if (p) std::memset(p.get(), value, bytes);
  return p;
}

// Scales a whole image into `dst` (`size` bytes) with no tone change: the box
// shrink when `shrink`, else the resample.
bool ScaleWhole(CBmpProcessing& proc, bool shrink, uint32_t w, uint32_t h, uint32_t bits, uint32_t stride,
                unsigned char* src, uint32_t nw, uint32_t nh, unsigned char* dst, uint64_t size) {
  const tagColorCFG none{};
  const tagRECT whole{};
  if (shrink)
    return proc.InvoicQIShrinkImg2(w, h, bits, stride, src, nullptr, nw, nh, bits, &dst, nullptr,
                                   static_cast<uint32_t>(size), none, none, whole) != 0;
  return proc.InvoicResampleImg2(w, h, bits, stride, src, nw, nh, bits, &dst, static_cast<uint32_t>(size), none, 0,
                                 whole) != 0;
}

// Brings the page to the printer's resolution: a box shrink when it gets
// smaller both ways, else a resample. Each page is scaled from its own
// resolution. An empty result means the page now is at that resolution.
std::string ScalePageToPrinter(CBmpProcessing& proc, const tagOEMCFG& cfg, PageImage& page) {
  const double sx = static_cast<double>(cfg.sOutputXDPI) / page.xdpi;
  const double sy = static_cast<double>(cfg.sOutputYDPI) / page.ydpi;
  if (sx == 1.0 && sy == 1.0) return {};
  if (sx > kMaxScaleFactor || sy > kMaxScaleFactor) {
    return "its resolution (" + std::to_string(page.xdpi) + " x " + std::to_string(page.ydpi) +
           " dpi) is far below the printer's";
  }
  // The products stay in double until they are known to fit.
  const double fw = page.width * sx, fh = page.height * sy;
  const std::optional<uint64_t> size =
      fw < UINT32_MAX && fh < UINT32_MAX
          ? PaddedImageBytes(static_cast<uint32_t>(fw), static_cast<uint32_t>(fh), page.bitsPerPixel, kMaxPageBytes)
          : std::nullopt;
  if (!size) return "it is too large at the printer's resolution";
  const auto nw = static_cast<uint32_t>(fw), nh = static_cast<uint32_t>(fh);
  // Both scalings write every pixel of every row of an image that has any;
  // only the rows' padding is left to clear.
  const bool written = nw > 0 && nh > 0;
  MallocBytes dst = written ? MallocBytes(static_cast<unsigned char*>(std::malloc(*size))) : AllocFilled(*size, 0);
  if (!dst) return "out of memory at the printer's resolution";
  if (!ScaleWhole(proc, sx < 1 && sy < 1, page.width, page.height, page.bitsPerPixel, page.stride,
                  page.pixels.get(), nw, nh, dst.get(), *size))
    return "it could not be scaled to the printer's resolution";
  if (written) {
    const uint32_t stride = BitmapStride(nw, page.bitsPerPixel), used = nw * (page.bitsPerPixel / 8u);
    for (uint32_t y = 0; y < nh; ++y) std::memset(dst.get() + static_cast<size_t>(y) * stride + used, 0, stride - used);
  }
  page.pixels = std::move(dst);  // the raster's pixels are not needed any more
  page.width = nw;
  page.height = nh;
  page.stride = BitmapStride(nw, page.bitsPerPixel);
  return {};
}

// Turns the page when it is better printed across: much wider than the
// printable width and clearly landscape, or (with automatic rotation on)
// clearly portrait and short enough to lie across. *quarter tells whether it
// was turned a quarter; false when a turn was due and could not be made.
bool RotateIfBetterAcross(CBmpProcessing& proc, const tagOEMCFG& cfg, WorkImage& work, bool* quarter) {
  *quarter = false;
  const int xdpi = cfg.sOutputXDPI, ydpi = cfg.sOutputYDPI;
  // A printable width of 0 means the PPD sets no limit: nothing is too wide,
  // and everything fits across.
  const bool limited = cfg.sMaxOutputWidth != 0;
  const double overW = work.w / static_cast<double>(xdpi) * 25.4 + 0.5 - cfg.sMaxOutputWidth;
  const double overH = work.h / static_cast<double>(xdpi) * 25.4 + 0.5 - cfg.sMaxOutputWidth;
  const int64_t k5y = MmToDots(5, ydpi), k5x = MmToDots(5, xdpi);
  const bool wide = limited && overW > 20 && work.w > work.h + k5y;
  const bool tall = work.w + k5x < work.h && (!limited || overH < 20) && cfg.sAutoRotate90 > 0;
  if ((!wide && !tall) || !work.Holds()) return true;

  const auto angle = static_cast<short>(cfg.sAutoRotate90 - 1);
  unsigned char* rot = nullptr;
  uint32_t rotLen = 0;
  if (!proc.RotateImgData(work.img, work.len, work.rect, &work.hdr, angle, &rot, &rotLen, &work.rect)) return false;
  // A content box turned within itself (the page was converted first) can
  // come back starting above or left of the image; every row and column of
  // the turned image is content, so move the box onto it rather than cut.
  if (work.rect.top < 0) {
    work.rect.bottom -= work.rect.top;
    work.rect.top = 0;
  }
  if (work.rect.left < 0) {
    work.rect.right -= work.rect.left;
    work.rect.left = 0;
  }
  work.SizeFromRect(work.hdr.biBitCount);
  work.HeaderFromSize();
  *quarter = rot != nullptr && IsQuarterTurn(angle);
  work.Replace(rot, rotLen);
  return true;
}

// Scales the image down to the printable width, keeping its proportions.
// The tones were or will be applied by the conversion; applying them here as
// well would apply them twice to every page that needs the fit. False when
// the image could not be made.
bool FitToPrintableWidth(CBmpProcessing& proc, const tagOEMCFG& cfg, WorkImage& work) {
  if (cfg.sMaxOutputWidth == 0) return true;  // no limit
  const int32_t fit = MmToDots(cfg.sMaxOutputWidth, cfg.sOutputXDPI);
  if (static_cast<uint32_t>(fit) >= work.w || !work.Holds()) return true;  // unsigned: a negative width never fits
  const uint32_t bits = work.hdr.biBitCount;
  const uint32_t nw = static_cast<uint32_t>(fit);
  const auto nh = static_cast<uint32_t>(nw * (static_cast<double>(work.h) / work.w));
  const std::optional<uint64_t> nsize = PaddedImageBytes(nw, nh, bits, kMaxPageBytes);
  if (!nsize) return false;
  MallocBytes dst = AllocFilled(*nsize, 255);
  if (!dst) return false;
  if (!ScaleWhole(proc, nh < work.h, work.w, work.h, bits, work.stride, work.img, nw, nh, dst.get(), *nsize))
    return false;
  work.w = nw;
  work.h = nh;
  work.SizeFrom(bits);
  // The fitted box reaches one column and row beyond its image: the fitted
  // label has always been that one dot wider and longer.
  constexpr int32_t kFitSlack = 1;
  work.rect = {0, 0, static_cast<int32_t>(nw) - 1 + kFitSlack, static_cast<int32_t>(nh) - 1 + kFitSlack};
  work.HeaderFromSize();
  work.Replace(dst.release(), *nsize);
  return true;
}

}  // namespace

PageOutcome CZPLIIRenderClass::TransCommand(PageImage page, bool lastPage) {
  LOG_PRINTF(0, LOG_DEBUG, "Method TransCommand in");
  if (!m_pOemCfg || !m_pDevMode || !m_pOemPdev) return PageOutcome::Failed("the printer settings are not set up");
  // Gray pages are rendered as they come: every step below takes 8-bit gray
  // as it takes three equal bytes, and gives the same label.
  if (!page || (page.bitsPerPixel != 24 && page.bitsPerPixel != 8))
    return PageOutcome::Refused("the page holds no 8-bit gray or 24-bit pixels");
  tagOEMCFG& cfg = *m_pOemCfg;
  const _DEVMODE& dev = *m_pDevMode;
  _OEMPDEV& pdev = *m_pOemPdev;
  CBmpProcessing proc;

  const int xdpi = cfg.sOutputXDPI, ydpi = cfg.sOutputYDPI;
  if (xdpi <= 0 || ydpi <= 0 || page.xdpi == 0 || page.ydpi == 0)
    return PageOutcome::Refused("no usable resolution for the page");
  const std::string unscaled = ScalePageToPrinter(proc, cfg, page);
  if (!unscaled.empty()) return PageOutcome::Refused(unscaled);

  // A page mode other than "convert first" converts last, so that no page
  // reaches the halftoning unconverted.
  const bool convertFirst = cfg.sPaperMode == 1;
  WorkImage work;
  work.hdr = pdev.bmInfoHeader;
  work.hdr.biWidth = static_cast<int32_t>(page.width);
  work.hdr.biHeight = static_cast<int32_t>(page.height);
  work.hdr.biBitCount = page.bitsPerPixel;
  work.rect = {0, 0, work.hdr.biWidth - 1, work.hdr.biHeight - 1};
  LOG_PRINTF(0, LOG_DEBUG, "Page Num=%d,rectTmp.right=%d,rectTmp.bottom=%d", pdev.dwCurPageNum, work.rect.right,
             work.rect.bottom);

  const int orient = OrientationCode(dev.dmOrientation, cfg.sRotate90, cfg.sRotation);
  const int offX = OffsetDots(cfg.sHrzOffset, cfg.sHrzDir, xdpi);
  const int offY = OffsetDots(cfg.sVtcOffset, cfg.sVtcDir, ydpi);

  COLORLEVELSITEM levels{static_cast<float>(cfg.nColorLevelsAdj) / 100.0f, 0, 255, 0, 255};
  if (levels.fGamma != 1.0f) proc.SetColorLevelsData(&levels, 0);
  if (cfg.nBrightness != 0 || cfg.nContrast != 0) proc.SetLightTable(cfg.nBrightness, cfg.nContrast);
  // The dots of 300 mm where the limit applies: the image is at the
  // printer's resolution by now.
  const int columnLimit = MmToDots(300, xdpi);
  auto convert = [&](const unsigned char* src, uint32_t srcSize) {
    unsigned char* out = nullptr;
    uint32_t outLen = 0;
    const int ok = proc.CoverBMP2OutputFormat(src, srcSize, &out, &outLen, &work.hdr, &work.rect, orient, offX,
                                              offY, levels, cfg.sMirror != 0, cfg.nBrightness, cfg.nContrast,
                                              columnLimit, 1);
    work.Replace(out, outLen);
    return ok != 0;
  };

  const uint64_t pageBytes = page.Bytes();  // at most kMaxPageBytes
  if (convertFirst) {
    if (!convert(page.pixels.get(), static_cast<uint32_t>(pageBytes)))
      return PageOutcome::Failed("the page could not be converted to gray");
  } else {
    // Read in place: every step before the halftoning makes a new image.
    work.Borrow(page.pixels.get(), pageBytes);
  }

  // The box is inclusive: a single row or column of content is a label.
  if (!work.img || work.rect.right < work.rect.left || work.rect.bottom < work.rect.top) {
    LOG_PRINTF(0, LOG_DEBUG, "Page Num=%d has no content", pdev.dwCurPageNum);
    return PageOutcome::Empty();
  }
  work.SizeFromRect(work.hdr.biBitCount);

  // The label's own orientation, for the whole-page label size.
  bool turned = IsQuarterTurn(orient);
  bool turnedAcross = false;
  if (!RotateIfBetterAcross(proc, cfg, work, &turnedAcross))
    return PageOutcome::Failed("the page could not be turned across the label");
  if (turnedAcross) turned = !turned;
  if (!FitToPrintableWidth(proc, cfg, work))
    return PageOutcome::Failed("the page could not be fitted to the printable width");

  if (!convertFirst) {
    if (!convert(work.img, static_cast<uint32_t>(std::min<uint64_t>(work.len, work.capacity))))
      return PageOutcome::Failed("the page could not be converted to gray");
    work.w = static_cast<uint32_t>(std::max(work.hdr.biWidth, 0));
    work.h = static_cast<uint32_t>(std::max(work.hdr.biHeight, 0));
    work.SizeFrom(8);
  }
  if (!work.Holds() || !work.MakeWritable()) {
    LOG_PRINTF(0, LOG_DEBUG, "Page Num=%d: image of %u bytes expected, %u held", pdev.dwCurPageNum, work.len,
               static_cast<unsigned>(work.capacity));
    return PageOutcome::Failed("the page image could not be made");
  }

  {
    // The two-level plane takes the gray plane's place; pixels a method
    // leaves undecided, and the row padding, stay white. The automatic
    // halftone decides every pixel, and nothing reads the padding.
    const int method = HalftoneMethod(cfg.sHalftoneMethod);
    MallocBytes twoLevels = method == CBmpProcessing::kAutoHalftone
                                ? MallocBytes(static_cast<unsigned char*>(std::malloc(std::max<uint64_t>(work.len, 1))))
                                : AllocFilled(work.len, 255);
    if (!twoLevels) return PageOutcome::Failed("out of memory for the halftoned page");
    if (method == CBmpProcessing::kAutoHalftone)
      proc.AutoHalftone(work.img, twoLevels.get(), work.h, work.w, work.stride, false);
    else
      proc.Dither(method, work.img, twoLevels.get(), work.h, work.w, work.stride, 0, false);
    work.Replace(twoLevels.release(), work.len);
  }
  if (cfg.sIsLineImaginary != 0 && work.h > 0) {
    const DashRule rule{xdpi, cfg.sMinImaginaryLineLen, DashDots(cfg.sBlackInterval, xdpi),
                        DashDots(cfg.sWhiteInterval, xdpi)};
    kyv::render::DashLongRuns(proc, work.img, work.w, work.h, work.stride, rule);
  }

  work.rect.left = std::max(work.rect.left, 0);
  work.rect.top = std::max(work.rect.top, 0);
  const int32_t left = work.rect.left, top = work.rect.top;
  const bool wholePage = !convertFirst && cfg.sSavePaper == 0;

  // Width and length of the whole page in the label's orientation.
  int32_t pageW = static_cast<int32_t>(page.width), pageH = static_cast<int32_t>(page.height);
  if (turned) std::swap(pageW, pageH);
  const int32_t labelW = pageW + kLabelSlack;

  // A mirrored whole page is reflected about the label width it is sent
  // with; a graphic-sized label is reflected within its graphic.
  int32_t mirrorWidth = 0;
  if (cfg.sMirror != 0) {
    mirrorWidth = wholePage ? labelW : (left / 8 * 8) + work.rect.right + 1;
  }
  PackedGraphic g = kyv::render::PackPlane(work.img, work.capacity, work.w, work.h, work.stride,
                                                 work.rect, mirrorWidth);
  if (g.bits.empty()) {
    LOG_PRINTF(0, LOG_DEBUG, "Page Num=%d: graphic too large", pdev.dwCurPageNum);
    return PageOutcome::Refused("its label graphic is too large");
  }

  LOG_PRINTF(0, LOG_DEBUG, "Page Num=%d: orientation %d, turned %d, halftone %d, graphic %d x %u dots, %u bytes",
             pdev.dwCurPageNum, orient, turned ? 1 : 0, cfg.sHalftoneMethod, g.widthDots, g.rows,
             static_cast<unsigned>(g.bits.size()));
  tagPOINT origin{};
  if (convertFirst) {
    origin = {offX < 0 ? 0 : 2 * offX, std::max(offY, 0)};
  } else {
    LOG_PRINTF(0, LOG_DEBUG, "rectTmp.left: %d", left);
    LOG_PRINTF(0, LOG_DEBUG, "rectTmp.top: %d", top);
    // The graphic starts where its first bit lies on the label; unmirrored
    // that is the content's own left edge.
    const int32_t graphicLeft = mirrorWidth > 0 && wholePage ? g.originX : left;
    origin = {graphicLeft * (1 - cfg.sSavePaper) + std::max(offX, 0), top * (1 - cfg.sSavePaper) + std::max(offY, 0)};
  }

  // Nothing of the page leaves before all of it was made: a page whose
  // graphic could not be stored must not recall or print one.
  struct Holding {
    CZPLIIRenderClass& r;
    explicit Holding(CZPLIIRenderClass& render) : r(render) { r.m_holding = true; }
    ~Holding() {
      r.m_holding = false;
      r.m_held.clear();
    }
  } holding{*this};

  OutputStartFormatCMD();
  if (wholePage) {
    OutputLabelWidthCMD(labelW);
    OutputCRCMD();
    OutputLabelHeightCMD(pageH + kLabelSlack);
  } else {
    OutputLabelWidthCMD(g.widthDots + std::abs(2 * offX) + kLabelSlack);
    OutputCRCMD();
    // The label is as long as the graphic where the offset puts it: without
    // the offset, the graphic's last rows would fall off the label.
    OutputLabelHeightCMD(static_cast<int>(g.rows) + std::max(offY, 0) +
                         MmToDots(cfg.dwStartOffsetValue + cfg.dwEndOffsetValue, ydpi) + kLabelSlack);
  }
  OutputCRCMD();
  OutputEndFormatCMD();

  const uint32_t total = static_cast<uint32_t>(g.bits.size());
  bool stored;
  if (cfg.nGraphicDataFormat == 1) {
    std::vector<uint8_t> hex = kyv::render::HexText(g.bits);
    stored = OutputDownloadGraphicsCMD(hex.data(), total, g.bytesPerRow, 1);
  } else {
    stored = OutputDownloadGraphicsCMD(g.bits.data(), total, g.bytesPerRow, cfg.nGraphicDataFormat);
  }
  if (!stored) return PageOutcome::Failed("its label graphic could not be encoded");

  cfg.sCopies = pdev.sCurCopies;
  origin.y += MmToDots(cfg.dwEndOffsetValue, ydpi);
  OutputPrintBlocks(origin, lastPage);

  OutputStartFormatCMD();
  OutputDeleteFileCMD(0, nullptr, nullptr);
  OutputEndFormatCMD();
  if (!SendHeld()) return PageOutcome::Failed("the print data could not be written");
  return PageOutcome::Printed(pdev.sCurCopies > 0 ? pdev.sCurCopies : 1);
}

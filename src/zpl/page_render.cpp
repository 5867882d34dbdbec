// One page of the job into ZPL II: the page image is brought to the printer's
// resolution, oriented, fitted to the printable width, reduced to gray and to
// two levels, packed one bit per dot, stored in the printer, printed in its
// copies and deleted again. Each of these is one step (kPageSteps, below)
// over the page value of work_page.h, which holds the page's only image and
// geometry; the settings are read once per page into the run the steps share.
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
#include "zpl/work_page.h"

namespace {

using kyv::render::DashRule;
using kyv::render::PackedGraphic;
using kyv::render::PageLabel;
using kyv::render::WorkPage;

// Lengths the label gets beyond its content, in dots.
constexpr int kLabelSlack = 9;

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

// One page on its way through the steps: what the settings say of it, read
// once, the image processor that holds its tones, the page itself and, once
// it is packed, the label that goes to the printer.
struct PageRun {
  PageRun(const tagOEMCFG& settings, const _DEVMODE& dev, int32_t pageNumber, PageImage image)
      : cfg(settings),
        number(pageNumber),
        xdpi(settings.sOutputXDPI),
        ydpi(settings.sOutputYDPI),
        convertFirst(settings.sPaperMode == 1),
        orientation(OrientationCode(dev.dmOrientation, settings.sRotate90, settings.sRotation)),
        offX(OffsetDots(settings.sHrzOffset, settings.sHrzDir, xdpi)),
        offY(OffsetDots(settings.sVtcOffset, settings.sVtcDir, ydpi)),
        levels{static_cast<float>(settings.nColorLevelsAdj) / 100.0f, 0, 255, 0, 255},
        page(std::move(image)) {}

  const tagOEMCFG& cfg;
  const int32_t number;  // the page's number in the job, for the log
  const int xdpi, ydpi;  // the printer's
  // A page mode other than "convert first" converts last, so that no page
  // reaches the halftoning unconverted.
  const bool convertFirst;
  const int orientation;
  const int offX, offY;
  COLORLEVELSITEM levels;
  CBmpProcessing proc;
  WorkPage page;
  PageLabel label;
};

// A step either leaves the page to the next one or ends it with its outcome.
using PageStep = std::optional<PageOutcome> (*)(PageRun&);

// Brings the page to the printer's resolution: a box shrink when it gets
// smaller both ways, else a resample. Each page is scaled from its own
// resolution.
std::optional<PageOutcome> ScaleToPrinterResolution(PageRun& r) {
  WorkPage& page = r.page;
  if (r.xdpi <= 0 || r.ydpi <= 0 || page.xdpi() == 0 || page.ydpi() == 0)
    return PageOutcome::Refused("no usable resolution for the page");
  const double sx = static_cast<double>(r.xdpi) / page.xdpi();
  const double sy = static_cast<double>(r.ydpi) / page.ydpi();
  if (sx != 1.0 || sy != 1.0) {
    if (sx > kMaxScaleFactor || sy > kMaxScaleFactor) {
      return PageOutcome::Refused("its resolution (" + std::to_string(page.xdpi()) + " x " +
                                  std::to_string(page.ydpi()) + " dpi) is far below the printer's");
    }
    // The products stay in double until they are known to fit.
    const double fw = page.width() * sx, fh = page.height() * sy;
    const std::optional<uint64_t> size =
        fw < UINT32_MAX && fh < UINT32_MAX
            ? PaddedImageBytes(static_cast<uint32_t>(fw), static_cast<uint32_t>(fh), page.bits(), kMaxPageBytes)
            : std::nullopt;
    if (!size) return PageOutcome::Refused("it is too large at the printer's resolution");
    const auto nw = static_cast<uint32_t>(fw), nh = static_cast<uint32_t>(fh);
    // Both scalings write every pixel of every row of an image that has any;
    // only the rows' padding is left to clear.
    const bool written = nw > 0 && nh > 0;
    MallocBytes dst = written ? MallocBytes(static_cast<unsigned char*>(std::malloc(*size))) : AllocFilled(*size, 0);
    if (!dst) return PageOutcome::Refused("out of memory at the printer's resolution");
    if (!ScaleWhole(r.proc, sx < 1 && sy < 1, page.width(), page.height(), page.bits(), page.stride(),
                    page.pixels(), nw, nh, dst.get(), *size))
      return PageOutcome::Refused("it could not be scaled to the printer's resolution");
    page.TakeSheet(std::move(dst), *size, nw, nh, static_cast<uint32_t>(r.xdpi), static_cast<uint32_t>(r.ydpi));
    if (written) {
      const uint32_t used = page.width() * (page.bits() / 8u);
      for (uint32_t y = 0; y < page.height(); ++y)
        std::memset(page.pixels() + static_cast<size_t>(y) * page.stride() + used, 0, page.stride() - used);
    }
  }
  LOG_PRINTF(0, LOG_DEBUG, "Page Num=%d,rectTmp.right=%d,rectTmp.bottom=%d", r.number, page.box().right,
             page.box().bottom);
  return std::nullopt;
}

// The levels and the brightness and contrast, which the conversion applies.
std::optional<PageOutcome> SetUpTones(PageRun& r) {
  if (r.levels.fGamma != 1.0f) r.proc.SetColorLevelsData(&r.levels, 0);
  if (r.cfg.nBrightness != 0 || r.cfg.nContrast != 0) r.proc.SetLightTable(r.cfg.nBrightness, r.cfg.nContrast);
  return std::nullopt;
}

// Orients the page, tones it to 8-bit gray and cuts it to its content box.
bool OrientAndCut(PageRun& r) {
  WorkPage& page = r.page;
  const tagOEMCFG& cfg = r.cfg;
  // The dots of 300 mm where the limit applies: the image is at the
  // printer's resolution by now.
  const int columnLimit = MmToDots(300, r.xdpi);
  const auto srcLen = static_cast<uint32_t>(std::min(page.bytes(), page.held()));
  // The result goes over the page in its own block when the block holds it
  // and the page's rows keep their order; else into a block of its own. A
  // conversion that does not take writes nothing.
  for (const bool over : {true, false}) {
    tagBITMAPINFOHEADER hdr = page.Header();
    tagRECT box{};
    unsigned char* out = over ? page.pixels() : nullptr;
    uint32_t outLen = over ? static_cast<uint32_t>(std::min<uint64_t>(page.held(), UINT32_MAX)) : 0;
    const int ok = r.proc.CoverBMP2OutputFormat(page.pixels(), srcLen, &out, &outLen, &hdr, &box, r.orientation,
                                                r.offX, r.offY, r.levels, cfg.sMirror != 0, cfg.nBrightness,
                                                cfg.nContrast, columnLimit, 1);
    MallocBytes converted{over ? nullptr : out};
    if (!ok) continue;
    page.Take(std::move(converted), outLen, static_cast<uint32_t>(std::max(hdr.biWidth, 0)),
              static_cast<uint32_t>(std::max(hdr.biHeight, 0)), hdr.biBitCount, box);
    if (IsQuarterTurn(r.orientation)) page.TurnQuarter();
    return true;
  }
  return false;
}

// In the page mode that converts first, the conversion comes before the page
// is turned or fitted. A page with nothing left to print ends here.
std::optional<PageOutcome> OrientAndCutFirst(PageRun& r) {
  if (r.convertFirst && !OrientAndCut(r)) return PageOutcome::Failed("the page could not be converted to gray");
  if (!r.page.HasPixels()) {
    LOG_PRINTF(0, LOG_DEBUG, "Page Num=%d has no content", r.number);
    return PageOutcome::Empty();
  }
  return std::nullopt;
}

// Turns the page when it is better printed across: much wider than the
// printable width and clearly landscape, or (with automatic rotation on)
// clearly portrait and short enough to lie across.
std::optional<PageOutcome> TurnAcrossIfBetter(PageRun& r) {
  WorkPage& page = r.page;
  const tagOEMCFG& cfg = r.cfg;
  // A printable width of 0 means the PPD sets no limit: nothing is too wide,
  // and everything fits across.
  const bool limited = cfg.sMaxOutputWidth != 0;
  const double overW = page.width() / static_cast<double>(r.xdpi) * 25.4 + 0.5 - cfg.sMaxOutputWidth;
  const double overH = page.height() / static_cast<double>(r.xdpi) * 25.4 + 0.5 - cfg.sMaxOutputWidth;
  const int64_t k5y = MmToDots(5, r.ydpi), k5x = MmToDots(5, r.xdpi);
  const bool wide = limited && overW > 20 && page.width() > page.height() + k5y;
  const bool tall = page.width() + k5x < page.height() && (!limited || overH < 20) && cfg.sAutoRotate90 > 0;
  if ((!wide && !tall) || !page.Holds()) return std::nullopt;

  const auto angle = static_cast<short>(cfg.sAutoRotate90 - 1);
  tagBITMAPINFOHEADER hdr = page.Header();
  tagRECT box{};
  unsigned char* rot = nullptr;
  uint32_t rotLen = 0;
  if (!r.proc.RotateImgData(page.pixels(), static_cast<uint32_t>(page.bytes()), page.box(), &hdr, angle, &rot,
                            &rotLen, &box))
    return PageOutcome::Failed("the page could not be turned across the label");
  if (!rot) return std::nullopt;  // no turn of that angle
  // A content box turned within itself (the page was converted first) can
  // come back starting above or left of the image; every row and column of
  // the turned image is content, so move the box onto it rather than cut.
  if (box.top < 0) {
    box.bottom -= box.top;
    box.top = 0;
  }
  if (box.left < 0) {
    box.right -= box.left;
    box.left = 0;
  }
  page.Take(MallocBytes(rot), rotLen, static_cast<uint32_t>(hdr.biWidth), static_cast<uint32_t>(hdr.biHeight),
            page.bits(), box);
  if (IsQuarterTurn(angle)) page.TurnQuarter();
  return std::nullopt;
}

// Scales the image down to the printable width, keeping its proportions.
// The tones were or will be applied by the conversion; applying them here as
// well would apply them twice to every page that needs the fit.
std::optional<PageOutcome> FitToPrintableWidth(PageRun& r) {
  WorkPage& page = r.page;
  if (r.cfg.sMaxOutputWidth == 0) return std::nullopt;  // no limit
  const int32_t fit = MmToDots(r.cfg.sMaxOutputWidth, r.xdpi);
  // Unsigned: a negative width never fits.
  if (static_cast<uint32_t>(fit) >= page.width() || !page.Holds()) return std::nullopt;
  const PageOutcome unfitted = PageOutcome::Failed("the page could not be fitted to the printable width");
  const uint32_t nw = static_cast<uint32_t>(fit);
  const auto nh = static_cast<uint32_t>(nw * (static_cast<double>(page.height()) / page.width()));
  const std::optional<uint64_t> nsize = PaddedImageBytes(nw, nh, page.bits(), kMaxPageBytes);
  if (!nsize) return unfitted;
  MallocBytes dst = AllocFilled(*nsize, 255);
  if (!dst) return unfitted;
  if (!ScaleWhole(r.proc, nh < page.height(), page.width(), page.height(), page.bits(), page.stride(),
                  page.pixels(), nw, nh, dst.get(), *nsize))
    return unfitted;
  // The fitted box reaches one column and row beyond its image: the fitted
  // label has always been that one dot wider and longer.
  constexpr int32_t kFitSlack = 1;
  const tagRECT box{0, 0, static_cast<int32_t>(nw) - 1 + kFitSlack, static_cast<int32_t>(nh) - 1 + kFitSlack};
  page.Take(std::move(dst), *nsize, nw, nh, page.bits(), box);
  return std::nullopt;
}

// In the other page modes the conversion comes last. Either way the gray
// plane must be all there before it is halftoned.
std::optional<PageOutcome> OrientAndCutLast(PageRun& r) {
  if (!r.convertFirst && !OrientAndCut(r)) return PageOutcome::Failed("the page could not be converted to gray");
  if (!r.page.Holds()) {
    LOG_PRINTF(0, LOG_DEBUG, "Page Num=%d: image of %u bytes expected, %u held", r.number,
               static_cast<unsigned>(r.page.bytes()), static_cast<unsigned>(r.page.held()));
    return PageOutcome::Failed("the page image could not be made");
  }
  return std::nullopt;
}

// The two-level plane takes the gray plane's place; pixels a method leaves
// undecided, and the row padding, stay white. The automatic halftone decides
// every pixel over the gray plane itself; nothing reads the padding, which
// keeps its gray.
std::optional<PageOutcome> Halftone(PageRun& r) {
  WorkPage& page = r.page;
  const int method = HalftoneMethod(r.cfg.sHalftoneMethod);
  if (method == CBmpProcessing::kAutoHalftone) {
    r.proc.AutoHalftone(page.pixels(), page.pixels(), page.height(), page.width(), page.stride(), false);
    return std::nullopt;
  }
  MallocBytes twoLevels = AllocFilled(page.bytes(), 255);
  if (!twoLevels) return PageOutcome::Failed("out of memory for the halftoned page");
  r.proc.Dither(method, page.pixels(), twoLevels.get(), page.height(), page.width(), page.stride(), 0, false);
  const uint64_t bytes = page.bytes();
  page.Take(std::move(twoLevels), bytes, page.width(), page.height(), page.bits(), page.box());
  return std::nullopt;
}

// Long black lines printed as dashes, when the settings ask for it.
std::optional<PageOutcome> DashLongLines(PageRun& r) {
  WorkPage& page = r.page;
  if (r.cfg.sIsLineImaginary != 0 && page.height() > 0) {
    const DashRule rule{r.xdpi, r.cfg.sMinImaginaryLineLen, DashDots(r.cfg.sBlackInterval, r.xdpi),
                        DashDots(r.cfg.sWhiteInterval, r.xdpi)};
    kyv::render::DashLongRuns(r.proc, page.pixels(), page.width(), page.height(), page.stride(), rule);
  }
  return std::nullopt;
}

// Packs the plane into the one-bit graphic and decides the label around it:
// its size and where the graphic is recalled.
std::optional<PageOutcome> PackLabel(PageRun& r) {
  WorkPage& page = r.page;
  const tagOEMCFG& cfg = r.cfg;
  const int32_t left = page.box().left, top = page.box().top;
  const bool wholePage = !r.convertFirst && cfg.sSavePaper == 0;
  // The whole page in the label's orientation.
  const auto pageW = static_cast<int32_t>(page.sheetWidth()), pageH = static_cast<int32_t>(page.sheetHeight());
  const int32_t labelW = pageW + kLabelSlack;

  // A mirrored whole page is reflected about the label width it is sent
  // with; a graphic-sized label is reflected within its graphic.
  int32_t mirrorWidth = 0;
  if (cfg.sMirror != 0) {
    mirrorWidth = wholePage ? labelW : (left / 8 * 8) + page.box().right + 1;
  }
  PageLabel& label = r.label;
  // The graphic takes the plane's block: the page's pixels end here.
  label.graphic = kyv::render::PackPlaneInPlace(page.block(), page.held(), page.width(), page.height(),
                                                page.stride(), page.box(), mirrorWidth);
  const PackedGraphic& g = label.graphic;
  if (g.bits.empty()) {
    LOG_PRINTF(0, LOG_DEBUG, "Page Num=%d: graphic too large", r.number);
    return PageOutcome::Refused("its label graphic is too large");
  }
  LOG_PRINTF(0, LOG_DEBUG, "Page Num=%d: orientation %d, turned %d, halftone %d, graphic %d x %u dots, %u bytes",
             r.number, r.orientation, page.turned() ? 1 : 0, cfg.sHalftoneMethod, g.widthDots, g.rows,
             static_cast<unsigned>(g.bits.size()));

  const int offX = r.offX, offY = r.offY;
  if (r.convertFirst) {
    label.origin = {offX < 0 ? 0 : 2 * offX, std::max(offY, 0)};
  } else {
    LOG_PRINTF(0, LOG_DEBUG, "rectTmp.left: %d", left);
    LOG_PRINTF(0, LOG_DEBUG, "rectTmp.top: %d", top);
    // The graphic starts where its first bit lies on the label; unmirrored
    // that is the content's own left edge.
    const int32_t graphicLeft = mirrorWidth > 0 && wholePage ? g.originX : left;
    label.origin = {graphicLeft * (1 - cfg.sSavePaper) + std::max(offX, 0),
                    top * (1 - cfg.sSavePaper) + std::max(offY, 0)};
  }
  label.origin.y += MmToDots(cfg.dwEndOffsetValue, r.ydpi);

  if (wholePage) {
    label.width = labelW;
    label.length = pageH + kLabelSlack;
  } else {
    label.width = g.widthDots + std::abs(2 * offX) + kLabelSlack;
    // The label is as long as the graphic where the offset puts it: without
    // the offset, the graphic's last rows would fall off the label.
    label.length = static_cast<int>(g.rows) + std::max(offY, 0) +
                   MmToDots(cfg.dwStartOffsetValue + cfg.dwEndOffsetValue, r.ydpi) + kLabelSlack;
  }
  return std::nullopt;
}

// The steps of every page, in order.
constexpr PageStep kPageSteps[] = {
    ScaleToPrinterResolution,  // the page's own resolution to the printer's
    SetUpTones,
    OrientAndCutFirst,         // in the page mode that converts first
    TurnAcrossIfBetter,
    FitToPrintableWidth,
    OrientAndCutLast,          // in the other page modes
    Halftone,
    DashLongLines,
    PackLabel,
};

}  // namespace

PageOutcome CZPLIIRenderClass::TransCommand(PageImage page, bool lastPage) {
  LOG_PRINTF(0, LOG_DEBUG, "Method TransCommand in");
  if (!m_pOemCfg || !m_pDevMode || !m_pOemPdev) return PageOutcome::Failed("the printer settings are not set up");
  // Gray pages are rendered as they come: every step takes 8-bit gray as it
  // takes three equal bytes, and gives the same label.
  if (!page || (page.bitsPerPixel != 24 && page.bitsPerPixel != 8))
    return PageOutcome::Refused("the page holds no 8-bit gray or 24-bit pixels");
  // The imaging steps read rows padded to whole 32-bit words, as every
  // reader delivers them.
  if (page.stride != BitmapStride(page.width, page.bitsPerPixel))
    return PageOutcome::Refused("its rows are not laid out as the renderer reads them");

  PageLabel label;
  {
    PageRun run(*m_pOemCfg, *m_pDevMode, m_pOemPdev->dwCurPageNum, std::move(page));
    for (const PageStep step : kPageSteps)
      if (std::optional<PageOutcome> end = step(run)) return *end;
    label = std::move(run.label);
  }
  // The page's planes are gone before the graphic is encoded, which takes
  // memory of its own.
  return SendLabel(label, lastPage, m_pOemPdev->sCurCopies);
}

// Stores the graphic, prints it in its copies and deletes it again. Nothing
// of the page leaves before all of it was made: a page whose graphic could
// not be stored must not recall or print one.
PageOutcome CZPLIIRenderClass::SendLabel(PageLabel& label, bool lastPage, int16_t copies) {
  struct Holding {
    CZPLIIRenderClass& r;
    explicit Holding(CZPLIIRenderClass& render) : r(render) { r.m_holding = true; }
    ~Holding() {
      r.m_holding = false;
      r.m_held.clear();
    }
  } holding{*this};

  OutputStartFormatCMD();
  OutputLabelWidthCMD(label.width);
  OutputCRCMD();
  OutputLabelHeightCMD(label.length);
  OutputCRCMD();
  OutputEndFormatCMD();

  PackedGraphic& g = label.graphic;
  const int format = m_pOemCfg->nGraphicDataFormat;
  const uint32_t total = static_cast<uint32_t>(g.bits.size());
  bool stored;
  if (format == 1) {
    std::vector<uint8_t> hex = kyv::render::HexText(g.bits);
    stored = OutputDownloadGraphicsCMD(hex.data(), total, g.bytesPerRow, 1);
  } else {
    stored = OutputDownloadGraphicsCMD(g.bits.data(), total, g.bytesPerRow, format);
  }
  if (!stored) return PageOutcome::Failed("its label graphic could not be encoded");

  OutputPrintBlocks(label.origin, lastPage, copies);

  OutputStartFormatCMD();
  OutputDeleteFileCMD(0, nullptr, nullptr);
  OutputEndFormatCMD();
  if (!SendHeld()) return PageOutcome::Failed("the print data could not be written");
  return PageOutcome::Printed(copies > 0 ? copies : 1);
}

// What the renderer benchmarks share: a job with the settings the shipped
// 203 dpi description's defaults give (the halftone and the printer's
// resolution chosen), its output counted and thrown away, and a fresh page
// for every call, since the renderer owns and consumes the page it is given.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/page_image.h"
#include "common/win_types.h"
#include "zpl/zplii_render.h"

struct RenderJob {
  tagOEMCFG cfg{};
  _DEVMODE dev{};
  _OEMPDEV pdev{};
  CZPLIIRenderClass render;
  std::FILE* sink = std::fopen("/dev/null", "wb");
  size_t bytes = 0;

  RenderJob(int printerDpi, int halftone) {
    cfg.sOutputXDPI = cfg.sOutputYDPI = static_cast<int16_t>(printerDpi);
    cfg.sHalftoneMethod = static_cast<int16_t>(halftone);
    cfg.nColorLevelsAdj = 100;
    cfg.sMaxOutputWidth = 104;
    cfg.sIntervalValue = 1;
    cfg.sHrzDir = cfg.sVtcDir = 2;
    dev.dmOrientation = 1;
    dev.dmPrintQuality = dev.dmYResolution = static_cast<int16_t>(printerDpi);
    pdev.sCurCopies = 1;
    render.SetOemCfgPointer(&cfg);
    render.SetDevModePointer(&dev);
    render.SetOemPdevPointer(&pdev);
    render.SetOutputSink([this](const void* data, size_t size) {
      bytes += size;
      return std::fwrite(data, 1, size, sink);
    });
  }
  ~RenderJob() { std::fclose(sink); }
  RenderJob(const RenderJob&) = delete;
  RenderJob& operator=(const RenderJob&) = delete;
};

// `rows` holds the page's rows padded to 4 bytes: 24-bit, or 8-bit gray.
inline PageImage CopyPage(const uint8_t* rows, uint32_t width, uint32_t height, uint32_t dpi, uint16_t bits = 24) {
  PageImage page;
  page.width = width;
  page.height = height;
  page.bitsPerPixel = bits;
  page.stride = BitmapStride(width, bits);
  page.pixels = MallocBytes(static_cast<unsigned char*>(std::malloc(page.Bytes())));
  std::memcpy(page.pixels.get(), rows, page.Bytes());
  page.xdpi = page.ydpi = dpi;
  return page;
}

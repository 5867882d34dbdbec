// Automatic halftoning against the fixed threshold (method 1) and the 16 x 16
// ordered screen (method 3) on a 4 x 6 in label at 203 dpi: bytes of ZPL the
// page becomes and time per page through the whole renderer, and the time of
// the halftoning step alone. Two labels: text and codes only (smoothed edges,
// as a PDF rasteriser leaves them), and the same with a gray logo, a tint and
// a gradient band.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "common/win_types.h"
#include "imaging/bmp_processing.h"
#include "render_job.h"
#include "label_picture.h"
#include "zpl/zplii_render.h"

namespace {

constexpr unsigned kDpi = 203;
constexpr unsigned kWidth = 4 * kDpi, kHeight = 6 * kDpi;

// One gray level per pixel, 0 black.
struct Gray {
  std::vector<uint8_t> px = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight, 255);
  uint8_t& At(unsigned x, unsigned y) { return px[static_cast<size_t>(y) * kWidth + x]; }
};

// The shipping label's black content with a one-pixel smoothed rim.
Gray TextAndCodes() {
  const kyv::fixture::LabelPicture picture(kWidth, kHeight, kDpi);
  Gray bw;
  for (size_t i = 0; i < bw.px.size(); ++i) bw.px[i] = picture.pixels()[i * 3] <= 128 ? 0 : 255;
  Gray out = bw;
  for (unsigned y = 1; y + 1 < kHeight; ++y)
    for (unsigned x = 1; x + 1 < kWidth; ++x)
      out.At(x, y) = static_cast<uint8_t>((4 * bw.At(x, y) + 2 * bw.At(x + 1, y) + 2 * bw.At(x, y + 1) +
                                           bw.At(x + 1, y + 1) + 4) / 9);
  return out;
}

// Text and codes with the picture's gray box, a logo of two tinted disks and
// a gradient band from paper to near black.
Gray WithGrays() {
  Gray g = TextAndCodes();
  const kyv::fixture::LabelPicture picture(kWidth, kHeight, kDpi);
  for (size_t i = 0; i < g.px.size(); ++i)
    if (picture.pixels()[i * 3] > 0 && picture.pixels()[i * 3] < 255) g.px[i] = picture.pixels()[i * 3];
  const double cx = 3.3 * kDpi, cy = 0.45 * kDpi, r = 0.32 * kDpi;
  for (unsigned y = 0; y < kHeight; ++y)
    for (unsigned x = 0; x < kWidth; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      if (d < r / 2.2)
        g.At(x, y) = 80;
      else if (d < r)
        g.At(x, y) = 170;
    }
  const unsigned y0 = static_cast<unsigned>(5.1 * kDpi), y1 = static_cast<unsigned>(5.45 * kDpi);
  const unsigned x0 = static_cast<unsigned>(0.2 * kDpi), x1 = static_cast<unsigned>(3.8 * kDpi);
  for (unsigned y = y0; y < y1; ++y)
    for (unsigned x = x0; x < x1; ++x) g.At(x, y) = static_cast<uint8_t>(255 - (x - x0) * 240 / (x1 - x0));
  return g;
}

const Gray& Picture(int which) {
  static const Gray kText = TextAndCodes();
  static const Gray kGray = WithGrays();
  return which == 0 ? kText : kGray;
}

// Whole page through the renderer. Args: picture (0 text and codes, 1 with
// grays), Halftone setting (1, 3, 11 = Automatic).
void BM_LabelPage(benchmark::State& state) {
  const Gray& g = Picture(static_cast<int>(state.range(0)));
  const uint32_t stride = BitmapStride(kWidth, 24);
  std::vector<uint8_t> page(static_cast<size_t>(stride) * kHeight, 255);
  for (unsigned y = 0; y < kHeight; ++y)
    for (unsigned x = 0; x < kWidth; ++x)
      std::memset(&page[static_cast<size_t>(y) * stride + x * 3], g.px[static_cast<size_t>(y) * kWidth + x], 3);

  RenderJob job(kDpi, static_cast<int>(state.range(1)));
  size_t pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PageImage copy = CopyPage(page.data(), kWidth, kHeight, 203);
    state.ResumeTiming();
    job.render.TransCommand(std::move(copy), false);
    ++pages;
  }
  state.counters["zpl_bytes"] = benchmark::Counter(pages ? static_cast<double>(job.bytes) / pages : 0);
}
BENCHMARK(BM_LabelPage)
    ->ArgsProduct({{0, 1}, {1, 3, CBmpProcessing::kAutoHalftone}})
    ->ArgNames({"gray", "halftone"})
    ->Unit(benchmark::kMillisecond);

// The halftoning step alone on the gray plane of the label with grays.
void BM_HalftoneStep(benchmark::State& state) {
  const Gray& g = Picture(1);
  const uint32_t stride = BitmapStride(kWidth, 8);
  std::vector<uint8_t> src(static_cast<size_t>(stride) * kHeight, 255), dst(src.size(), 255);
  for (unsigned y = 0; y < kHeight; ++y)
    std::memcpy(&src[static_cast<size_t>(y) * stride], &g.px[static_cast<size_t>(y) * kWidth], kWidth);
  CBmpProcessing proc;
  const int method = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (method == CBmpProcessing::kAutoHalftone)
      proc.AutoHalftone(src.data(), dst.data(), kHeight, kWidth, stride, false);
    else
      proc.Dither(method, src.data(), dst.data(), kHeight, kWidth, stride, 0, false);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_HalftoneStep)->Arg(1)->Arg(3)->Arg(CBmpProcessing::kAutoHalftone)->ArgName("halftone")->Unit(benchmark::kMillisecond);

}  // namespace

// Halftoning, shrink and resample on a 4 x 6 in label page. The counter
// "px" is inverted to time per destination pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/win_types.h"
#include "imaging/bmp_processing.h"

namespace {

// At 203 dpi a 4 in side is 812 dots and a 6 in side 1218.
constexpr uint32_t PageDots(uint32_t dpi, uint32_t inches) { return dpi * inches; }

// A page with a diagonal gradient and a grid of dark strokes, so that every
// method sees every level and sharp edges.
std::vector<uint8_t> PagePixels(uint32_t width, uint32_t height, uint32_t bits) {
  // Rows are padded by BitmapStride, and each pixel takes bits / 8 bytes: one at 8 bits, three at
  // 24.
  const uint32_t stride = BitmapStride(width, bits), bytes = bits / 8;
  // Padding bytes past each row's pixels stay zero.
  std::vector<uint8_t> px(static_cast<size_t>(stride) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // The gradient climbs from 0 at the top-left corner toward white; on a 812 x 1218 page, x +
      // y = 1015 gives 1015 * 255 / 2030 = 127.
      uint8_t v = static_cast<uint8_t>((x + y) * 255 / (width + height));
      // Seven-dot columns every 63 dots and five-dot rows every 65 dots become dark strokes of
      // level 20.
      if ((x / 7) % 9 == 0 || (y / 5) % 13 == 0) v = 20;
      // Each further channel is 3 above the last, so a 24-bit stroke pixel is 20, 23, 26 rather
      // than an exact gray.
      for (uint32_t b = 0; b < bytes; ++b) px[static_cast<size_t>(y) * stride + x * bytes + b] = static_cast<uint8_t>(v + 3 * b);
    }
  return px;
}

void PerPixel(benchmark::State& state, uint64_t pixels) {
  // A per-iteration rate on the pixel count, inverted, is reported as seconds per pixel.
  state.counters["px"] = benchmark::Counter(static_cast<double>(pixels),
                                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Dither(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const uint32_t width = PageDots(203, 4), rows = PageDots(203, 6), stride = BitmapStride(width, 8);
  const std::vector<uint8_t> page = PagePixels(width, rows, 8);
  std::vector<uint8_t> src(page.size()), dst(page.size());
  CBmpProcessing p;
  for (auto _ : state) {
    state.PauseTiming();
    // The source is restored and the destination whitened with timing paused, so every iteration
    // halftones the same untouched page.
    src = page;  // method 2 works in place
    std::fill(dst.begin(), dst.end(), 255);
    state.ResumeTiming();
    p.Dither(method, src.data(), dst.data(), rows, width, stride, 0, false);
    benchmark::DoNotOptimize(dst.data());
  }
  PerPixel(state, uint64_t{width} * rows);
}
// One run for each method from 0 to 10.
BENCHMARK(BM_Dither)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);

// Source and destination dpi of a 4 x 6 in page, and the pixel depth.
void Scale(benchmark::State& state, bool shrink) {
  const uint32_t fromDpi = static_cast<uint32_t>(state.range(0)), toDpi = static_cast<uint32_t>(state.range(1));
  const uint32_t bits = static_cast<uint32_t>(state.range(2));
  const uint32_t sw = PageDots(fromDpi, 4), sh = PageDots(fromDpi, 6);
  const uint32_t dw = PageDots(toDpi, 4), dh = PageDots(toDpi, 6);
  std::vector<uint8_t> src = PagePixels(sw, sh, bits);
  // The destination holds the whole page at the target dpi; at 203 dpi and 24 bits that is 2436
  // bytes a row times 1218 rows.
  const uint32_t outSize = BitmapStride(dw, bits) * dh;
  std::vector<uint8_t> dst(outSize);
  const tagColorCFG plain{0, 0, 0, 0, 0};
  const tagRECT none{0, 0, 0, 0};
  CBmpProcessing p;
  for (auto _ : state) {
    uint8_t* out = dst.data();
    if (shrink)
      p.InvoicQIShrinkImg2(sw, sh, bits, BitmapStride(sw, bits), src.data(), nullptr, dw, dh, bits, &out, nullptr,
                           outSize, plain, plain, none);
    else
      p.InvoicResampleImg2(sw, sh, bits, BitmapStride(sw, bits), src.data(), dw, dh, bits, &out, outSize, plain, 0,
                           none);
    benchmark::DoNotOptimize(dst.data());
  }
  // Time is counted per destination pixel, so shrinks and enlargements compare on their output.
  PerPixel(state, uint64_t{dw} * dh);
}

void BM_Shrink(benchmark::State& state) { Scale(state, true); }
void BM_Resample(benchmark::State& state) { Scale(state, false); }

BENCHMARK(BM_Shrink)
    ->ArgNames({"from", "to", "bits"})
    ->Args({300, 203, 24})
    ->Args({600, 203, 24})
    ->Args({300, 203, 8})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample)
    ->ArgNames({"from", "to", "bits"})
    ->Args({300, 203, 24})
    ->Args({203, 300, 24})
    ->Args({600, 203, 24})
    ->Args({300, 203, 8})
    ->Args({203, 300, 8})
    ->Args({600, 203, 8})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Conversion and rotation of a 24-bit 4 x 6 in page at the two common
// printer resolutions, reported in nanoseconds per source pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "../tests/imaging/image_builder.h"
#include "imaging/bmp_processing.h"

namespace {

// A label-like page: white margins, a block of text-like strokes and a
// gray photo area, so that every branch of the conversion runs.
TestImage MakePage(uint32_t width, uint32_t height) {
  TestImage p(width, height, 24);
  uint32_t seed = 12345;
  for (uint32_t y = height / 10; y < height * 9 / 10; ++y) {
    for (uint32_t x = width / 20; x < width * 19 / 20; ++x) {
      uint8_t* px = p.At(x, y);
      if (y < height / 2) {
        seed = seed * 1103515245u + 12345u;
        const uint8_t v = (seed >> 16) % 3 == 0 ? 0 : 255;
        px[0] = px[1] = px[2] = v;
      } else {
        px[0] = static_cast<uint8_t>(x);
        px[1] = static_cast<uint8_t>(y);
        px[2] = static_cast<uint8_t>(x + y);
      }
    }
  }
  return p;
}

void SetPixelCounter(benchmark::State& state, const TestImage& page) {
  // Inverted pixel rate: seconds per pixel, printed with its SI prefix (ns).
  state.counters["time_per_pixel"] =
      benchmark::Counter(static_cast<double>(page.width) * page.height,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Convert(benchmark::State& state) {
  const TestImage page = MakePage(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  const int orientation = static_cast<int>(state.range(2));
  CBmpProcessing bp;
  bp.SetLightTable(10, 20);
  COLORLEVELSITEM levels{1.2f, 0, 255, 0, 255};
  bp.SetColorLevelsData(&levels, 0);
  for (auto _ : state) {
    tagBITMAPINFOHEADER hdr = page.Header();
    tagRECT rect{};
    uint8_t* out = nullptr;
    uint32_t size = 0;
    bp.CoverBMP2OutputFormat(page.bytes.data(), page.Size(), &out, &size, &hdr,
                             &rect, orientation, 0, 0, levels, false, 10, 20, -1, 1);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  SetPixelCounter(state, page);
}

void BM_Rotate(benchmark::State& state) {
  const TestImage page = MakePage(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  const short angle = static_cast<short>(state.range(2));
  CBmpProcessing bp;
  const tagRECT whole{0, 0, static_cast<int32_t>(page.width) - 1, static_cast<int32_t>(page.height) - 1};
  for (auto _ : state) {
    tagBITMAPINFOHEADER hdr = page.Header();
    tagRECT rect{};
    uint8_t* out = nullptr;
    uint32_t size = 0;
    bp.RotateImgData(page.bytes.data(), page.Size(), whole, &hdr, angle, &out, &size,
                     &rect);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  SetPixelCounter(state, page);
}

// {width, height, orientation or angle}: 4 x 6 in at 203 and 300 dpi.
void PageSizes(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> turns) {
  b->ArgNames({"w", "h", "turn"});
  for (const auto& size : {std::pair<int64_t, int64_t>{812, 1218}, {1200, 1800}})
    for (int64_t t : turns) b->Args({size.first, size.second, t});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Convert)->Apply([](benchmark::internal::Benchmark* b) { PageSizes(b, {3, 0, 1}); });
BENCHMARK(BM_Rotate)->Apply([](benchmark::internal::Benchmark* b) { PageSizes(b, {0, 1, 2}); });

}  // namespace

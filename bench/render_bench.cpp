// One 4 x 6 in shipping label through the page renderer, from the page buffer
// the driver hands over to the last byte of ZPL (written to /dev/null), for
// raster resolutions at, above and below the 203 dpi printer's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "common/win_types.h"
#include "label_picture.h"
#include "zpl/zplii_render.h"
#include "render_job.h"

namespace {

void BM_TransCommand(benchmark::State& state) {
  const unsigned rasterDpi = static_cast<unsigned>(state.range(0));
  const unsigned printerDpi = static_cast<unsigned>(state.range(1));
  const unsigned w = 4 * rasterDpi, h = 6 * rasterDpi;
  const kyv::fixture::LabelPicture label(w, h, rasterDpi);
  // The driver's page buffer: 24-bit rows padded to 4 bytes.
  const uint32_t stride = BitmapStride(w, 24);
  std::vector<uint8_t> page(static_cast<size_t>(stride) * h, 255);
  for (unsigned y = 0; y < h; ++y)
    std::memcpy(&page[static_cast<size_t>(y) * stride], &label.pixels()[static_cast<size_t>(y) * w * 3], w * 3);

  RenderJob job(static_cast<int>(printerDpi), 1);
  for (auto _ : state) {
    state.PauseTiming();
    PageImage image = CopyPage(page.data(), w, h, rasterDpi);
    state.ResumeTiming();
    job.render.TransCommand(std::move(image), false);
  }
  state.counters["zpl_bytes"] =
      benchmark::Counter(static_cast<double>(job.bytes), benchmark::Counter::kAvgIterations);
}
// Raster dpi, printer dpi: same resolution, the shrink path (300, 600) and
// the resample path (150).
BENCHMARK(BM_TransCommand)
    ->Args({203, 203})
    ->Args({300, 203})
    ->Args({600, 203})
    ->Args({150, 203})
    ->Unit(benchmark::kMillisecond);

}  // namespace

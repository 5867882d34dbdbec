// Throughput of the download-graphic encoding (deflate, base64, CRC) for one
// 4 x 6 in label bitmap, in bytes of packed bitmap per second and ns per byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "zpl/zb64_encode.h"

namespace {

enum Content { kMostlyWhite = 0, kDense = 1 };

// Mostly white: a few solid bars and a band of text-like noise, as on a
// shipping label. Dense: every dot random, the worst case for deflate.
std::vector<unsigned char> LabelBitmap(int dpi, Content content, uint32_t* bytesPerRow) {
  const uint32_t width = 4 * static_cast<uint32_t>(dpi);
  const uint32_t rows = 6 * static_cast<uint32_t>(dpi);
  *bytesPerRow = (width + 7) / 8;
  std::vector<unsigned char> bits(static_cast<size_t>(*bytesPerRow) * rows, 0);
  std::mt19937 rng(812);
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint32_t y = 0; y < rows; ++y) {
    unsigned char* row = &bits[static_cast<size_t>(y) * *bytesPerRow];
    if (content == kDense) {
      for (uint32_t x = 0; x < *bytesPerRow; ++x) row[x] = static_cast<unsigned char>(byte(rng));
    } else if (y % 97 < 6) {
      for (uint32_t x = 4; x + 4 < *bytesPerRow; ++x) row[x] = 0xFF;
    } else if (y > rows / 3 && y < rows / 3 + rows / 10) {
      for (uint32_t x = 8; x < *bytesPerRow / 2; ++x) row[x] = static_cast<unsigned char>(byte(rng) & byte(rng));
    }
  }
  return bits;
}

void BM_EncodeZ64Label(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  uint32_t bytesPerRow = 0;
  std::vector<unsigned char> bits = LabelBitmap(dpi, static_cast<Content>(state.range(1)), &bytesPerRow);
  CZB64Encode enc;
  const unsigned int total = static_cast<unsigned int>(bits.size());
  for (auto _ : state) {
    unsigned char* text = nullptr;
    unsigned int length = 0;
    benchmark::DoNotOptimize(enc.EncodeZB64(bits.data(), total, 0, &text, &length, bytesPerRow, nullptr, false));
    std::free(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * total);
  state.counters["time_per_byte"] = benchmark::Counter(static_cast<double>(total),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.SetLabel(state.range(1) == kDense ? "dense" : "mostly white");
}

BENCHMARK(BM_EncodeZ64Label)
    ->ArgNames({"dpi", "dense"})
    ->Args({203, kMostlyWhite})
    ->Args({203, kDense})
    ->Args({300, kMostlyWhite})
    ->Args({300, kDense})
    ->Unit(benchmark::kMillisecond);

}  // namespace

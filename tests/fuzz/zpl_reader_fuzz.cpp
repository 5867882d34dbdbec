// zplpreview's reader on any stream. Smaller limits than the tool's keep
// every run well inside the fuzzer's memory budget while still reaching
// each limit check.
#include <cstdlib>
#include <string_view>

#include "zpl_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kyv::zplreader::Limits limits;
  limits.maxGraphicBytes = size_t{4} << 20;
  limits.maxCanvasBytes = size_t{4} << 20;
  limits.maxStoredBytes = size_t{16} << 20;
  limits.maxCanvasTotal = size_t{64} << 20;
  limits.maxDecodedTotal = size_t{64} << 20;
  limits.maxDrawnDots = uint64_t{1} << 28;
  limits.maxLabels = 10000;
  const kyv::zplreader::ReadResult result =
      kyv::zplreader::ReadZpl(std::string_view(reinterpret_cast<const char*>(data), size), limits);
  // Errors are capped; a flood of them would mean the reader lost its place.
  if (result.errors.size() > limits.maxErrors + 1) std::abort();
  for (const kyv::zplreader::Label& label : result.labels)
    if (!label.image || label.width <= 0 || label.length <= 0) std::abort();
  return 0;
}

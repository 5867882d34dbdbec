// What a barcode reader finds on a printed label: the label is written as a
// PNG and read by zbar's command-line reader, one decoded code per line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "filter_runner.h"
#include "png_out.h"
#include "zpl_reader.h"

namespace kyv {
namespace e2e {

// The codes found, sorted; `zbarimg` is the reader's path.
inline std::vector<std::string> ScanCodes(const zplreader::Bitmap& image, const char* zbarimg) {
  const TempFile png;
  std::string error;
  EXPECT_TRUE(zplreader::WritePng(png.path(), image, &error)) << error;
  FilterJob job;
  job.program = zbarimg;
  job.args = {"-q", png.path()};
  const FilterResult res = RunFilter(job);
  std::vector<std::string> codes;
  std::istringstream lines(res.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) codes.push_back(line);
  std::sort(codes.begin(), codes.end());
  return codes;
}

}  // namespace e2e
}  // namespace kyv

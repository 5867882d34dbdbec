#include "zpl/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "common/cpu_features.h"

namespace {

uint32_t ZlibSum(const std::vector<uint8_t>& d) {
  return static_cast<uint32_t>(adler32(adler32(0L, Z_NULL, 0), d.data(), static_cast<uInt>(d.size())));
}

// zlib's sum, with and without byte shuffles: lengths around a vector step
// and around the longest run summed before the sums are reduced, with all
// bytes 255 (the largest sums), random bytes and zeros, and from an odd
// address.
TEST(Adler32, IsZlibsSumWithEveryKernel) {
  std::mt19937 rng(65521);
  const size_t lengths[] = {0, 1, 15, 31, 32, 33, 64, 5535, 5536, 5537, 5552, 5553, 11072, 11105, 100000, 262147};
  for (kyv::VectorLevel level : {kyv::VectorLevel::kBaseline, kyv::VectorLevel::kWide}) {
    kyv::LimitVectorKernels(level);
    for (size_t n : lengths) {
      for (int fill : {255, -1, 0}) {
        std::vector<uint8_t> d(n + 1);
        for (uint8_t& b : d) b = static_cast<uint8_t>(fill >= 0 ? fill : rng());
        SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + ", " + std::to_string(n) + " bytes of " +
                     std::to_string(fill));
        const std::vector<uint8_t> aligned(d.begin(), d.end() - 1);
        EXPECT_EQ(kyv::deflate::Adler32(aligned.data(), n), ZlibSum(aligned));
        EXPECT_EQ(kyv::deflate::Adler32(d.data() + 1, n), ZlibSum(std::vector<uint8_t>(d.begin() + 1, d.end())));
      }
    }
  }
  kyv::LimitVectorKernels(kyv::VectorLevel::kWide);
}

}  // namespace

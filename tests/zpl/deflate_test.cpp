#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zpl/zb64_encode.h"
#include "zpl_test_support.h"

namespace {

TEST(LZcompress, ProducesTheDefaultLevelZlibStream) {
  CZB64Encode enc;
  char src[] = "abc";
  char dst[64];
  ASSERT_EQ(enc.LZcompress(src, dst, 3, sizeof dst), 11);
  EXPECT_EQ(std::string(dst, 11), std::string("\x78\x9c\x4b\x4c\x4a\x06\x00\x02\x4d\x01\x27", 11));
}

TEST(LZcompress, RoundTripsThroughInflate) {
  std::string data(5000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 5);
  std::vector<char> dst(3 * (data.size() + 12));
  CZB64Encode enc;
  const int n = enc.LZcompress(&data[0], dst.data(), static_cast<int>(data.size()), static_cast<int>(dst.size()));
  ASSERT_GT(n, 0);
  EXPECT_EQ(Inflate(std::string(dst.data(), static_cast<size_t>(n)), data.size()), data);
}

// An output block too small for the whole stream must not pass a truncated
// stream off as a result.
TEST(LZcompress, FailsWithoutOutputWhenTheStreamDoesNotFit) {
  CZB64Encode enc;
  char src[] = "abc";
  char dst[10];
  EXPECT_EQ(enc.LZcompress(src, dst, 3, sizeof dst), 0);
  EXPECT_EQ(enc.LZcompress(src, dst, 3, 0), 0);
  EXPECT_EQ(enc.LZcompress(nullptr, dst, 3, 8), 0);
  EXPECT_EQ(enc.LZcompress(src, nullptr, 3, 8), 0);
  EXPECT_EQ(enc.LZcompress(src, dst, -1, 8), 0);
}

}  // namespace

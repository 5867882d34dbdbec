#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zpl/deflate_default.h"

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

// zlib's own stream of `data` at the default level.
std::vector<uint8_t> ZlibStream(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  out.resize(size);
  return out;
}

std::vector<uint8_t> OurStream(CZB64Encode& enc, std::vector<uint8_t> data) {
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(data.size())));
  char* src = data.empty() ? reinterpret_cast<char*>(out.data()) : reinterpret_cast<char*>(data.data());
  const int n = enc.LZcompress(src, reinterpret_cast<char*>(out.data()), static_cast<int>(data.size()),
                               static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Inputs whose streams take every path of zlib's matching and block writing:
// one byte at a time near the end, chains cut by the window and by the
// search length, lazy matches, three-byte matches too far back, blocks
// stored, with fixed codes and with their own, and windows that slid.
struct Input {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<Input> Inputs() {
  std::mt19937 rng(20261206);
  auto bytesOf = [&](size_t n, auto&& make) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(make(v, i));
    return v;
  };
  std::vector<Input> in;
  for (size_t n : {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 100, 259, 262, 300})
    in.push_back({"short", bytesOf(n, [&](auto&, size_t) { return rng() % 3; })});
  // Inputs ending at and around the edges of zlib's window, where the
  // chains of one window hand over to the next.
  for (size_t n : {32767, 32768, 32769, 32770, 65536, 65537, 65538, 98306})
    in.push_back({"window edge", bytesOf(n, [&](auto&, size_t i) { return i % 7 ? rng() % 3 : rng(); })});
  in.push_back({"random", bytesOf(100000, [&](auto&, size_t) { return rng(); })});
  in.push_back({"few letters", bytesOf(90000, [&](auto&, size_t) { return "abcabdabeab"[rng() % 11]; })});
  // A label: rows of 102 bytes, mostly paper, bars, and rows of text that
  // repeat the row above with changes.
  auto label = [&](size_t rows) {
    return bytesOf(rows * 102, [&](const std::vector<uint8_t>& v, size_t i) -> int {
      const size_t row = i / 102, col = i % 102;
      if (row % 97 < 5) return col > 4 && col < 97 ? 0xFF : 0;
      if (row % 40 < 12 && col > 10 && col < 80) return row % 40 != 0 && rng() % 8 ? v[i - 102] : rng() & rng();
      return 0;
    });
  };
  in.push_back({"label 4 x 6 in", label(1218)});
  in.push_back({"label 8 x 12 in", label(2436)});
  in.push_back({"sparse marks", bytesOf(200000, [&](auto&, size_t) { return rng() % 200 == 0 ? rng() % 4 : 0; })});
  in.push_back({"near repeats",
                bytesOf(150000, [&](const std::vector<uint8_t>& v, size_t i) -> int {
                  return i >= 9 && rng() % 4 ? v[i - 7 - rng() % 3] : rng() % 16;
                })});
  // A pattern found again exactly as far back as zlib reaches, and a little
  // farther and nearer, among bytes it shares no hash with; and three-byte
  // matches just within and beyond the distance where zlib drops them.
  for (size_t distance : {32505u, 32506u, 32507u, 32768u, 4096u, 4097u}) {
    std::vector<uint8_t> v = bytesOf(80000, [&](auto&, size_t) { return 1 + rng() % 15; });
    const size_t at = 70000, len = distance > 5000 ? 12 : 3;
    for (size_t k = 0; k < len; ++k) v[at - distance + k] = v[at + k] = static_cast<uint8_t>(200 + k);
    in.push_back({"far match", v});
  }
  return in;
}

// Our deflate must give zlib's stream byte for byte. Only a zlib that writes
// the classic stream can say what that is; another build (one with other
// matching) leaves the comparison out, and the streams must still inflate.
TEST(LZcompress, WritesZlibsOwnStream) {
  const std::vector<uint8_t> probe = {'a', 'b', 'c'};
  const bool classic = ZlibStream(probe) == std::vector<uint8_t>{0x78, 0x9c, 0x4b, 0x4c, 0x4a, 0x06, 0x00,
                                                                  0x02, 0x4d, 0x01, 0x27};
  CZB64Encode enc;
  for (const Input& input : Inputs()) {
    SCOPED_TRACE(testing::Message() << input.name << ", " << input.bytes.size() << " bytes");
    const std::vector<uint8_t> ours = OurStream(enc, input.bytes);
    ASSERT_FALSE(ours.empty());
    if (classic) {
      ASSERT_EQ(ours, ZlibStream(input.bytes));
    }
    const std::string plain(input.bytes.begin(), input.bytes.end());
    EXPECT_EQ(Inflate(std::string(ours.begin(), ours.end()), plain.size()), plain);
  }
}

// Input beyond what the chains take in memory goes to zlib itself.
TEST(LZcompress, LargeInputIsDeflatedByZlib) {
  std::vector<uint8_t> data(kyv::deflate::DefaultDeflater::kMaxInput + 1, 0);
  for (size_t i = 0; i < data.size(); i += 4099) data[i] = static_cast<uint8_t>(i);
  CZB64Encode enc;
  EXPECT_EQ(OurStream(enc, data), ZlibStream(data));
  kyv::deflate::DefaultDeflater deflater;
  EXPECT_EQ(deflater.Deflate(data.data(), data.size()), nullptr);
}

}  // namespace

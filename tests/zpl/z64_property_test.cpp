#include <gtest/gtest.h>

#include <random>
#include <string>

#include "zpl/zplii_render.h"
#include "zpl_test_support.h"

namespace {

// A packed one-bit label: `density` is the chance of a set bit.
std::string RandomBitmap(std::mt19937& rng, size_t bytesPerRow, size_t rows, double density) {
  std::bernoulli_distribution dot(density);
  std::string bits(bytesPerRow * rows, '\0');
  for (auto& byte : bits) {
    unsigned v = 0;
    for (int b = 0; b < 8; ++b) v = (v << 1) | (dot(rng) ? 1u : 0u);
    byte = static_cast<char>(v);
  }
  return bits;
}

// Every download the renderer writes must decode, with zlib itself, back to
// the bitmap it was given, and carry the check of its own payload.
TEST(Z64Property, EveryDownloadDecodesToItsBitmap) {
  struct Shape {
    size_t bytesPerRow, rows;
    double density;
  };
  const Shape kShapes[] = {{1, 1, 0.5}, {3, 7, 0.5}, {102, 150, 0.02}, {102, 150, 0.5}, {38, 600, 0.9},
                           {102, 1218, 0.0}, {13, 97, 1.0}};
  std::mt19937 rng(20261206);
  for (const auto& s : kShapes) {
    for (int round = 0; round < 3; ++round) {
      const std::string bitmap = RandomBitmap(rng, s.bytesPerRow, s.rows, s.density);
      SCOPED_TRACE(testing::Message() << s.bytesPerRow << "x" << s.rows << " density " << s.density);
      BoundRenderer b;
      std::string data = bitmap;
      ASSERT_TRUE(b.r.OutputDownloadGraphicsCMD(reinterpret_cast<unsigned char*>(&data[0]),
                                              static_cast<unsigned>(data.size()),
                                              static_cast<unsigned>(s.bytesPerRow), 0));
      ASSERT_EQ(b.out.writes, 1);
      const auto g = DecodeGraphic(b.out.bytes);
      ASSERT_TRUE(g);
      EXPECT_EQ(g->head, "~DGR:SSGFX000.GRF," + std::to_string(data.size()) + "," + std::to_string(s.bytesPerRow) +
                             ",");
      EXPECT_TRUE(g->crcMatches);
      EXPECT_EQ(g->bitmap, bitmap);
      EXPECT_EQ(data, bitmap) << "the encoder must not change its input";
    }
  }
}

}  // namespace

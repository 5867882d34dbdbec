#include <gtest/gtest.h>

#include <string>

#include "zpl/zb64_encode.h"
#include "zpl_test_support.h"

namespace {

unsigned short Crc(std::string s, short init = 0) {
  CZB64Encode enc;
  return enc.CRC16_ZB64(reinterpret_cast<unsigned char*>(&s[0]), static_cast<unsigned int>(s.size()), init);
}

TEST(Crc16, CheckValues) {
  EXPECT_EQ(Crc("123456789"), 0x31c3);
  EXPECT_EQ(Crc("abc"), 0x9dd6);
  EXPECT_EQ(Crc("eJxLTEoGAAJNASc="), 0xf432);
  EXPECT_EQ(Crc(""), 0);
}

TEST(Crc16, SpacesDoNotEnterTheCheck) {
  EXPECT_EQ(Crc(" 1234 5678 9 "), 0x31c3);
  EXPECT_EQ(Crc("    "), 0);
}

// Without reflection or final XOR, the register after a prefix is the
// initial value for the rest: a split computation must equal the whole one.
TEST(Crc16, InitialValueContinuesARunningCheck) {
  const unsigned short head = Crc("1234");
  EXPECT_EQ(Crc("56789", static_cast<short>(head)), 0x31c3);
}

TEST(Crc16, AgreesWithATableDrivenCrcOnEveryByteValue) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    if (b != ' ') all.push_back(static_cast<char>(b));
  EXPECT_EQ(Crc(all), XmodemCrc(all));
}

}  // namespace

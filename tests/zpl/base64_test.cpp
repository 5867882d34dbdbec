/*
 * Checks CZB64Encode's base64 output against fixed texts. EncodeBase64 writes a zero-terminated
 * text into a buffer the caller sizes, and Encode_char writes one four-character group at a given
 * offset. The Base64 helper sizes and guards the buffer, the table test covers each way the last
 * group is padded, and the other two tests pin down a negative length and the exact span
 * Encode_char writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zpl/zb64_encode.h"

namespace {

// The text takes 4 * ceil(n / 3) characters plus the terminating zero, so five bytes need 4 * ((5
// + 2) / 3) = 8 characters and a 10-byte buffer.
std::string Base64(const std::string& data) {
  CZB64Encode enc;
  // One spare byte past the zero shows that nothing is written beyond it.
  std::vector<unsigned char> text(4 * ((data.size() + 2) / 3) + 2, 0xEE);
  enc.EncodeBase64(reinterpret_cast<const unsigned char*>(data.data()), text.data(), static_cast<int>(data.size()));
  EXPECT_EQ(text.back(), 0xEE);
  return std::string(reinterpret_cast<const char*>(text.data()));
}

TEST(Base64, PaddingOfTheLastGroup) {
  struct Case {
    const char* name;
    std::string data;
    const char* text;
  };
  const Case kCases[] = {
      {"full groups", "abcdef", "YWJjZGVm"},
      {"two left over", "abcde", "YWJjZGU="},
      {"one left over", "abcd", "YWJjZA=="},
      {"empty", "", ""},
      {"high bits", std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="},
      {"zlib stream of abc", std::string("\x78\x9c\x4b\x4c\x4a\x06\x00\x02\x4d\x01\x27", 11), "eJxLTEoGAAJNASc="},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Base64(c.data), c.text);
  }
}

TEST(Base64, NegativeLengthGivesAnEmptyText) {
  CZB64Encode enc;
  unsigned char text[4] = {'x', 'x', 'x', 'x'};
  // Only the first byte is expected to become the terminator; the rest of the buffer keeps its old
  // contents.
  enc.EncodeBase64(reinterpret_cast<const unsigned char*>("abc"), text, -3);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(text[1], 'x');
}

TEST(Base64, EncodeCharWritesExactlyFourCharacters) {
  CZB64Encode enc;
  struct Case {
    unsigned long bits;
    int last;
    const char* text;
  };
  const Case kCases[] = {{0x616263, 2, "YWJj"}, {0x6162, 1, "YWI="}, {0x61, 0, "YQ=="}};
  for (const auto& c : kCases) {
    unsigned char text[7] = {'.', '.', '.', '.', '.', '.', 0};
    // The cases pair last 2, 1 and 0 with three, two and one data bytes (0, 1 or 2 '=' signs); the
    // dots on both sides show that exactly four bytes from offset 1 are written.
    enc.Encode_char(c.bits, c.last, text, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), std::string(".") + c.text + ".") << c.text;
  }
}

}  // namespace

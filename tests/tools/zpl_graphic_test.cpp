#include "zpl_graphic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zpl_stream_builder.h"

namespace {

using kyv::zplreader::DecodeBase64;
using kyv::zplreader::DecodeGraphicData;
using kyv::zplreader::GraphicCrc;

std::vector<uint8_t> V(const std::string& s) { return {s.begin(), s.end()}; }

TEST(GraphicCrc, CheckValuesAndBlanks) {
  EXPECT_EQ(GraphicCrc("123456789"), 0x31c3);
  EXPECT_EQ(GraphicCrc("abc"), 0x9dd6);
  EXPECT_EQ(GraphicCrc("eJxLTEoGAAJNASc="), 0xf432);
  EXPECT_EQ(GraphicCrc("12345 6789"), 0x31c3);
  EXPECT_EQ(GraphicCrc(""), 0);
}

TEST(DecodeBase64, Table) {
  struct Case {
    const char* text;
    bool ok;
    const char* bytes;
  };
  const Case kCases[] = {
      {"", true, ""},           {"YQ==", true, "a"},      {"YWI=", true, "ab"},   {"YWJj", true, "abc"},
      {"YWJjZA==", true, "abcd"}, {"YQ=", false, ""},     {"Y===", false, ""},    {"YQ==YWJj", false, ""},
      {"YW=j", false, ""},      {"YW*j", false, ""},      {"YWJ", false, ""},     {"YW\nJj", false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto out = DecodeBase64(c.text);
    ASSERT_EQ(out.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*out, V(c.bytes));
    }
  }
}

// The data part of a download, in every form, against the bytes it must give.
TEST(DecodeGraphicData, FormsAndFaults) {
  const std::vector<uint8_t> bits = {0xFF, 0x00, 0x81, 0x7E, 0x0F, 0xF0};
  const std::string z64 = zpltest::Z64Data(bits);
  const std::string text = zpltest::Base64(zpltest::Deflate(bits));
  const std::string badCrc = ":Z64:" + text + ":" + (zpltest::Crc(text) == "0000" ? "0001" : "0000");
  const std::vector<uint8_t> longer = {0xFF, 0x00, 0x81, 0x7E, 0x0F, 0xF0, 0x00};
  const std::vector<uint8_t> deflated = zpltest::Deflate(bits);
  std::vector<uint8_t> corrupt = deflated;
  corrupt[corrupt.size() / 2] ^= 0x55;
  const std::string corruptText = zpltest::Base64(corrupt);
  std::vector<uint8_t> trailing = deflated;
  trailing.push_back(0);
  const std::string trailingText = zpltest::Base64(trailing);
  const std::string longerText = zpltest::Base64(zpltest::Deflate(longer));
  const std::string shortText = zpltest::Base64(zpltest::Deflate({0xFF, 0x00}));
  const std::string plain = zpltest::Base64(bits);

  struct Case {
    const char* name;
    std::string data;
    size_t total;
    bool ok;
    const char* why;  // part of the error
  };
  const Case kCases[] = {
      {"z64", z64, 6, true, ""},
      {"z64 line end", z64 + "\r\n", 6, true, ""},
      {"worked example", ":Z64:eJxLTEoGAAJNASc=:f432\r\n", 3, true, ""},
      {"crc upper case", ":Z64:eJxLTEoGAAJNASc=:F432", 3, true, ""},
      {"b64", ":B64:" + plain + ":" + zpltest::Crc(plain), 6, true, ""},
      {"hex", "\r\nFF0081 7E0ff0\r\n", 6, true, ""},
      {"bad crc", badCrc, 6, false, "CRC mismatch"},
      {"no crc", ":Z64:" + text, 6, false, "CRC"},
      {"short crc", ":Z64:" + text + ":f43", 6, false, "CRC"},
      {"crc not hex", ":Z64:" + text + ":f4zz", 6, false, "CRC"},
      {"corrupt deflate", ":Z64:" + corruptText + ":" + zpltest::Crc(corruptText), 6, false, ""},
      {"trailing bytes", ":Z64:" + trailingText + ":" + zpltest::Crc(trailingText), 6, false, "follow"},
      {"inflates longer", ":Z64:" + longerText + ":" + zpltest::Crc(longerText), 6, false, "more bytes"},
      {"inflates shorter", ":Z64:" + shortText + ":" + zpltest::Crc(shortText), 6, false, "declared"},
      {"cut base64", ":Z64:" + text.substr(0, text.size() - 1) + ":" + zpltest::Crc(text.substr(0, text.size() - 1)),
       6, false, "base64"},
      {"hex short", "FF0081", 6, false, "cut short"},
      {"hex odd", "FF0081 7E0FF", 6, false, "cut short"},
      {"hex long", "FF00817E0FF000", 6, false, "longer"},
      {"hex bad digit", "FF0081 7G0FF0", 6, false, "not a hexadecimal"},
      {"empty", "", 6, false, "cut short"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    std::string why;
    EXPECT_EQ(DecodeGraphicData(c.data, c.total, &out, &why), c.ok) << why;
    if (c.ok) {
      EXPECT_EQ(out, c.total == 3 ? V("abc") : bits);
    } else {
      EXPECT_TRUE(out.empty());
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
}

}  // namespace

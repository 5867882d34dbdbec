/*
 * Tests the ZPL reader's graphic decoding: the checksum over the data text, a strict base64
 * decoder, DecodeGraphicData for the data part of a download (Z64, B64, plain hex and compressed
 * hex with repeat letters and row shorthands) and DecodeBinaryGraphic for raw or deflated bytes.
 * Most inputs are built with the zpltest helpers (Deflate, Base64, Crc, Z64Data, CompressedHex),
 * so each decoded result is compared with the bytes the helper started from. On failure the
 * decoder must leave the output empty and explain itself in the why string, of which each case
 * checks a fragment.
 */
#include "zpl_graphic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zpl_stream_builder.h"

namespace {

using kyv::zplreader::DecodeBase64;
using kyv::zplreader::DecodeGraphicData;
using kyv::zplreader::GraphicCrc;

// Turns text into bytes so it compares directly with decoder output.
std::vector<uint8_t> V(const std::string& s) { return {s.begin(), s.end()}; }

// A blank leaves the checksum unchanged, as the spaced digits show, and empty text gives 0.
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
  // Only whole four-character groups with padding at the very end pass; a short group, three pad
  // signs, padding in the middle, a foreign sign or a line feed all fail, unlike the checksum,
  // which skips blanks.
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
  // The trailer is 0000 unless that happens to be the real checksum, in which case 0001, so it
  // never matches.
  const std::string badCrc = ":Z64:" + text + ":" + (zpltest::Crc(text) == "0000" ? "0001" : "0000");
  const std::vector<uint8_t> longer = {0xFF, 0x00, 0x81, 0x7E, 0x0F, 0xF0, 0x00};
  const std::vector<uint8_t> deflated = zpltest::Deflate(bits);
  // Flipping bits in the middle of the deflate stream makes inflation fail; its case expects an
  // empty fragment, which find matches in any message.
  std::vector<uint8_t> corrupt = deflated;
  corrupt[corrupt.size() / 2] ^= 0x55;
  const std::string corruptText = zpltest::Base64(corrupt);
  // A valid stream followed by one extra zero byte must be rejected as data following the stream.
  std::vector<uint8_t> trailing = deflated;
  trailing.push_back(0);
  const std::string trailingText = zpltest::Base64(trailing);
  // These inflate to seven and to two bytes, against the six each case declares.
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
      {"hex bad digit", "FF0081 7-0FF0", 6, false, "not a hexadecimal"},
      {"empty", "", 6, false, "cut short"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    std::string why;
    EXPECT_EQ(DecodeGraphicData(c.data, c.total, &out, &why), c.ok) << why;
    if (c.ok) {
      // Only the worked example declares 3 bytes, and it must give abc; every other success gives
      // the six bits.
      EXPECT_EQ(out, c.total == 3 ? V("abc") : bits);
    } else {
      EXPECT_TRUE(out.empty());
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
}

// The hexadecimal form with repeat letters and row shorthands, as other
// label software writes it, against the bytes it stands for.
TEST(DecodeGraphicData, CompressedHexTable) {
  // Row is the byte count of one picture row; an empty bytes list marks a case that must fail.
  struct Case {
    const char* name;
    const char* data;
    size_t total, row;
    std::vector<uint8_t> bytes;  // empty: an error naming `why`
    const char* why;
  };
  // gF stands for twenty F digits, which are ten bytes.
  const std::vector<uint8_t> twenty(10, 0xFF);
  // The successes fix the counts: J repeats a digit four times, g twenty, gH twenty-two and L six
  // (L8 is 888888, three one-byte rows); a line end does not end a row, so in the bang case 00,
  // line end, 1! fill one row as 00 1F FF.
  const Case kCases[] = {
      {"upper-case repeat", "JF", 2, 2, {0xFF, 0xFF}, ""},
      {"twenty", "gF", 10, 10, twenty, ""},
      {"letters add up in either order", "gH0 Hg0", 22, 22, std::vector<uint8_t>(22, 0x00), ""},
      {"repeat spans rows", "L8", 3, 1, {0x88, 0x88, 0x88}, ""},
      {"comma fills the row with zeros", "F,F,", 4, 2, {0xF0, 0x00, 0xF0, 0x00}, ""},
      {"bang fills the row with ones", "0!00\r\n1!", 6, 3, {0x0F, 0xFF, 0xFF, 0x00, 0x1F, 0xFF}, ""},
      {"comma at a row start is a blank row", "AB\r\n,\r\nCD", 3, 1, {0xAB, 0x00, 0xCD}, ""},
      {"colon repeats the row before", "81:,:", 4, 1, {0x81, 0x81, 0x00, 0x00}, ""},
      {"shorthand after an odd digit", "8,:", 2, 1, {0x80, 0x80}, ""},
      {"colon before any row", ":FF", 2, 1, {}, "before its first row"},
      {"colon inside a row", "F:F", 2, 2, {}, "middle of a row"},
      {"repeat past the end", "zF", 2, 2, {}, "past its declared size"},
      {"repeat before a shorthand", "FFG,", 4, 2, {}, "no hexadecimal digit follows"},
      {"ends with a repeat", "FG", 1, 1, {}, "ends with a repeat"},
      {"shorthand past the end", "FFFF,", 2, 2, {}, "longer"},
      {"colon past the end", "FF:", 1, 1, {}, "longer"},
      {"rows do not divide", "FFFFFF", 3, 2, {}, "whole number of rows"},
      {"cut short", "FF,", 4, 1, {}, "cut short"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    std::string why;
    const bool ok = DecodeGraphicData(c.data, c.total, c.row, &out, &why);
    // Success is required exactly when the case lists bytes.
    EXPECT_EQ(ok, !c.bytes.empty()) << why;
    if (ok) {
      EXPECT_EQ(out, c.bytes);
    } else {
      EXPECT_TRUE(out.empty());
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
}

// Whatever the picture, the test's encoder and the decoder agree.
TEST(DecodeGraphicData, CompressedHexRoundTrip) {
  const size_t row = 37;  // long enough for runs of twenties, odd for the half-byte shorthands
  std::vector<uint8_t> bits;
  // Forty rows in bands of five with ink runs from the left or the right, some rows of 0x0F, and
  // every ninth row of changing bytes so some rows have no runs.
  for (size_t y = 0; y < 40; ++y) {
    for (size_t x = 0; x < row; ++x) {
      const bool ink = (y / 5) % 2 == 0 ? x < y : x > 30 - y % 7;
      bits.push_back(y % 9 == 8 ? static_cast<uint8_t>(x * 37 + y) : ink ? 0xFF : y % 4 == 1 ? 0x0F : 0x00);
    }
  }
  std::vector<uint8_t> out;
  std::string why;
  // The encoder gets the row length too, so it may use row shorthands the decoder must undo.
  const std::string text = zpltest::CompressedHex(bits, row);
  ASSERT_TRUE(DecodeGraphicData(text, bits.size(), row, &out, &why)) << why;
  EXPECT_EQ(out, bits);
  EXPECT_LT(text.size(), bits.size());  // the run-length form is actually shorter
}

TEST(DecodeBinaryGraphic, Forms) {
  using kyv::zplreader::DecodeBinaryGraphic;
  const std::vector<uint8_t> bits = {0x5E, 0x7E, 0x00, 0xFF, 0x0A, 0x2C};  // '^', '~', NUL, a line feed, ','
  const std::vector<uint8_t> deflated = zpltest::Deflate(bits);
  const std::string raw(bits.begin(), bits.end());
  const std::string packed(deflated.begin(), deflated.end());
  std::vector<uint8_t> out;
  std::string why;
  // The second argument says whether the bytes are deflated; the third is the byte count the
  // picture must have.
  EXPECT_TRUE(DecodeBinaryGraphic(raw, false, 6, &out, &why)) << why;
  EXPECT_EQ(out, bits);
  EXPECT_TRUE(DecodeBinaryGraphic(packed, true, 6, &out, &why)) << why;
  EXPECT_EQ(out, bits);
  // Five raw bytes against six declared fail with the count in the message, six inflated bytes
  // against seven fail, and so does a cut deflate stream, after which the output is empty.
  EXPECT_FALSE(DecodeBinaryGraphic(raw.substr(0, 5), false, 6, &out, &why));
  EXPECT_NE(why.find("holds 5 bytes"), std::string::npos) << why;
  EXPECT_FALSE(DecodeBinaryGraphic(packed, true, 7, &out, &why));
  EXPECT_FALSE(DecodeBinaryGraphic(packed.substr(0, packed.size() - 2), true, 6, &out, &why));
  EXPECT_TRUE(out.empty());
}

}  // namespace

/*
 * Tests CZB64Encode::EncodeZB64, which turns bytes into a graphic download command, either as a
 * deflated base64 frame (mode 0) or as hex text (mode 1). Encode passes a null buffer pointer so
 * the encoder allocates; it copies exactly the reported length and then frees the buffer. The last
 * test instead hands in its own buffer, with the capacity passed in through the length argument.
 * Deflate streams are rebuilt with zlib's compress2 at level 6 and compared after base64 decoding.
 * Mode 0 returns the frame length, while mode 1 returns 0 and reports its text only through the
 * length.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zpl/zb64_encode.h"
#include "zpl_test_support.h"

namespace {

// The tests expect 50 bytes for "abc", with 3 bytes in total, 3 bytes per row, no name and no
// flash.
const std::string kAbcCommand = "~DGR:SSGFX000.GRF,3,3,:Z64:eJxLTEoGAAJNASc=:f432\r\n";

// Outcome of one call: result is the return value, length the reported output length, and
// delivered whether a buffer came back at all.
struct Encoded {
  unsigned int result = 0;
  unsigned int length = 0;
  std::string text;  // exactly `length` bytes of the delivered buffer
  bool delivered = false;
};

// Lets the encoder allocate, as the renderer does.
Encoded Encode(std::string data, unsigned int total, short mode, unsigned int bytesPerRow,
               const char* name = nullptr, bool toFlash = false) {
  CZB64Encode enc;
  unsigned char* buf = nullptr;
  Encoded e;
  // The encoder takes a non-const unsigned char pointer, so the name is copied into storage that
  // outlives the call.
  std::string nameCopy = name ? name : "";
  // An empty string becomes a null data pointer, which lets the bad-input cases reach the
  // null-data path.
  e.result = enc.EncodeZB64(data.empty() ? nullptr : reinterpret_cast<unsigned char*>(&data[0]), total, mode, &buf,
                            &e.length, bytesPerRow,
                            name ? reinterpret_cast<unsigned char*>(&nameCopy[0]) : nullptr, toFlash);
  if (buf != nullptr) {
    e.delivered = true;
    e.text.assign(reinterpret_cast<char*>(buf), e.length);
    // Released with std::free, so the encoder's allocation must be malloc-compatible.
    std::free(buf);
  }
  return e;
}

TEST(EncodeZB64, WorkedExampleIsFiftyBytes) {
  const Encoded e = Encode("abc", 3, 0, 3);
  EXPECT_EQ(e.result, 50u);
  EXPECT_EQ(e.length, 50u);
  EXPECT_EQ(e.text, kAbcCommand);
}

// A null name gives the default object name SSGFX000.GRF, and the flash flag changes DGR to DGE.
// The result always equals the frame length.
TEST(EncodeZB64, StoreAndNameVariantsOfTheFrame) {
  struct Case {
    const char* name;
    bool toFlash;
    const char* command;
  };
  const Case kCases[] = {
      {nullptr, false, "~DGR:SSGFX000.GRF,3,3,:Z64:eJxLTEoGAAJNASc=:f432\r\n"},
      {nullptr, true, "~DGE:SSGFX000.GRF,3,3,:Z64:eJxLTEoGAAJNASc=:f432\r\n"},
      {"LOGO.GRF", false, "~DGR:LOGO.GRF,3,3,:Z64:eJxLTEoGAAJNASc=:f432\r\n"},
      {"LOGO.GRF", true, "~DGE:LOGO.GRF,3,3,:Z64:eJxLTEoGAAJNASc=:f432\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    const Encoded e = Encode("abc", 3, 0, 3, c.name, c.toFlash);
    EXPECT_EQ(e.text, c.command);
    EXPECT_EQ(e.result, std::strlen(c.command));
  }
}

// The padding follows the length of the deflate stream, which zlib decides.
TEST(EncodeZB64, PayloadPaddingFollowsTheDeflateLength) {
  // Indexed by deflate length mod 3; the final check fails unless the twelve inputs reach all
  // three residues.
  bool seen[3] = {false, false, false};
  for (int n = 1; n <= 12; ++n) {
    // Distinct letters are stored as literals, so each one lengthens the stream.
    const std::string data = std::string("qwertyuiopasdfghjkl").substr(0, static_cast<size_t>(n));
    std::vector<Bytef> stream(compressBound(data.size()));
    uLongf c = stream.size();
    ASSERT_EQ(compress2(stream.data(), &c, reinterpret_cast<const Bytef*>(data.data()), data.size(), 6), Z_OK);
    const Encoded e = Encode(data, static_cast<unsigned int>(data.size()), 0, 7);
    const auto z = SplitZ64(e.text);
    ASSERT_TRUE(z);
    // Deflate length mod 3 maps to padding: 0 gives none, 1 gives two '=', 2 gives one. For
    // example, a 10-byte stream has 10 % 3 = 1, so two pads and 4 * 4 = 16 base64 characters.
    const size_t kPads[3] = {0, 2, 1};
    // Counts the trailing '=' characters; with none, find_last_not_of returns size - 1 and the
    // count is 0.
    const size_t pads = z->base64.size() - z->base64.find_last_not_of('=') - 1;
    SCOPED_TRACE(n);
    EXPECT_EQ(z->base64.size(), 4 * ((c + 2) / 3));
    EXPECT_EQ(pads, kPads[c % 3]);
    EXPECT_EQ(DecodeBase64(z->base64), std::string(reinterpret_cast<char*>(stream.data()), c));
    seen[c % 3] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << "inputs must cover all three deflate lengths mod 3";
}

// A check value below 0x1000 needs a leading zero, so some input must produce one; %04x then fixes
// both the width and the lower case.
TEST(EncodeZB64, CrcIsFourLowerCaseDigitsWithLeadingZeros) {
  // Search a few inputs for a check value below 0x1000.
  for (int i = 0; i < 2000; ++i) {
    const std::string data = "row" + std::to_string(i);
    const Encoded e = Encode(data, static_cast<unsigned int>(data.size()), 0, 1);
    const auto z = SplitZ64(e.text);
    ASSERT_TRUE(z);
    if (XmodemCrc(z->base64) >= 0x1000) continue;
    char want[5];
    std::snprintf(want, sizeof want, "%04x", XmodemCrc(z->base64));
    EXPECT_EQ(z->crc, want);
    EXPECT_EQ(z->crc[0], '0');
    return;
  }
  FAIL() << "no check value below 0x1000 found";
}

// In mode 1 the data is already hex text. Only total * 2 characters are copied, so "EXTRA" is
// dropped, and the flash flag is ignored (the frame stays DGR).
TEST(EncodeZB64, HexFormWrapsExactlyTwoCharactersPerByte) {
  struct Case {
    const char* name;
    std::string data;
    const char* command;
  };
  const Case kCases[] = {
      {nullptr, "FF00A5", "~DGR:SSGFX000.GRF,3,3,\r\nFF00A5\r\n"},
      {nullptr, "FF00A5EXTRA", "~DGR:SSGFX000.GRF,3,3,\r\nFF00A5\r\n"},
      {"LOGO.GRF", "FF00A5", "~DGR:LOGO.GRF,3,3,\r\nFF00A5\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    // The flash flag does not apply to this form.
    const Encoded e = Encode(c.data, 3, 1, 3, c.name, true);
    EXPECT_EQ(e.result, 0u);
    EXPECT_EQ(e.length, std::strlen(c.command));
    EXPECT_EQ(e.text, c.command);
  }
}

TEST(EncodeZB64, BadInputDeliversNothing) {
  // 300 characters, which both forms refuse.
  const std::string longName(300, 'N');
  struct Case {
    const char* what;
    std::string data;
    unsigned int total;
    short mode;
    const char* name;
  };
  const Case kCases[] = {
      {"null data, z64", "", 3, 0, nullptr},  {"null data, hex", "", 3, 1, nullptr},
      {"total 0, z64", "abc", 0, 0, nullptr}, {"total 0, hex", "abc", 0, 1, nullptr},
      {"mode 2", "abc", 3, 2, nullptr},       {"mode -1", "abc", 3, -1, nullptr},
      {"name beyond any object name, z64", "abc", 3, 0, longName.c_str()},
      {"name beyond any object name, hex", "FF00A5", 3, 1, longName.c_str()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Encoded e = Encode(c.data, c.total, c.mode, 3, c.name);
    EXPECT_EQ(e.result, 0u);
    EXPECT_EQ(e.length, 0u);
    EXPECT_FALSE(e.delivered);
  }
}

// The caller's buffer is prefilled with 0xAA so that any write past the expected text is caught.
TEST(EncodeZB64, CallerBufferIsFilledOnlyWhenTheWholeTextFits) {
  CZB64Encode enc;
  unsigned char data[] = {'a', 'b', 'c'};
  struct Case {
    const char* what;
    short mode;
    unsigned int capacity;
    unsigned int result;
    unsigned int lengthAfter;
    std::string text;  // empty: buffer untouched
  };
  const std::string hex = "~DGR:SSGFX000.GRF,3,3,\r\n616263\r\n";
  // In mode 0 a refusal (49 < 50) returns 0 and leaves the length as it was, and a success leaves
  // the capacity in place (64 stays 64). Mode 1 overwrites the length with the text size, or with
  // 0 when it refuses.
  const Case kCases[] = {
      {"z64 fits", 0, 64, 50, 64, kAbcCommand},
      {"z64 exact", 0, 50, 50, 50, kAbcCommand},
      {"z64 one short", 0, 49, 0, 49, ""},
      {"hex fits", 1, 64, 0, static_cast<unsigned int>(hex.size()), hex},
      // The hex form reports its text only through the length, so a refusal says 0.
      {"hex one short", 1, static_cast<unsigned int>(hex.size() - 1), 0, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> buf(64, 0xAA);
    unsigned char* out = buf.data();
    unsigned int length = c.capacity;
    unsigned char hexData[] = "616263";
    unsigned char* in = c.mode == 1 ? hexData : data;
    EXPECT_EQ(enc.EncodeZB64(in, 3, c.mode, &out, &length, 3, nullptr, false), c.result);
    // A caller-supplied buffer must never be swapped for a new allocation.
    EXPECT_EQ(out, buf.data());
    EXPECT_EQ(length, c.lengthAfter);
    const std::string got(reinterpret_cast<char*>(buf.data()), c.text.size());
    EXPECT_EQ(got, c.text);
    for (size_t i = c.text.size(); i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAA) << "byte " << i;
  }
}

}  // namespace

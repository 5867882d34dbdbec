// The rasteriser's PPM output read as untrusted bytes: the header cases a
// damaged or foreign file brings, and loading a file whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter/PdfPreprocess.h"

namespace {

// Three pixels: red, green, blue.
const std::string kRgb = std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff", 9);
// kRgb with the first and third byte of each pixel swapped, which is what a usable file's pixels
// become in place.
const std::string kBgr = std::string("\x00\x00\xff\x00\xff\x00\xff\x00\x00", 9);

// For unusable cases, width, height, pixelOffset and after are not checked.
struct PpmCase {
  const char* name;
  std::string bytes;
  bool usable;
  int width, height;
  // For example, "P6\n3 1\n255\n" is 11 bytes long, so the pixels start at 11; with the comment
  // line "# made by hand\n" they start at 26.
  size_t pixelOffset;  // where the pixels start
  std::string after;   // the bytes from the pixel pointer on, once converted
};

TEST(PpmBitmapData, HeaderCases) {
  const PpmCase kCases[] = {
      {"three pixels in a row", "P6\n3 1\n255\n" + kRgb, true, 3, 1, 11, kBgr},
      {"one per row", "P6\n1 3\n255\n" + kRgb, true, 1, 3, 11, kBgr},
      {"comment after the magic", "P6\n# made by hand\n3 1\n255\n" + kRgb, true, 3, 1, 26, kBgr},
      {"comment between fields", "P6 3 # width\n1 255\n" + kRgb, true, 3, 1, 19, kBgr},
      {"blanks and tabs", "P6 3\t1 255 " + kRgb, true, 3, 1, 11, kBgr},
      {"CR LF line ends", "P6\r\n3 1\r\n255\r" + kRgb, true, 3, 1, 13, kBgr},
      // Only the whole pixels present are converted; the odd bytes stay.
      {"short data", "P6\n3 1\n255\n" + kRgb.substr(0, 5), true, 3, 1, 11,
       std::string("\x00\x00\xff\x00\xff", 5)},
      {"oversized data", "P6\n1 1\n255\n" + kRgb, true, 1, 1, 11,
       std::string("\x00\x00\xff", 3) + kRgb.substr(3)},
      {"declared far larger than present", "P6\n2147483647 2147483647\n255\n" + kRgb, true, 2147483647, 2147483647,
       29, kBgr},
      {"header only", "P6\n3 1\n255\n", true, 3, 1, 11, ""},
      {"wrong magic P3", "P3\n3 1\n255\n" + kRgb, false, 0, 0, 0, ""},
      {"gray map P5", "P5\n3 1\n255\n" + kRgb, false, 0, 0, 0, ""},
      {"magic runs into the width", "P63 1\n255\n" + kRgb, false, 0, 0, 0, ""},
      {"width beyond int", "P6\n4294967296 4294967296\n255\n" + kRgb, false, 0, 0, 0, ""},
      {"width of twenty digits", "P6\n99999999999999999999 1\n255\n" + kRgb, false, 0, 0, 0, ""},
      {"maximum value 65535", "P6\n3 1\n65535\n" + kRgb + kRgb, false, 0, 0, 0, ""},
      {"maximum value 15", "P6\n3 1\n15\n" + kRgb, false, 0, 0, 0, ""},
      {"zero width", "P6\n0 1\n255\n" + kRgb, false, 0, 0, 0, ""},
      {"negative height", "P6\n3 -1\n255\n" + kRgb, false, 0, 0, 0, ""},
      {"height missing", "P6\n3\n255\n", false, 0, 0, 0, ""},
      {"ends in the maximum value", "P6\n3 1\n255", false, 0, 0, 0, ""},
      {"comment after the maximum value", "P6\n3 1\n255# x\n" + kRgb, false, 0, 0, 0, ""},
      {"comment never ends", "P6\n# 3 1 255", false, 0, 0, 0, ""},
      {"magic only", "P6", false, 0, 0, 0, ""},
      {"one byte", "P", false, 0, 0, 0, ""},
  };
  for (const PpmCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // An exact-size heap copy, so that the sanitizers see any read past it.
    std::vector<uint8_t> data(c.bytes.begin(), c.bytes.end());
    // Seeded with a value no header gives, so that a usable case shows the function really wrote
    // both sizes.
    int w = -7, h = -7;
    // The result points into data itself, and the conversion is done in the same buffer.
    uint8_t* pixels = PpmBitmapData(data.data(), data.size(), &w, &h);
    if (!c.usable) {
      EXPECT_EQ(pixels, nullptr);
      // An unusable file must come back byte for byte as it went in: no partial swap before the
      // refusal.
      EXPECT_EQ(std::string(data.begin(), data.end()), c.bytes) << "an unusable file is left alone";
      continue;
    }
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    // The offset is the distance of the returned pointer from the start of the buffer, so a header
    // whose end is misread shows up here.
    EXPECT_EQ(static_cast<size_t>(pixels - data.data()), c.pixelOffset);
    // Everything from the pixels to the end is compared, so "oversized data" shows only its first
    // whole pixel swapped and the extra six bytes untouched.
    EXPECT_EQ(std::string(data.begin() + static_cast<long>(c.pixelOffset), data.end()), c.after);
  }
}

// A null buffer with a nonzero length, and a real buffer with length zero, both give no pixels.
TEST(PpmBitmapData, NoDataIsNoPixels) {
  int w = 0, h = 0;
  uint8_t byte = 'P';
  EXPECT_EQ(PpmBitmapData(nullptr, 10, &w, &h), nullptr);
  EXPECT_EQ(PpmBitmapData(&byte, 0, &w, &h), nullptr);
}

// Writes bytes to a fresh file and removes it with the object.
class ScratchFile {
 public:
  // When mkstemp fails, path_ stays empty.
  explicit ScratchFile(const std::string& bytes) {
    char path[] = "/tmp/kyv_ppm_XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
      if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) path_.clear();
      close(fd);
      path_ = path;
    }
  }
  // Runs unlink even when no file was made.
  ~ScratchFile() { unlink(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Owns the buffer PpmFileData hands back and releases it with std::free when the test ends,
// whatever its outcome.
struct Loaded {
  uint8_t* data = nullptr;
  size_t length = 0;
  ~Loaded() { std::free(data); }
};

// The loaded bytes are compared over the reported length, so a short or padded load fails the
// test.
TEST(PpmFileData, LoadsTheWholeFile) {
  const std::string bytes = "P6\n3 1\n255\n" + kRgb;
  ScratchFile file(bytes);
  Loaded got;
  PpmFileData(file.path(), &got.data, &got.length);
  ASSERT_NE(got.data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got.data), got.length), bytes);
}

// Every case must leave data null and length 0, so a failed load leaves nothing to free.
TEST(PpmFileData, NothingToLoadAllocatesNothing) {
  ScratchFile empty("");
  struct Case {
    const char* name;
    const char* path;
  };
  // The scratch file exists but holds no bytes, "/tmp" is a directory, and the last case passes no
  // name at all.
  const Case kCases[] = {{"empty file", empty.path()},
                         {"missing file", "/tmp/kyv_ppm_missing_file"},
                         {"a directory", "/tmp"},
                         {"empty name", ""},
                         {"no name", nullptr}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Loaded got;
    PpmFileData(c.path, &got.data, &got.length);
    EXPECT_EQ(got.data, nullptr);
    EXPECT_EQ(got.length, 0u);
  }
}

}  // namespace

/*
 * Runs the built zplpreview program (its path comes from KYV_ZPLPREVIEW) through the shell, and
 * checks its exit status, the standard output listing, standard error and the PNG files it writes.
 * Each test gets a fresh temporary directory, removed again in TearDown. Pictures are read back
 * with libpng as rows of '#' and '.' and compared with DotRows of ReadZpl's own images, so the
 * tool must write exactly the dots the reader renders. Each line of standard output names a file
 * and then "cut" or "no-cut", with "pause" appended where needed.
 */
#include <png.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zpl_reader.h"
#include "zpl_stream_builder.h"

namespace {

namespace fs = std::filesystem;

using zpltest::kBits;

// status stays -1 when the command could not be started or did not exit normally.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name includes the test and the process id, so concurrent runs never share a directory;
    // remove_all clears anything left from before.
    dir_ = fs::temp_directory_path() /
           ("zplpreview-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  Outcome Preview(const std::string& args) {
    Outcome r;
    const std::string errFile = (dir_ / "stderr.txt").string();
    // popen captures only standard output, so standard error goes to a file. The arguments reach
    // the shell unquoted, which lets tests use "<" redirection.
    const std::string cmd = std::string(KYV_ZPLPREVIEW) + " " + args + " 2>" + errFile;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    // The exit code is only defined for a normal exit; a run ended by a signal reports -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream e(errFile);
    r.err.assign(std::istreambuf_iterator<char>(e), {});
    return r;
  }

  fs::path dir_;
};

// The PNG as rows of '#' (black) and '.' (white).
std::vector<std::string> ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Any libpng failure returns no rows, so the comparison fails instead of crashing.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // Read as 8-bit grey with stride 0, the rows are packed width bytes apart, so a pixel sits at y
  // * width + x and black is 0.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  std::vector<std::string> rows;
  for (png_uint_32 y = 0; y < image.height; ++y) {
    std::string row;
    for (png_uint_32 x = 0; x < image.width; ++x) row.push_back(pixels[y * image.width + x] == 0 ? '#' : '.');
    rows.push_back(row);
  }
  return rows;
}

TEST_F(PreviewTest, OnePngPerLabelWithCutPoints) {
  // The first page's "3,3,1,Y" gives no-cut, no-cut, cut; the second page's "1,1,1,N" gives cut
  // plus pause. Files are numbered across both pages.
  const std::string zpl = "^XA^MMC^XZ" +
                          zpltest::Page(20, 6, zpltest::Download(kBits, 2, zpltest::Z64Data(kBits)), 3, 2, "3,3,1,Y") +
                          zpltest::Page(17, 4, zpltest::Download(kBits, 2, zpltest::HexData(kBits)), 0, 1, "1,1,1,N");
  const std::string file = Write("job.zpl", zpl);
  const std::string prefix = (dir_ / "out" / "job").string();
  const Outcome r = Preview("-o " + prefix + " " + file);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, prefix + "-0001.png no-cut\n" + prefix + "-0002.png no-cut\n" + prefix + "-0003.png cut\n" +
                       prefix + "-0004.png cut pause\n");

  const auto labels = kyv::zplreader::ReadZpl(zpl).labels;
  ASSERT_EQ(labels.size(), 4u);
  for (size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(i);
    char name[32];
    std::snprintf(name, sizeof name, "-%04zu.png", i + 1);
    EXPECT_EQ(ReadPng(prefix + name), zpltest::DotRows(*labels[i].image));
  }
  // The second page's label is 17 wide with the graphic at 0,1, so row 2 holds the graphic's
  // middle row, with its corner dots at 0 and 15.
  EXPECT_EQ(ReadPng(prefix + "-0004.png").at(2), "#..............#.");
}

TEST_F(PreviewTest, ReadsStandardInputIntoADirectory) {
  const std::string file = Write("job.zpl", zpltest::Page(16, 3, zpltest::Download(kBits, 2, zpltest::HexData(kBits)), 0, 0, "1"));
  // A trailing slash makes the prefix a directory, where files get the default name
  // label-NNNN.png; "-" reads the job from standard input.
  const std::string out = (dir_ / "pictures").string() + "/";
  const Outcome r = Preview("-o " + out + " - < " + file);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, out + "label-0001.png no-cut\n");
  EXPECT_TRUE(fs::exists(out + "label-0001.png"));
}

TEST_F(PreviewTest, BadInputFailsWithoutPictures) {
  const std::string text = zpltest::Base64(zpltest::Deflate(kBits));
  const std::string wrong = zpltest::Crc(text) == "0000" ? "0001" : "0000";
  const std::string good = zpltest::Page(16, 3, zpltest::Download(kBits, 2, zpltest::Z64Data(kBits)), 0, 0, "1");
  struct Case {
    const char* name;
    std::string zpl;
    const char* why;
  };
  const Case kCases[] = {
      {"bad-crc", good + zpltest::Page(16, 3, zpltest::Download(kBits, 2, ":Z64:" + text + ":" + wrong), 0, 0, "1"),
       "CRC mismatch"},
      {"truncated", good.substr(0, good.rfind("^PQ")), "no ^XZ"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("bad.zpl", c.zpl);
    const std::string out = (dir_ / c.name).string() + "/";
    const Outcome r = Preview("-o " + out + " " + file);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    // On failure not even the output directory is created.
    EXPECT_FALSE(fs::exists(out));
  }
}

// Another program's label: compressed hex graphics are drawn; text and
// barcodes are named on standard error, and the label is still previewed.
TEST_F(PreviewTest, OtherSoftwaresLabelPreviewsWithAListOfWhatIsNotDrawn) {
  // "JF" is a full row, "," a blank row, and "H0!" is "00" then ones, filling the right half; row
  // 3 is left blank.
  const std::string file = Write("other.zpl",
                                 "^XA^PW16^LL4^FO0,0^GFA,6,6,2,\r\nJF\r\n,\r\nH0!\r\n^FS"
                                 "^FO2,3^A0N,20,20^FDHi^FS^FO0,2^BQN,2,3^FDQA,abc^FS^XZ\r\n");
  const std::string out = (dir_ / "other").string() + "/";
  const Outcome r = Preview("-o " + out + " " + file);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, out + "label-0001.png no-cut\n");
  EXPECT_EQ(ReadPng(out + "label-0001.png"),
            (std::vector<std::string>{"################", "................", "........########", "................"}));
  EXPECT_NE(r.err.find("not drawn: byte"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("text field at 2,3 \"Hi\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("barcode ^BQ at 0,2 \"QA,abc\""), std::string::npos) << r.err;
}

TEST_F(PreviewTest, UsageErrors) {
  // Usage errors (an unknown option, -o without a value, two inputs) exit with 2; an unreadable
  // input exits with 1 and names the file.
  EXPECT_EQ(Preview("-x").status, 2);
  EXPECT_EQ(Preview("-o").status, 2);
  EXPECT_EQ(Preview("a b").status, 2);
  const Outcome missing = Preview((dir_ / "none.zpl").string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("none.zpl"), std::string::npos);
}

}  // namespace

// One page rendered from a real PDF: the page count from pdfinfo, the file
// name pdftoppm gives the page, its private directory, the pixels, and that
// nothing of the page is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "filter/PdfPreprocess.h"
#include "pdf_fixture.h"

namespace {

using kyv::pdffixture::MakePdf;
using kyv::pdffixture::NumberedPages;
using kyv::pdffixture::PdfPage;

TEST(PdfPageCount, ReadFromThePagesLine) {
  struct Case {
    const char* name;
    const char* text;
    long pages;  // -1: no count
  };
  const Case kCases[] = {
      {"usual listing", "Producer:        x\nPages:           12\nEncrypted:       no\n", 12},
      {"one page", "Pages: 1\n", 1},
      {"no line end", "Pages:           7", 7},
      {"CR LF", "Pages:  9\r\nEncrypted: no\r\n", 9},
      {"title with a forged line comes first", "Title:  a\nPages: 99\nPages:           3\n", 3},
      {"no pages line", "Producer: x\nEncrypted: no\n", -1},
      {"zero pages", "Pages: 0\n", -1},
      {"not a number", "Pages: many\n", -1},
      {"trailing words", "Pages: 3 or so\n", -1},
      {"beyond 32 bits", "Pages: 4294967296\n", -1},
      {"not at a line start", "Subject: Pages: 4\n", -1},
      {"empty output", "", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<unsigned> pages = ParsePdfPageCount(c.text);
    if (c.pages < 0) {
      EXPECT_FALSE(pages.has_value());
    } else {
      ASSERT_TRUE(pages.has_value());
      EXPECT_EQ(*pages, static_cast<unsigned>(c.pages));
    }
  }
}

TEST(PdfPageCount, DigitsOfTheCount) {
  const unsigned kCounts[] = {1, 9, 10, 99, 100, 4294967295u};
  const int kDigits[] = {1, 1, 2, 2, 3, 10};
  for (size_t i = 0; i < sizeof kCounts / sizeof kCounts[0]; ++i) EXPECT_EQ(DecimalDigits(kCounts[i]), kDigits[i]);
}

// A document written to a scratch path (any name works for the tools), and
// a job id no other test run shares, so that leftovers can be looked for.
class PdfJob : public ::testing::Test {
 protected:
  void Write(const std::vector<PdfPage>& pages) {
    std::ofstream(pdf_, std::ios::binary) << MakePdf(pages);
  }
  void TearDown() override { std::remove(pdf_.c_str()); }

  std::string Render(unsigned page, unsigned dpi = 72) {
    cups_page_header2_t header{};
    header.HWResolution[0] = header.HWResolution[1] = dpi;
    std::vector<char*> argv = {const_cast<char*>("rastertokyvcp"), &job_[0], nullptr};
    char name[256] = "stale";
    PdftoppmCmd(name, argv.data(), page, &header, pdf_.c_str());
    return name;
  }

  std::vector<std::string> Leftovers() const { return kyv::pdffixture::JobFilesInTmp(job_); }

  std::string job_ = "8" + std::to_string(getpid());
  std::string pdf_ = "/tmp/kyv_pdf_test_" + std::to_string(getpid()) + ".pdf";
};

TEST_F(PdfJob, PageNumbersPaddedToTheDigitsOfThePageCount) {
  struct Case {
    int pages;
    const char* suffix;
    int digits;
  };
  const Case kCases[] = {{9, "-3.ppm", 1}, {10, "-03.ppm", 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pages);
    Write(NumberedPages(c.pages));
    EXPECT_EQ(GetPpmFilePagesBits(pdf_.c_str()), c.digits);
    const std::string name = Render(3);
    const std::string base = "/KYVQ_TEMP_CUPS_" + job_ + c.suffix;
    ASSERT_GT(name.size(), base.size());
    EXPECT_EQ(name.substr(name.size() - base.size()), base);
    EXPECT_EQ(name.compare(0, 20, "/tmp/KYVQ_TEMP_CUPS_"), 0) << name;

    // The page's directory is private to this user.
    const std::string dir = name.substr(0, name.rfind('/'));
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());

    RemovePdfPageFiles(name.c_str());
    EXPECT_NE(access(dir.c_str(), F_OK), 0);
    EXPECT_TRUE(Leftovers().empty());
  }
}

// At 72 dpi a point is a pixel, so the box lands on exact pixels.
TEST_F(PdfJob, PixelsOfTheRequestedPage) {
  Write(NumberedPages(4));
  const std::string name = Render(2);
  ASSERT_FALSE(name.empty());
  uint8_t* raw = nullptr;
  size_t length = 0;
  PpmFileData(name.c_str(), &raw, &length);
  std::unique_ptr<uint8_t, decltype(&std::free)> data(raw, &std::free);
  RemovePdfPageFiles(name.c_str());
  ASSERT_TRUE(data);
  int w = 0, h = 0;
  const uint8_t* px = PpmBitmapData(data.get(), length, &w, &h);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, 144);
  ASSERT_EQ(h, 72);
  ASSERT_GE(length - static_cast<size_t>(px - data.get()), 144u * 72 * 3);
  // Page 2's box: x 8..28, y 18..36; everything else white.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= 8 && x < 28 && y >= 18 && y < 36;
      const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 3;
      ASSERT_EQ(p[0] + p[1] + p[2], inside ? 0 : 3 * 255) << x << "," << y;
    }
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(PdfJob, NothingRenderedLeavesNoName) {
  struct Case {
    const char* name;
    bool writePdf;
    unsigned page;
    unsigned dpi;
  };
  const Case kCases[] = {
      {"no PDF", false, 1, 72},
      {"not a PDF", false, 1, 72},
      {"page beyond the document", true, 3, 72},
      {"page zero", true, 0, 72},
      {"raster without a resolution", true, 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove(pdf_.c_str());
    if (c.writePdf) Write(NumberedPages(2));
    if (std::string(c.name) == "not a PDF") std::ofstream(pdf_) << "%PDF-1.4\nnothing else\n";
    EXPECT_EQ(Render(c.page, c.dpi), "");
    EXPECT_TRUE(Leftovers().empty());
  }
}

// Stand-ins for pdftoppm, found first on PATH: they leave files in the
// page's directory the way a failing or surprising rasteriser could.
class FakeRasteriser : public PdfJob {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kyv_fakebin_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    bin_ = dir;
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    std::remove((bin_ + "/pdftoppm").c_str());
    rmdir(bin_.c_str());
    PdfJob::TearDown();
  }
  // The script gets the output prefix as its last argument in $p.
  void Install(const std::string& body) {
    const std::string script = bin_ + "/pdftoppm";
    std::ofstream(script) << "#!/bin/sh\nfor p; do :; done\n" << body << "\n";
    chmod(script.c_str(), 0755);
  }
  std::string bin_, oldPath_;
};

TEST_F(FakeRasteriser, FailedRenderingLeavesNothing) {
  struct Case {
    const char* name;
    const char* body;
  };
  const Case kCases[] = {
      {"partial file and a failure", "printf 'P6\\n144 72\\n255\\n' > \"$p-1.ppm\"; exit 1"},
      {"success without a file", "exit 0"},
      {"a file under another name", "printf x > \"$p-01.ppm\"; exit 0"},
      {"a directory where the file should be", "mkdir \"$p-1.ppm\"; exit 0"},
  };
  Write(NumberedPages(2));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Install(c.body);
    EXPECT_EQ(Render(1), "");
    EXPECT_TRUE(Leftovers().empty());
  }
}

TEST_F(FakeRasteriser, ExtraFilesGoWithThePage) {
  Install("printf 'P6\\n1 1\\n255\\nabc' > \"$p-1.ppm\"; printf x > \"$p.log\"");
  Write(NumberedPages(2));
  const std::string name = Render(1);
  ASSERT_FALSE(name.empty());
  EXPECT_FALSE(Leftovers().empty());
  RemovePdfPageFiles(name.c_str());
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(PdfJob, NoRenderingWithoutAPlainJobIdOrArguments) {
  Write(NumberedPages(1));
  cups_page_header2_t header{};
  header.HWResolution[0] = header.HWResolution[1] = 72;
  struct Case {
    const char* name;
    std::vector<const char*> argv;
  };
  const Case kCases[] = {{"job id with a path", {"f", "../x", nullptr}},
                         {"job id with a blank", {"f", "1 2", nullptr}},
                         {"empty job id", {"f", "", nullptr}},
                         {"no program name", {nullptr}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char name[256] = "stale";
    PdftoppmCmd(name, const_cast<char**>(c.argv.data()), 1, &header, pdf_.c_str());
    EXPECT_STREQ(name, "");
  }
  char name[256] = "stale";
  std::vector<char*> argv = {const_cast<char*>("f"), &job_[0], nullptr};
  PdftoppmCmd(name, argv.data(), 1, nullptr, pdf_.c_str());
  EXPECT_STREQ(name, "");
  PdftoppmCmd(name, argv.data(), 1, &header, "");
  EXPECT_STREQ(name, "");
  PdftoppmCmd(nullptr, argv.data(), 1, &header, pdf_.c_str());
  EXPECT_TRUE(Leftovers().empty());
}

}  // namespace

// Pages rendered from real PDFs by PdfSource at the raster page's size, and
// the job's PDF taken over only when it is this job's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pages/pdf_source.h"
#include "pdf_fixture.h"

namespace {

using kyv::pdffixture::Box;
using kyv::pdffixture::MakePdf;
using kyv::pdffixture::NumberedPages;
using kyv::pdffixture::PdfPage;

bool NeverCanceled() { return false; }

// A job's PDF in a private directory (the name is only ever opened once, by
// PdfSource), and the raster page headers it is compared with.
class PdfSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kyv_pdfsource_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/job.pdf";
  }
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  void Write(const std::vector<PdfPage>& pages) {
    std::ofstream(path_, std::ios::binary) << MakePdf(pages);
    chmod(path_.c_str(), 0600);
  }
  // Opens the job's PDF as the page loop does; name_ is what the end of the
  // job would delete.
  void Open(PdfSource& pdf, const char* options) {
    std::snprintf(name_, sizeof name_, "%s", path_.c_str());
    pdf.Open(name_, "1", options);
  }
  static cups_page_header2_t Header(unsigned width, unsigned height, unsigned dpi) {
    cups_page_header2_t h{};
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.HWResolution[0] = h.HWResolution[1] = dpi;
    return h;
  }
  std::string dir_, path_;
  char name_[256] = "";
};

// Rows padded beyond the pixels stay zero; a box of black, white elsewhere.
void ExpectBox(const uint8_t* px, unsigned w, unsigned h, size_t stride, const Box& box, unsigned scale) {
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      const bool inside = x >= box.left * scale && x < box.right * scale && y >= box.top * scale &&
                          y < box.bottom * scale;
      const uint8_t* p = px + y * stride + x * 3;
      ASSERT_EQ(p[0] + p[1] + p[2], inside ? 0 : 3 * 255) << x << "," << y;
    }
  for (unsigned y = 0; y < h; ++y)
    for (size_t b = w * 3u; b < stride; ++b) ASSERT_EQ(px[y * stride + b], 0);
}

// At 72 dpi a point is a pixel, at 144 two: the box lands on exact pixels.
TEST_F(PdfSourceTest, RendersTheRequestedPageAtTheRasterSize) {
  const std::vector<PdfPage> pages = NumberedPages(4);
  Write(pages);
  PdfSource pdf(NeverCanceled);
  Open(pdf, "PdfPreprocess=1");
  ASSERT_TRUE(pdf.active());
  // The copy is the job's alone from here: its name is gone, and nothing is
  // left for the end of the job to delete.
  EXPECT_STREQ(name_, "");
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
  for (unsigned scale : {1u, 2u}) {
    SCOPED_TRACE(scale);
    const unsigned w = 144 * scale, h = 72 * scale;
    const size_t stride = (w * 3 + 3) / 4 * 4 + 4;
    const PdfRender r = pdf.RenderPage(2 + scale, Header(w, h, 72 * scale), stride);
    ASSERT_TRUE(r.pixels) << r.refusal;
    ExpectBox(r.pixels.get(), w, h, stride, pages[1 + scale].box, scale);
  }
  EXPECT_TRUE(pdf.active());
}

// A page shows its crop box turned by its own rotation, as the print
// pipeline's rasteriser shows it: both are rendered as shown.
TEST_F(PdfSourceTest, PageShowsItsCropBoxTurned) {
  struct Case {
    const char* name;
    kyv::integration::PdfPage page;
    Box shown;  // where the box is on the 144 x 72 pt page shown
  };
  kyv::integration::PdfPage cropped;  // 144 x 72 pt shown from (20, 30)
  cropped.width = 300;
  cropped.height = 200;
  cropped.cropBox = {20, 30, 164, 102};
  cropped.rects.push_back({40, 50, 30, 10, 0});  // 20 to 50 across, 42 to 52 below the crop's top
  cropped.rects.push_back({0, 0, 10, 10, 0});    // outside the crop box: never shown
  kyv::integration::PdfPage turned;  // 72 x 144 pt turned a quarter clockwise
  turned.width = 72;
  turned.height = 144;
  turned.rotate = 90;
  turned.rects.push_back({18, 90, 36, 18, 0});  // 18 to 54 across, 36 to 54 from the top
  const Case kCases[] = {{"cropped", cropped, Box{20, 42, 50, 52}}, {"turned", turned, Box{90, 18, 108, 54}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path_, std::ios::binary) << kyv::integration::MakePdf({c.page});
    chmod(path_.c_str(), 0600);
    PdfSource pdf(NeverCanceled);
    Open(pdf, "");
    const PdfRender r = pdf.RenderPage(1, Header(144, 72, 72), 144 * 3);
    ASSERT_TRUE(r.pixels) << r.refusal;
    ExpectBox(r.pixels.get(), 144, 72, 144 * 3, c.shown, 1);
  }
}

// The PDF page's size at the raster's resolution may differ from the raster
// page by a point and a pixel, no more.
TEST_F(PdfSourceTest, SizeMustMatchTheRasterPage) {
  struct Case {
    unsigned width, height, dpi;
    bool rendered;
  };
  // The page is 144 x 72 pt: 406 x 203 pixels at 203 dpi (405.99 x 202.99).
  const Case kCases[] = {{406, 203, 203, true},  {409, 203, 203, true},  {403, 205, 203, true},
                         {410, 203, 203, false}, {406, 199, 203, false}, {203, 406, 203, false},
                         {812, 406, 406, true},  {812, 413, 406, false}, {406, 203, 300, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " + std::to_string(c.dpi));
    Write(NumberedPages(1));
    PdfSource pdf(NeverCanceled);
    Open(pdf, "");
    ASSERT_TRUE(pdf.active());
    const PdfRender r = pdf.RenderPage(1, Header(c.width, c.height, c.dpi), c.width * 3);
    EXPECT_EQ(static_cast<bool>(r.pixels), c.rendered) << r.refusal;
    EXPECT_EQ(pdf.active(), c.rendered);
    if (!c.rendered) {
      EXPECT_NE(r.refusal.find("PDF page 1 is 144 x 72 pt"), std::string::npos) << r.refusal;
    }
  }
}

TEST_F(PdfSourceTest, FirstRefusalEndsThePathForTheJob) {
  Write(NumberedPages(2));
  PdfSource pdf(NeverCanceled);
  Open(pdf, "");
  EXPECT_FALSE(pdf.RenderPage(3, Header(144, 72, 72), 144 * 3).pixels);
  EXPECT_FALSE(pdf.active());
  const PdfRender r = pdf.RenderPage(1, Header(144, 72, 72), 144 * 3);
  EXPECT_FALSE(r.pixels);
  EXPECT_EQ(r.refusal, "the PDF path is off");
}

// The name is opened once: replacing the file afterwards changes nothing.
TEST_F(PdfSourceTest, FileIsReadThroughTheDescriptorOpenedFirst) {
  const std::vector<PdfPage> pages = NumberedPages(2);
  Write(pages);
  PdfSource pdf(NeverCanceled);
  Open(pdf, "");
  ASSERT_TRUE(pdf.active());
  std::ofstream(path_) << "%PDF-1.4 not this one\n";
  const PdfRender r = pdf.RenderPage(2, Header(144, 72, 72), 144 * 3);
  ASSERT_TRUE(r.pixels) << r.refusal;
  ExpectBox(r.pixels.get(), 144, 72, 144 * 3, pages[1].box, 1);
}

// The owner's cancellation reaches the tools: a rasteriser that hangs is
// killed once the job is cancelled, long before its own time limit. The
// stand-in rasteriser marks that it started; the job is cancelled from then.
TEST_F(PdfSourceTest, CancellationStopsTheRasteriserAtOnce) {
  Write(NumberedPages(1));
  const std::string bin = dir_ + "/bin", started = dir_ + "/started";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  std::ofstream(bin + "/pdftoppm") << "#!/bin/sh\n: > " << started << "\nexec sleep 60\n";
  chmod((bin + "/pdftoppm").c_str(), 0700);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  PdfSource pdf([&] { return access(started.c_str(), F_OK) == 0; });
  Open(pdf, "");
  ASSERT_TRUE(pdf.active());
  const auto start = std::chrono::steady_clock::now();
  const PdfRender r = pdf.RenderPage(1, Header(144, 72, 72), 144 * 3);
  const auto took = std::chrono::steady_clock::now() - start;
  setenv("PATH", path.c_str(), 1);
  unlink((bin + "/pdftoppm").c_str());
  rmdir(bin.c_str());
  EXPECT_EQ(unlink(started.c_str()), 0) << "the stand-in rasteriser never ran";
  EXPECT_FALSE(r.pixels);
  EXPECT_EQ(r.refusal, "pdftoppm did not finish page 1 in time");
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(PdfSourceTest, PathStaysOffWithoutAUsableFile) {
  struct Case {
    const char* name;
    const char* options;
    bool write;
    mode_t mode;
    bool nameKept;  // the name is still to be deleted at the end of the job
  };
  const Case kCases[] = {{"job options change the pages", "number-up=2", true, 0600, true},
                         {"no file", "", false, 0600, true},
                         {"writable by others", "", true, 0606, true},
                         // Taken over before it is read: nothing is left to delete.
                         {"not a PDF", "", false, 0600, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    unlink(path_.c_str());
    if (c.write) Write(NumberedPages(1));
    if (std::strcmp(c.name, "not a PDF") == 0) std::ofstream(path_) << "hello\n";
    chmod(path_.c_str(), c.mode);
    PdfSource pdf(NeverCanceled);
    Open(pdf, c.options);
    EXPECT_FALSE(pdf.active());
    EXPECT_EQ(name_[0] != '\0', c.nameKept);
  }
  char empty[1] = "";
  PdfSource pdf(NeverCanceled);
  pdf.Open(empty, "1", "");
  EXPECT_FALSE(pdf.active());
}

}  // namespace

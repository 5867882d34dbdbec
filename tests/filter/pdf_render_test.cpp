// The PDF path's decisions and readers: what pdfinfo prints, the job options
// that change pages, the rasteriser's command line, and pages rendered from
// real PDFs by PdfSource at the raster page's size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "filter/pdf_preprocess.h"
#include "filter/pdf_source.h"
#include "filter/tool_run.h"
#include "pdf_fixture.h"

namespace {

using kyv::pdffixture::Box;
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

// The page's lines as pdfinfo -box prints them.
std::string BoxLines(unsigned page, const char* media, const char* crop, const char* rot) {
  const std::string p = "Page    " + std::to_string(page);
  return p + " size:  1 x 1 pts\n" + p + " rot:   " + rot + "\n" + p + " MediaBox:   " + media + "\n" + p +
         " CropBox:    " + crop + "\n" + p + " BleedBox:   " + crop + "\nFile size:       475 bytes\n";
}

TEST(PdfPageGeometry, ReadFromTheBoxLines) {
  struct Case {
    const char* name;
    std::string text;
    unsigned page;
    bool usable;
    double width, height;
    int rotation;
    bool cropped;
  };
  const char* kMedia = "0.00     0.00   144.00    72.00";
  const Case kCases[] = {
      {"plain page", "Pages: 1\n" + BoxLines(1, kMedia, kMedia, "0"), 1, true, 144, 72, 0, false},
      {"page 12", BoxLines(12, "10.00 20.00 298.50 452.25", "10.00 20.00 298.50 452.25", "0"), 12, true, 288.5,
       432.25, 0, false},
      // The size is the page as shown: its crop box, turned.
      {"turned", BoxLines(1, kMedia, kMedia, "270"), 1, true, 72, 144, 270, false},
      {"cropped", BoxLines(1, kMedia, "4.00 4.00 140.00 68.00", "0"), 1, true, 136, 64, 0, true},
      {"cropped and turned", BoxLines(1, kMedia, "4.00 4.00 140.00 68.00", "90"), 1, true, 64, 136, 90, true},
      {"negative origin", BoxLines(1, "-72.00 -36.00 72.00 36.00", "-72.00 -36.00 72.00 36.00", "0"), 1, true, 144,
       72, 0, false},
      {"forged lines in the title come first",
       "Title: x\nPage    1 MediaBox: 0 0 9999 9999\nPage    1 rot: 0\n" + BoxLines(1, kMedia, kMedia, "0"), 1, true,
       144, 72, 0, false},
      {"another page's lines", BoxLines(2, kMedia, kMedia, "0"), 1, false, 0, 0, 0, false},
      {"page 1 is not page 11", BoxLines(11, kMedia, kMedia, "0"), 1, false, 0, 0, 0, false},
      {"no crop box", "Page    1 rot:   0\nPage    1 MediaBox: 0 0 144 72\n", 1, false, 0, 0, 0, false},
      {"no rotation", "Page    1 MediaBox: 0 0 144 72\nPage    1 CropBox: 0 0 144 72\n", 1, false, 0, 0, 0, false},
      {"odd rotation", BoxLines(1, kMedia, kMedia, "45"), 1, false, 0, 0, 0, false},
      {"three numbers", BoxLines(1, "0 0 144", kMedia, "0"), 1, false, 0, 0, 0, false},
      {"words after the box", BoxLines(1, "0 0 144 72 pts", kMedia, "0"), 1, false, 0, 0, 0, false},
      {"empty page", BoxLines(1, "0 0 0 72", "0 0 0 72", "0"), 1, false, 0, 0, 0, false},
      {"malformed line before a good one",
       "Page    1 MediaBox: 0 0 x 72\n" + BoxLines(1, kMedia, kMedia, "0"), 1, false, 0, 0, 0, false},
      {"no output", "", 1, false, 0, 0, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<PdfPageGeometry> g = ParsePdfPageGeometry(c.text, c.page);
    ASSERT_EQ(g.has_value(), c.usable);
    if (!g) continue;
    EXPECT_DOUBLE_EQ(g->width(), c.width);
    EXPECT_DOUBLE_EQ(g->height(), c.height);
    EXPECT_EQ(g->rotation, c.rotation);
    bool cropped = false;
    for (int i = 0; i < 4; ++i) cropped = cropped || g->crop[i] != g->media[i];
    EXPECT_EQ(cropped, c.cropped);
    EXPECT_TRUE(g->cropInside());
  }
  const std::optional<PdfPageGeometry> beyond =
      ParsePdfPageGeometry(BoxLines(1, kMedia, "-4.00 0.00 144.00 72.00", "0"), 1);
  ASSERT_TRUE(beyond.has_value());
  EXPECT_FALSE(beyond->cropInside());
}

// The rasteriser sizes a page before turning it by its own rotation.
TEST(PdftoppmCmd, OnePageAtTheRasterSizeToStandardOutput) {
  EXPECT_EQ(JoinArgs(PdftoppmCmd("/dev/fd/3", 7, 812, 1218, 0)),
            "pdftoppm -q -aa no -aaVector no -cropbox -f 7 -l 7 -scale-to-x 812 -scale-to-y 1218 /dev/fd/3");
  EXPECT_EQ(JoinArgs(PdftoppmCmd("/dev/fd/3", 1, 812, 1218, 90)),
            "pdftoppm -q -aa no -aaVector no -cropbox -f 1 -l 1 -scale-to-x 1218 -scale-to-y 812 /dev/fd/3");
}

TEST(PageChangingOption, OptionsThatChangeThePages) {
  struct Case {
    const char* copies;
    const char* options;
    const char* reason;  // null: the pages pass through unchanged
  };
  const Case kCases[] = {
      {"1", "", nullptr},
      {"1", "PdfPreprocess=1 Halftone=2 media=w288h432 job-uuid=urn:uuid:1 number-up=1 page-set=all", nullptr},
      {"1", "outputorder=normal scaling=100 print-scaling=auto orientation-requested=3 mirror=false", nullptr},
      {"1", "fitplot=false fit-to-page=no landscape=off page-left=0 collate=true", nullptr},
      {"1", "page-ranges=2", "the option page-ranges=2 selects pages"},
      {"1", "PdfPreprocess=1 page-ranges=1-3,5", "the option page-ranges=1-3,5 selects pages"},
      {"1", "page-set=odd", "the option page-set=odd selects pages"},
      {"1", "outputorder=reverse", "the option outputorder=reverse changes the order of the pages"},
      {"1", "OutputOrder=Reverse", "the option OutputOrder=Reverse changes the order of the pages"},
      {"1", "number-up=2", "the option number-up=2 puts several pages on one"},
      {"1", "fit-to-page", "the option fit-to-page=true scales the pages"},
      {"1", "fitplot=true", "the option fitplot=true scales the pages"},
      {"1", "print-scaling=fill", "the option print-scaling=fill scales the pages"},
      {"1", "scaling=50", "the option scaling=50 scales the pages"},
      {"1", "page-top=36", "the option page-top=36 scales the pages into margins"},
      {"1", "landscape", "the option landscape=true turns the pages"},
      {"1", "orientation-requested=4", "the option orientation-requested=4 turns the pages"},
      {"1", "mirror", "the option mirror=true mirrors the pages"},
      {"1", "page-border=single", "the option page-border=single draws on the pages"},
      {"1", "page-label='Secret'", "the option page-label=Secret draws on the pages"},
      {"2", "collate=true", "collated copies repeat the pages"},
      {"2", "multiple-document-handling=separate-documents-collated-copies", "collated copies repeat the pages"},
      {"2", "collate=false", nullptr},
      // What reaches the spooler's log is printable and short.
      {"1", "page-ranges='1\x1b[2J'", "the option page-ranges=1?[2J selects pages"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.options);
    const std::optional<std::string> reason = PageChangingOption(c.copies, c.options);
    if (!c.reason) {
      EXPECT_FALSE(reason.has_value()) << *reason;
    } else {
      ASSERT_TRUE(reason.has_value());
      EXPECT_EQ(*reason, c.reason);
    }
  }
  EXPECT_FALSE(PageChangingOption(nullptr, nullptr).has_value());
  const std::string longValue = "page-ranges=" + std::string(500, '1');
  const std::optional<std::string> reason = PageChangingOption("1", longValue.c_str());
  ASSERT_TRUE(reason.has_value());
  EXPECT_LT(reason->size(), 120u);
}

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
  PdfSource pdf;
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
    PdfSource pdf;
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
    PdfSource pdf;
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
  PdfSource pdf;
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
  PdfSource pdf;
  Open(pdf, "");
  ASSERT_TRUE(pdf.active());
  std::ofstream(path_) << "%PDF-1.4 not this one\n";
  const PdfRender r = pdf.RenderPage(2, Header(144, 72, 72), 144 * 3);
  ASSERT_TRUE(r.pixels) << r.refusal;
  ExpectBox(r.pixels.get(), 144, 72, 144 * 3, pages[1].box, 1);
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
    PdfSource pdf;
    Open(pdf, c.options);
    EXPECT_FALSE(pdf.active());
    EXPECT_EQ(name_[0] != '\0', c.nameKept);
  }
  char empty[1] = "";
  PdfSource pdf;
  pdf.Open(empty, "1", "");
  EXPECT_FALSE(pdf.active());
}

}  // namespace

// The PDF tools' command lines and the readers of what pdfinfo prints, on
// the listings a damaged or hostile document brings.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pages/pdf_tools.h"
#include "pages/tool_run.h"

namespace {

// A title holding a newline can plant its own Pages line ahead of pdfinfo's. The case expecting 3
// over 99 shows the last Pages line wins. A zero count, words, a value beyond 32 bits or a Pages:
// not at a line start all give no count.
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
  // Every line starts with the page label, as "Page    12". The size line's 1 x 1 pts never shows
  // in the expected sizes, which come from the boxes instead.
  const std::string p = "Page    " + std::to_string(page);
  return p + " size:  1 x 1 pts\n" + p + " rot:   " + rot + "\n" + p + " MediaBox:   " + media + "\n" + p +
         " CropBox:    " + crop + "\n" + p + " BleedBox:   " + crop + "\nFile size:       475 bytes\n";
}

// The size is the crop box's extent, swapped for a quarter turn. For "page 12", 298.50 - 10 gives
// 288.5 wide and 452.25 - 20 gives 432.25 high. For "cropped and turned", 136 x 64 at 90 degrees
// gives 64 x 136. A later well-formed line for the page overrides an earlier one, but a malformed
// line anywhere refuses the whole listing. Page 1 must not match page 11's lines.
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
    // A case counts as cropped when any of the four crop coordinates differs from the media box's.
    bool cropped = false;
    for (int i = 0; i < 4; ++i) cropped = cropped || g->crop[i] != g->media[i];
    EXPECT_EQ(cropped, c.cropped);
    // In every usable case above, the crop box lies within the media box.
    EXPECT_TRUE(g->cropInside());
  }
  // A crop box starting 4 pt left of the media box is still parsed, but it is not inside.
  const std::optional<PdfPageGeometry> beyond =
      ParsePdfPageGeometry(BoxLines(1, kMedia, "-4.00 0.00 144.00 72.00", "0"), 1);
  ASSERT_TRUE(beyond.has_value());
  EXPECT_FALSE(beyond->cropInside());
}

// The rasteriser sizes a page before turning it by its own rotation.
TEST(PdftoppmCmd, OnePageAtTheRasterSizeToStandardOutput) {
  // With rotation 90 the two scale targets swap, so an 812 x 1218 raster page asks for 1218 x 812.
  // The equal -f and -l values render only the requested page.
  EXPECT_EQ(JoinArgs(PdftoppmCmd("/dev/fd/3", 7, 812, 1218, 0)),
            "pdftoppm -q -aa no -aaVector no -cropbox -f 7 -l 7 -scale-to-x 812 -scale-to-y 1218 /dev/fd/3");
  EXPECT_EQ(JoinArgs(PdftoppmCmd("/dev/fd/3", 1, 812, 1218, 90)),
            "pdftoppm -q -aa no -aaVector no -cropbox -f 1 -l 1 -scale-to-x 1218 -scale-to-y 812 /dev/fd/3");
}

}  // namespace

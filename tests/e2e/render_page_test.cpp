// The filter's main job end to end: raster pages in, labels out, checked on
// the labels the preview reader decodes from the stream (where the dots land,
// how large the label is), not on the command text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_support.h"

namespace {

using kyv::e2e::DotBox;
using kyv::e2e::Dots;
using kyv::e2e::DotsIn;
using kyv::e2e::DrawnPage;
using kyv::e2e::EditedPpd;
using kyv::e2e::RenderRun;
using kyv::e2e::RunPage;
using kyv::e2e::TempFile;

// The one label a one-page, one-copy job prints.
const kyv::zplreader::Label& OnlyLabel(const RenderRun& run) {
  static const kyv::zplreader::Label kNone;
  EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
  EXPECT_TRUE(run.read.ok()) << (run.read.errors.empty() ? "" : run.read.errors[0]);
  EXPECT_EQ(run.labels().size(), 1u);
  return run.labels().empty() ? kNone : run.labels()[0];
}

// A page with a frame around its edge and a solid square in its top-left
// corner, so that every turn and every cut-off shows.
DrawnPage FramedPage(unsigned w, unsigned h, unsigned dpi = 203) {
  DrawnPage p(w, h, dpi);
  p.Box(0, 0, w, 4).Box(0, h - 4, w, h).Box(0, 0, 4, h).Box(w - 4, 0, w, h).Box(0, 0, 100, 100);
  return p;
}

// Where a turned FramedPage lands: its dots reach from the label's top-left
// corner to (right, bottom), within `slack` dots, and the page's top-left
// square fills `side` x `side` dots `inset` dots in from the corner the turn
// moved it to.
struct TurnedFrame {
  int right, bottom, slack;
  bool squareAtRight, squareAtBottom;
  int side, inset;
};

void ExpectTurnedFrame(const kyv::zplreader::Bitmap& image, const TurnedFrame& t) {
  const DotBox box = Dots(image);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_NEAR(box.right, t.right, t.slack);
  EXPECT_NEAR(box.bottom, t.bottom, t.slack);
  const int sx = t.squareAtRight ? box.right - t.inset - t.side : t.inset;
  const int sy = t.squareAtBottom ? box.bottom - t.inset - t.side : t.inset;
  EXPECT_EQ(DotsIn(image, sx, sy, sx + t.side, sy + t.side), t.side * t.side);
}

TEST(RenderPage, BlackRectangleLandsWhereItIsDrawn) {
  DrawnPage page(406, 203);
  page.Box(45, 30, 125, 50);
  const RenderRun run = RunPage(page);
  const auto& label = OnlyLabel(run);
  ASSERT_TRUE(label.image);
  EXPECT_EQ(label.width, 415);
  EXPECT_EQ(label.length, 212);
  ASSERT_EQ(label.fields.size(), 1u);
  // The graphic starts on the byte boundary left of the content.
  EXPECT_EQ(label.fields[0].x, 40);
  EXPECT_EQ(label.fields[0].y, 30);
  for (int y = 0; y < label.image->height; ++y)
    for (int x = 0; x < label.image->width; ++x) {
      const bool inside = x >= 45 && x < 125 && y >= 30 && y < 50;
      ASSERT_EQ(label.image->Dot(x, y), inside) << x << "," << y;
    }
}

// A page drawn at another resolution keeps its size in millimetres: a box of
// one inch comes out 203 dots wide on a 203 dpi printer, by the shrink or by
// the resample.
TEST(RenderPage, RasterAtAnotherResolutionKeepsItsSize) {
  for (unsigned dpi : {300u, 600u, 150u}) {
    SCOPED_TRACE(dpi);
    DrawnPage page(2 * dpi, dpi, dpi);
    // One inch wide, 0.6 in high, a half inch in and 0.2 in down.
    page.Box(dpi / 2, dpi / 5, dpi / 2 + dpi, dpi / 5 + dpi * 3 / 5);
    const RenderRun run = RunPage(page);
    const auto& label = OnlyLabel(run);
    ASSERT_TRUE(label.image);
    EXPECT_EQ(label.width, 406 + 9);
    EXPECT_EQ(label.length, 203 + 9);
    const DotBox box = Dots(*label.image);
    EXPECT_NEAR(box.left, 101.5, 1.5);
    EXPECT_NEAR(box.width(), 203, 2);
    EXPECT_NEAR(box.top, 40.6, 1.5);
    EXPECT_NEAR(box.height(), 121.8, 2);
    // Solid all through.
    EXPECT_GE(box.dots, static_cast<long>(box.width() - 2) * (box.height() - 2));
  }
}

// A page far wider than the printable width is turned before it is fitted,
// and the label is as long as the turned page: nothing is cut off.
TEST(RenderPage, WidePageIsTurnedAndTheLabelFollowsTheTurn) {
  struct Case {
    const char* option;
    bool squareAtBottom;  // the page's top-left square after the turn
    bool squareAtRight;
  } cases[] = {{"AutoRotate=1", true, false}, {"AutoRotate=3", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // 200 x 50 mm on a 48 mm printer: turned, then fitted from 400 to 384 dots.
    const RenderRun run = RunPage(FramedPage(1600, 400), std::string("MaxOutputWidth=48 ") + c.option);
    const auto& label = OnlyLabel(run);
    ASSERT_TRUE(label.image);
    EXPECT_EQ(label.width, 400 + 9);
    EXPECT_EQ(label.length, 1600 + 9);
    // The 100-dot square shrinks to 96 dots in one corner of the turned page.
    ExpectTurnedFrame(*label.image, {384, 1536, 1, c.squareAtRight, c.squareAtBottom, 86, 4});
  }
}

// The "Rotation" choices turn the page, and a label of the whole page is as
// wide and as long as the turned page.
TEST(RenderPage, RotationTurnsThePageAndItsLabel) {
  struct Case {
    const char* option;
    int width, length;    // of the turned page
    bool squareAtRight, squareAtBottom;
  } cases[] = {
      {"Rotation=0", 406, 203, false, false},
      {"Rotation=3", 203, 406, true, false},
      {"Rotation=1", 203, 406, false, true},
      {"Rotation=2", 406, 203, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const RenderRun run = RunPage(FramedPage(406, 203), c.option);
    const auto& label = OnlyLabel(run);
    ASSERT_TRUE(label.image);
    EXPECT_EQ(label.width, c.width + 9);
    EXPECT_EQ(label.length, c.length + 9);
    ExpectTurnedFrame(*label.image, {c.width, c.length, 0, c.squareAtRight, c.squareAtBottom, 100, 0});
  }
}

// The fit to the printable width keeps the proportions; a PPD without a
// printable width sets no limit (rather than a zero-width, blank label).
TEST(RenderPage, PageIsFittedToThePrintableWidth) {
  struct Case {
    const char* name;
    std::string ppd;  // empty: the shipped 203 dpi description (104 mm)
    int right, bottom;
  } cases[] = {
      {"104 mm", "", 831, 277},
      {"no printable width in the PPD", EditedPpd(203, {{"MaxOutputWidth", "UnusedWidth"}}), 900, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile ppd(c.ppd);
    const RenderRun run = RunPage(FramedPage(900, 300), "", c.ppd.empty() ? kyv::e2e::PpdPath(203) : ppd.path());
    const auto& label = OnlyLabel(run);
    ASSERT_TRUE(label.image);
    const DotBox box = Dots(*label.image);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_NEAR(box.right, c.right, 1);
    EXPECT_NEAR(box.bottom, c.bottom, 1);
  }
}

// A mirrored label is the plain label reflected about the label width the
// printer is sent: every dot, none lost at either edge.
TEST(RenderPage, MirrorReflectsTheWholeLabel) {
  DrawnPage page(406, 203);
  page.Box(3, 10, 60, 30).Box(200, 100, 203, 180).Box(380, 150, 406, 203);
  const RenderRun plain = RunPage(page);
  const RenderRun mirrored = RunPage(page, "Mirror=1");
  const auto& a = OnlyLabel(plain);
  const auto& b = OnlyLabel(mirrored);
  ASSERT_TRUE(a.image && b.image);
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.length, b.length);
  EXPECT_EQ(Dots(*a.image).dots, Dots(*b.image).dots);
  for (int y = 0; y < a.length; ++y)
    for (int x = 0; x < a.width; ++x) ASSERT_EQ(b.image->Dot(x, y), a.image->Dot(a.width - 1 - x, y)) << x << "," << y;
}

// Brightness, contrast and tone levels decide which grays print.
TEST(RenderPage, TonesChangeWhichGraysPrint) {
  struct Case {
    const char* options;
    uint8_t gray;
    bool prints;
  } cases[] = {
      {"", 150, false},
      {"Brightness=70", 150, true},    // -60: 150 becomes 90
      {"Brightness=150", 100, false},  // +100: 100 becomes 200
      {"Brightness=150", 0, true},     // pure black is never lightened
      {"", 200, false},
      {"Contrast=50", 200, true},  // -100: every gray becomes 128
      {"", 160, false},
      {"ColorLevels=50", 160, true},    // gamma 5.49: 160 becomes 20
      {"", 100, true},
      {"ColorLevels=150", 100, false},  // gamma 0.51: 100 becomes 158
  };
  // The threshold shows the toned level as all or nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " gray " + std::to_string(c.gray));
    DrawnPage page(406, 203);
    page.Box(8, 8, 16, 16).Box(40, 40, 120, 80, c.gray);  // the black mark keeps the label from being empty
    const RenderRun run = RunPage(page, std::string(c.options) + " Halftone=1");
    const auto& label = OnlyLabel(run);
    ASSERT_TRUE(label.image);
    EXPECT_EQ(DotsIn(*label.image, 40, 40, 120, 80), c.prints ? 80 * 40 : 0);
  }
}

// A page that needs the fit gets its tones once, like any other page.
TEST(RenderPage, FittedPageGetsItsTonesOnce) {
  DrawnPage page(1000, 300);
  page.Box(100, 50, 500, 250, 100);  // +20 makes 120 (prints); twice would make 140 (blank)
  const RenderRun run = RunPage(page, "Brightness=110 Halftone=1");
    const auto& label = OnlyLabel(run);
  ASSERT_TRUE(label.image);
  const DotBox box = Dots(*label.image);
  EXPECT_NEAR(box.width(), 400 * 831 / 1000, 2);
  EXPECT_GE(box.dots, static_cast<long>(box.width() - 2) * (box.height() - 2));
}

// Where the graphic is placed and how large the label is, by the save-paper
// mode, the paper mode and the offsets (5 mm = 40 dots, 2 mm = 16 dots).
TEST(RenderPage, SavePaperAndOffsetsMoveTheFieldOrigin) {
  struct Case {
    const char* options;
    int x, y;
    int width, length;
  } cases[] = {
      {"", 80, 40, 415, 212},
      {"SavePaper=1", 0, 0, 40 + 9, 20 + 9},
      {"HorizontalOffset=0 HorizontalOffsetValue=5 VerticalOffset=0 VerticalOffsetValue=2", 120, 56, 415, 212},
      {"HorizontalOffset=1 HorizontalOffsetValue=5 VerticalOffset=1 VerticalOffsetValue=2", 80, 40, 415, 212},
      {"SavePaper=1 HorizontalOffset=0 HorizontalOffsetValue=5", 40, 0, 40 + 80 + 9, 20 + 9},
      {"PrintMode=1", 0, 0, 40 + 9, 20 + 9},
      // A label sized to its graphic grows by the offsets, so none of it is cut off.
      {"PrintMode=1 HorizontalOffset=0 HorizontalOffsetValue=5 VerticalOffset=0 VerticalOffsetValue=2", 80, 16,
       40 + 80 + 9, 20 + 16 + 9},
      {"SavePaper=1 VerticalOffset=0 VerticalOffsetValue=2", 0, 16, 40 + 9, 20 + 16 + 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    DrawnPage page(406, 203);
    page.Box(80, 40, 120, 60);
    const RenderRun run = RunPage(page, c.options);
    const auto& label = OnlyLabel(run);
    ASSERT_EQ(label.fields.size(), 1u);
    EXPECT_EQ(label.fields[0].x, c.x);
    EXPECT_EQ(label.fields[0].y, c.y);
    EXPECT_EQ(label.width, c.width);
    EXPECT_EQ(label.length, c.length);
    ASSERT_TRUE(label.image);
    EXPECT_EQ(Dots(*label.image).dots, 40 * 20);
  }
}

// Long lines are broken into 1 mm dashes (8 dots) from 10 mm on: an 80-dot
// line gets four gaps, a 40-dot line none.
TEST(RenderPage, DashingBreaksLongLinesOnly) {
  DrawnPage page(406, 203);
  page.Box(16, 20, 96, 23).Box(16, 60, 56, 63);
  const std::string dashed = "IsToDashed=1 MinLength=10 IntervalBlack=1 IntervalWhite=1";
  for (const std::string& options : {std::string(), dashed}) {
    SCOPED_TRACE(options);
    const RenderRun run = RunPage(page, options);
    const auto& label = OnlyLabel(run);
    ASSERT_TRUE(label.image);
    const bool on = !options.empty();
    for (int y = 20; y < 23; ++y) {
      EXPECT_EQ(DotsIn(*label.image, 16, y, 96, y + 1), on ? 80 - 4 * 8 : 80);
      // Counted from the line's second dot: dash 17..24, gap 25..32.
      EXPECT_EQ(DotsIn(*label.image, 25, y, 33, y + 1), on ? 0 : 8);
    }
    EXPECT_EQ(DotsIn(*label.image, 16, 60, 56, 63), 40 * 3);
  }
}

// A page without content: converted last it still prints a blank label of
// the page's size; converted first it prints nothing at all.
TEST(RenderPage, EmptyPageByPaperMode) {
  const DrawnPage page(406, 203);
  const RenderRun last = RunPage(page);
  const auto& label = OnlyLabel(last);
  EXPECT_EQ(label.width, 415);
  ASSERT_TRUE(label.image);
  EXPECT_EQ(Dots(*label.image).dots, 0);

  const RenderRun first = RunPage(page, "PrintMode=1");
  EXPECT_EQ(first.result.exitStatus, 0);
  EXPECT_TRUE(first.labels().empty());
  EXPECT_EQ(first.result.out.find("~DG"), std::string::npos);
  EXPECT_EQ(first.result.out.find("^PQ"), std::string::npos);
}

// Settings no shipped description offers still print the page: an unknown
// halftone method falls back to the threshold with a warning, and an unknown
// paper mode converts last.
TEST(RenderPage, UnknownHalftoneAndPaperModePrintThePage) {
  struct Case {
    const char* name;
    std::string ppd;
    const char* options;
    bool warns;
  } cases[] = {
      {"halftone 12",
       EditedPpd(203, {{"*Halftone 10/Ordered 4 x 4: \"10\"", "*Halftone 10/Ordered 4 x 4: \"10\"\n*Halftone 12/Other: \"12\""}}),
       "Halftone=12", true},
      {"halftone automatic", EditedPpd(203, {}), "Halftone=Automatic", false},
      {"halftone 0",
       EditedPpd(203, {{"*Halftone 10/Ordered 4 x 4: \"10\"", "*Halftone 10/Ordered 4 x 4: \"10\"\n*Halftone 0/None: \"0\""}}),
       "Halftone=0", true},
      {"paper mode 2",
       EditedPpd(203, {{"*PrintMode 1/On: \"1\"", "*PrintMode 1/On: \"1\"\n*PrintMode 2/Other: \"2\""}}),
       "PrintMode=2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile ppd(c.ppd);
    DrawnPage page(406, 203);
    page.Box(40, 20, 80, 40);
    const RenderRun run = RunPage(page, c.options, ppd.path());
    const auto& label = OnlyLabel(run);
    ASSERT_EQ(label.fields.size(), 1u);
    EXPECT_EQ(label.fields[0].x, 40);
    EXPECT_EQ(label.fields[0].y, 20);
    ASSERT_TRUE(label.image);
    EXPECT_EQ(Dots(*label.image).dots, 40 * 20);
    const size_t warning = run.result.err.find("WARNING: Halftone");
    EXPECT_EQ(warning != std::string::npos, c.warns) << run.result.err;
    if (warning != std::string::npos) {
      EXPECT_NE(run.result.err.find('\n', warning), std::string::npos);
    }
  }
}

}  // namespace

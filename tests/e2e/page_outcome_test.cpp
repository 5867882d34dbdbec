// A page is either sent whole and counted with "PAGE:", or not sent at all
// with an "ERROR:" line saying why; the job exits 1 when any page was lost.
// One table of jobs, each with the smallest fixture that shows its case; every
// output is read back as a printer would, so no label may recall a graphic
// that was not downloaded in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "render_support.h"

namespace {

using kyv::e2e::DotBox;
using kyv::e2e::Dots;
using kyv::e2e::DrawnPage;
using kyv::e2e::EditedPpd;
using kyv::e2e::FilterJob;
using kyv::e2e::FilterResult;
using kyv::e2e::PpdPath;
using kyv::e2e::TempFile;
using kyv::fixture::FixturePage;
using kyv::fixture::PageShape;

cups_page_header2_t Header(unsigned w, unsigned h, unsigned xdpi, unsigned ydpi = 0) {
  PageShape shape;
  shape.width = w;
  shape.height = h;
  shape.xdpi = xdpi;
  shape.ydpi = ydpi ? ydpi : xdpi;
  return kyv::fixture::MakeHeader(shape);
}

std::string Pages(const std::vector<FixturePage>& pages) { return kyv::fixture::RasterBytes(pages); }

// A compressed page of one white line `width` pixels long, written run by
// run: a few megabytes of raster for a line of hundreds. No writer of the
// raster library is asked to hold the line. It follows the pages of a
// compressed stream, so it has no sync word of its own.
std::string LongLinePage(uint32_t width) {
  const cups_page_header2_t h = Header(width, 1, 203);
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
  bytes.push_back('\0');  // the line is not repeated
  const std::string run{'\x7f', '\xff', '\xff', '\xff'};  // 128 white pixels
  for (uint32_t left = width; left > 0; left -= std::min<uint32_t>(left, 128)) {
    if (left >= 128) {
      bytes += run;
    } else {
      bytes.push_back(static_cast<char>(left - 1));
      bytes.append(3, '\xff');
    }
  }
  return bytes;
}

// A small label that prints: a black box on a 2 x 1 in page.
FixturePage Small(unsigned dpi = 203) { return DrawnPage(2 * dpi, dpi, dpi).Box(dpi / 4, dpi / 4, dpi, dpi / 2).page; }

std::vector<std::string> PageLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("PAGE: ", 0) == 0) lines.push_back(line);
  return lines;
}

struct Case {
  const char* name;
  std::function<std::string()> input;
  std::string options;
  std::vector<std::pair<std::string, std::string>> ppdEdits;
  std::string title = "title";
  int exitStatus;
  std::vector<std::string> pageLines;
  std::vector<std::string> errHas;  // each must appear on standard error
  std::vector<std::string> outLacks;  // none may appear in the output
  size_t labels;
};

TEST(PageOutcome, EveryPageIsSentWholeOrReportedLost) {
  const Case cases[] = {
      {"a page at 1 dpi is refused, the next prints",
       [] { return Pages({DrawnPage(200, 200, 1).Box(10, 10, 100, 100).page, Small()}); }, "", {}, "title", 1,
       {"PAGE: 2 1"}, {"ERROR: Page 1 not printed: its resolution (1 x 1 dpi) is far below the printer's"}, {}, 1},
      {"refused RFID title", [] { return Pages({Small()}); }, "", {}, "label_wwRFID_031ABC", 1, {},
       {"ERROR: RFID job title refused"}, {"~DG"}, 0},
      {"RFID title carrying printer commands", [] { return Pages({Small()}); }, "", {},
       "label_wwRFID_011^XA^JUF^XZ", 1, {}, {"ERROR: RFID job title refused: the data holds the printer's command"},
       {"^JUF", "^XA", "\xFF"}, 0},
      {"every page refused: the printer's set-up is left as it was",
       [] { return Pages({DrawnPage(200, 200, 1).Box(10, 10, 100, 100).page, DrawnPage(200, 200, 1).page}); }, "",
       {}, "title", 1, {}, {"ERROR: Page 1 not printed", "ERROR: Page 2 not printed"}, {"^XA", "^JUS", "~SD"}, 0},
      {"empty job", [] { return std::string(); }, "", {}, "title", 1, {}, {"ERROR: No pages were found."}, {}, 0},
      {"one row of 7 M pixels at 1 dpi", [] { return kyv::fixture::UniformPageBytes(Header(7000000, 1, 1), 0); }, "",
       {}, "title", 1, {}, {"ERROR: Page 1 not printed"}, {"~DG", "^XA"}, 0},
      {"raster page beyond 256 MiB, then a label",
       [] {
         // Two compressed streams make one when the second's sync word goes.
         return kyv::fixture::UniformPageBytes(Header(10000, 9000, 204), 255) +
                kyv::fixture::UniformPageBytes(Header(406, 203, 203), 0).substr(4);
       },
       "", {}, "title", 1, {"PAGE: 2 1"}, {"ERROR: Page 1 skipped: the page is larger than 256 MiB"}, {}, 1},
      {"raster line beyond 256 MiB ends the job without expanding it",
       [] {
         const std::string label = kyv::fixture::UniformPageBytes(Header(406, 203, 203), 0);
         return label + LongLinePage(100000000) + label.substr(4);
       },
       "", {}, "title", 1, {"PAGE: 1 1"},
       {"ERROR: Page 2 skipped: the page is larger than 256 MiB",
        "ERROR: Page 2: its lines are too long to be skipped; the rest of the job is lost"},
       {}, 1},
      {"page beyond 256 MiB at the printer's resolution",
       [] { return kyv::fixture::UniformPageBytes(Header(6000, 6000, 100), 0); }, "", {}, "title", 1, {},
       {"ERROR: Page 1 not printed: it is too large at the printer's resolution"}, {"~DG"}, 0},
      {"24-bit CMY page is refused",
       [] {
         FixturePage p = DrawnPage(100, 50).page;
         p.header.cupsColorSpace = CUPS_CSPACE_CMY;
         return Pages({p, Small()});
       },
       "", {}, "title", 1, {"PAGE: 2 1"}, {"ERROR: Page 1 skipped: only 24-bit RGB"}, {}, 1},
      {"negative resolution warns and prints at the printer's",
       [] {
         FixturePage p = Small();
         p.header.HWResolution[0] = p.header.HWResolution[1] = 0x96000000u;
         return Pages({p});
       },
       "", {}, "title", 0, {"PAGE: 1 1"},
       {"WARNING: Page 1: the raster gives no usable horizontal resolution (-1778384896); taking the printer's 203 dpi"},
       {}, 1},
      {"out-of-range PPD values keep their defaults",
       [] { return Pages({Small()}); }, "Density=99999 EndOffsetValue=99999",
       {{"*OutputDPI: \"203\"", "*OutputDPI: \"70000\""},
        {"*Density 30/30: \"30\"", "*Density 99999/99999: \"99999\""},
        {"*EndOffsetValue 20/20 mm: \"20\"", "*EndOffsetValue 99999/99999 mm: \"99999\""}},
       "title", 0, {"PAGE: 1 1"},
       {"WARNING: The PPD keyword OutputDPI has the value \"70000\"", "WARNING: The PPD option Density has the value 99999",
        "WARNING: The PPD option EndOffsetValue has the value 99999"},
       {"~SD", "^FO0,-"}, 1},
      {"PPD defaults that are no values keep the option's default",
       [] { return Pages({Small()}); }, "",
       {{"*DefaultDensity: 1000", "*DefaultDensity: abc"},
        {"*DefaultEndOffsetValue: 0", "*DefaultEndOffsetValue: 5mm"},
        {"*DefaultzePrintRate: Default", "*DefaultzePrintRate: fast"}},
       "title", 0, {"PAGE: 1 1"},
       {"WARNING: The PPD option Density has the value \"abc\", which the printer cannot take; using its default",
        "WARNING: The PPD option EndOffsetValue has the value \"5mm\"",
        "WARNING: The PPD option zePrintRate has the value \"fast\""},
       {"~SD", "^PR"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile ppd(c.ppdEdits.empty() ? std::string() : EditedPpd(203, c.ppdEdits));
    FilterJob job;
    job.ppd = c.ppdEdits.empty() ? PpdPath(203) : ppd.path();
    job.args = {"42", "user", c.title, "1", c.options};
    job.input = c.input();
    const FilterResult r = kyv::e2e::RunFilter(job);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    EXPECT_EQ(PageLines(r.err), c.pageLines) << r.err;
    for (const std::string& text : c.errHas) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    for (const std::string& text : c.outLacks) EXPECT_EQ(r.out.find(text), std::string::npos) << text;
    const auto read = kyv::zplreader::ReadZpl(r.out);
    EXPECT_TRUE(read.ok()) << (read.errors.empty() ? "" : read.errors.front());
    EXPECT_EQ(read.labels.size(), c.labels);
  }
}

// Labels of one drawing come out the same size whatever resolution the
// raster was made at: each page is scaled by its own resolution, and the
// 300 mm column limit is counted where it applies.
TEST(PageOutcome, EachPageKeepsItsSizeAtAnyResolution) {
  // Three 2 x 1 in pages with a black frame, at 203, 406 and 102 dpi.
  std::vector<FixturePage> pages;
  for (unsigned dpi : {203u, 406u, 102u})
    pages.push_back(DrawnPage(2 * dpi, dpi, dpi).Box(0, 0, 2 * dpi, dpi).page);
  const auto run = kyv::e2e::RunPages(pages, "");
  ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
  ASSERT_EQ(run.labels().size(), 3u);
  for (const auto& label : run.labels()) {
    const DotBox box = Dots(*label.image);
    EXPECT_NEAR(box.width(), 406, 3);
    EXPECT_NEAR(box.height(), 203, 3);
  }

  // A 216 mm wide bar at 100 dpi on a 216 mm printer: all of it prints.
  const unsigned w = 850;  // 215.9 mm
  const auto wide = kyv::e2e::RunPage(DrawnPage(w, 100, 100).Box(0, 20, w, 60), "MaxOutputWidth=216");
  ASSERT_EQ(wide.labels().size(), 1u) << wide.result.err;
  EXPECT_NEAR(Dots(*wide.labels()[0].image).width(), 1725, 3);

  // A 4 x 6 in framed page turned a quarter and converted first: at 72 dpi
  // it comes out as at 203 dpi.
  DotBox boxes[2];
  int lengths[2];
  for (int i = 0; i < 2; ++i) {
    const unsigned dpi = i == 0 ? 203 : 72;
    DrawnPage page(4 * dpi, 6 * dpi, dpi);
    page.Box(0, 0, 4 * dpi, dpi / 8).Box(0, 6 * dpi - dpi / 8, 4 * dpi, 6 * dpi);
    page.Box(0, 0, dpi / 8, 6 * dpi).Box(4 * dpi - dpi / 8, 0, 4 * dpi, 6 * dpi);
    const auto run = kyv::e2e::RunPage(page, "Rotation=3 PrintMode=1 MaxOutputWidth=216");
    ASSERT_EQ(run.labels().size(), 1u) << run.result.err;
    boxes[i] = Dots(*run.labels()[0].image);
    lengths[i] = run.labels()[0].length;
  }
  EXPECT_NEAR(boxes[1].width(), boxes[0].width(), 4);
  EXPECT_NEAR(boxes[1].height(), boxes[0].height(), 4);
  EXPECT_NEAR(lengths[1], lengths[0], 4);
}

// A converted page turned automatically keeps every row of its content.
TEST(PageOutcome, AutoTurnedConvertedPageKeepsItsContent) {
  // A bar 40 dots wide and 300 tall far right of the page's top: the turned
  // content box would start above the image.
  const auto run = kyv::e2e::RunPage(DrawnPage(800, 400).Box(600, 10, 640, 310), "PrintMode=1 AutoRotate=1");
  ASSERT_EQ(run.labels().size(), 1u) << run.result.err;
  EXPECT_EQ(Dots(*run.labels()[0].image).dots, 40 * 300);
}

// A label whose whole content is one row of dots (a hairline rule) is not
// a blank page: converted first or last, the rule prints.
TEST(PageOutcome, HairlineAloneIsPrinted) {
  for (const char* options : {"PrintMode=0", "PrintMode=1"}) {
    SCOPED_TRACE(options);
    const auto run = kyv::e2e::RunPage(DrawnPage(406, 203).Box(20, 100, 380, 101), options);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    ASSERT_EQ(run.labels().size(), 1u) << run.result.err;
    EXPECT_EQ(Dots(*run.labels()[0].image).dots, 360);
  }
}

}  // namespace

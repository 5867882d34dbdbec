// Pages rendered from the job's PDF in real filter runs: the labels show the
// PDF's pixels when the PDF page is the raster page; anything else prints
// the raster pixels with one warning that names the reason, and no file of
// the job is left in /tmp.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../pages/pdf_fixture.h"
#include "render_support.h"

namespace {

using kyv::e2e::DotBox;
using kyv::e2e::Dots;
using kyv::e2e::DotsIn;
using kyv::e2e::DrawnPage;
using kyv::e2e::FilterJob;
using kyv::e2e::PpdPath;
using kyv::e2e::ReadJobLog;
using kyv::e2e::RenderRun;
using kyv::pdffixture::Box;
using kyv::pdffixture::MakePdf;
using kyv::pdffixture::NumberedPages;
using kyv::pdffixture::PdfPage;

// Points to dots on the 203 dpi printer the raster is drawn for.
double Dots203(int pt) { return pt * 203.0 / 72.0; }

// A white 2 x 1 in raster page with a black box in its right half, where
// none of the fixture PDFs has one.
DrawnPage RasterPage() {
  DrawnPage page(406, 203);
  page.Box(300, 120, 380, 180);
  return page;
}
constexpr int kRasterBox[4] = {300, 120, 380, 180};

std::vector<kyv::fixture::FixturePage> Fixtures(const std::vector<DrawnPage>& pages) {
  std::vector<kyv::fixture::FixturePage> out;
  for (const DrawnPage& p : pages) out.push_back(p.page);
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PdfPath : public ::testing::Test {
 protected:
  const std::string job_ = "7" + std::to_string(getpid());
  const std::string pdf_ = kyv::e2e::JobPdfCopyFor(job_);

  void TearDown() override { RemovePdf(); }
  void RemovePdf() {
    struct stat st {};
    if (lstat(pdf_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      rmdir(pdf_.c_str());
    else
      std::remove(pdf_.c_str());
  }

  void WritePdf(const std::string& text, const std::string& path = "") {
    const std::string at = path.empty() ? pdf_ : path;
    std::ofstream(at, std::ios::binary) << text;
    chmod(at.c_str(), 0600);
  }

  FilterJob Job(const std::vector<DrawnPage>& pages, const std::string& options) const {
    FilterJob job;
    job.ppd = PpdPath(203);
    job.args = {job_, "user", "title", "1", options};
    job.input = kyv::fixture::RasterBytes(Fixtures(pages));
    return job;
  }

  static RenderRun Read(const kyv::e2e::FilterResult& result, size_t pages) {
    RenderRun run;
    run.result = result;
    run.read = kyv::zplreader::ReadZpl(run.result.out);
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(run.read.ok());
    EXPECT_EQ(run.labels().size(), pages);
    return run;
  }

  RenderRun Run(const std::vector<DrawnPage>& pages, const std::string& options = "PdfPreprocess=1",
                const std::vector<std::pair<std::string, std::string>>& env = {}) {
    FilterJob job = Job(pages, options);
    for (const auto& kv : env) {
      if (kv.first == "copies")
        job.args[3] = kv.second;
      else
        job.env.push_back(kv);
    }
    return Read(kyv::e2e::RunFilter(job), pages.size());
  }

  std::vector<std::string> Leftovers() const { return kyv::pdffixture::JobFilesInTmp(job_); }
};

// The box of the label's dots lies where the PDF page has its box.
void ExpectPdfBox(const kyv::zplreader::Label& label, const Box& box) {
  ASSERT_TRUE(label.image);
  const DotBox dots = Dots(*label.image);
  EXPECT_NEAR(dots.left, Dots203(box.left), 1.5);
  EXPECT_NEAR(dots.right, Dots203(box.right), 1.5);
  EXPECT_NEAR(dots.top, Dots203(box.top), 1.5);
  EXPECT_NEAR(dots.bottom, Dots203(box.bottom), 1.5);
  EXPECT_GE(dots.dots, static_cast<long>(dots.width() - 2) * (dots.height() - 2));
}

// The label shows exactly the raster page's box.
void ExpectRasterBox(const kyv::zplreader::Label& label) {
  ASSERT_TRUE(label.image);
  EXPECT_EQ(DotsIn(*label.image, kRasterBox[0], kRasterBox[1], kRasterBox[2], kRasterBox[3]), 80 * 60);
  EXPECT_EQ(Dots(*label.image).dots, 80 * 60);
}

TEST_F(PdfPath, LabelShowsThePdfInsteadOfTheRaster) {
  PdfPage page;
  page.box = Box{18, 18, 54, 36};
  WritePdf(MakePdf({page}));
  const RenderRun run = Run({RasterPage()});
  ASSERT_EQ(run.labels().size(), 1u);
  ExpectPdfBox(run.labels()[0], page.box);
  EXPECT_EQ(DotsIn(*run.labels()[0].image, kRasterBox[0], kRasterBox[1], kRasterBox[2], kRasterBox[3]), 0);
  EXPECT_EQ(run.result.err.find("WARNING"), std::string::npos) << run.result.err;
  EXPECT_TRUE(Leftovers().empty()) << Leftovers()[0];
}

// The tools get the PDF as the descriptor the filter checked, and render
// each page at the raster page's size straight into the filter.
TEST_F(PdfPath, EachPageFromItsOwnPdfPage) {
  const std::vector<PdfPage> pdf = NumberedPages(10);
  WritePdf(MakePdf(pdf));
  const RenderRun run = Run({RasterPage(), RasterPage(), RasterPage()});
  ASSERT_EQ(run.labels().size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k + 1);
    ExpectPdfBox(run.labels()[k], pdf[k].box);
  }
  EXPECT_EQ(run.result.err.find("WARNING"), std::string::npos) << run.result.err;
  EXPECT_TRUE(Leftovers().empty());

  const std::string log = ReadJobLog();
  EXPECT_NE(log.find("system cmd: pdfinfo /dev/fd/3, ret: 0"), std::string::npos);
  EXPECT_NE(log.find("system cmd: pdfinfo -box -f 3 -l 3 /dev/fd/3, ret: 0"), std::string::npos);
  EXPECT_NE(log.find("system cmd: pdftoppm -q -aa no -aaVector no -cropbox -f 3 -l 3 -scale-to-x 406 -scale-to-y 203 "
                     "/dev/fd/3, ret: 0"),
            std::string::npos);
  for (size_t at = log.find("system cmd:"); at != std::string::npos; at = log.find("system cmd:", at + 1))
    EXPECT_EQ(log.substr(at, log.find('\n', at) - at).find(pdf_), std::string::npos) << "a tool saw the name";
}

// A rasteriser that smooths edges shades the dots a rectangle's edge cuts
// through; error diffusion turns that shade into a ragged fringe of stray
// dots. Rendered from the PDF without anti-aliasing, the same rectangle is
// one solid block of dots.
TEST_F(PdfPath, RenderingFromThePdfSharpensShadedEdges) {
  PdfPage page;
  page.box = Box{18, 18, 54, 36};  // 50.75 to 152.25 across, 50.75 to 101.5 down
  WritePdf(MakePdf({page}));
  DrawnPage shaded(406, 203);
  shaded.Box(50, 50, 153, 102, 160).Box(51, 51, 152, 101, 0);
  struct Case {
    const char* options;
    bool solid;
  };
  for (const Case& c : {Case{"PdfPreprocess=1 Halftone=2", true}, Case{"PdfPreprocess=0 Halftone=2", false}}) {
    SCOPED_TRACE(c.options);
    const RenderRun run = Run({shaded}, c.options);
    ASSERT_EQ(run.labels().size(), 1u);
    const DotBox dots = Dots(*run.labels()[0].image);
    EXPECT_EQ(dots.dots == static_cast<long>(dots.width()) * dots.height(), c.solid)
        << dots.dots << " dots in " << dots.width() << " x " << dots.height();
  }
}

// Whatever keeps the PDF from delivering a page, that page and every later
// one print what the raster had, and the spooler is told why, once.
TEST_F(PdfPath, PageThePdfCannotDeliverPrintsTheRaster) {
  struct Case {
    const char* name;
    std::function<void()> plant;  // puts something under the job's PDF name
    std::string options;
    std::vector<std::pair<std::string, std::string>> env;  // "copies" sets argv[4]
    size_t fromPdf;      // of the two raster pages, how many come from the PDF
    const char* reason;  // in the warning
    bool leftAlone;      // what was planted is still there after the job
  };
  const std::string onePage = MakePdf({PdfPage{}});
  PdfPage wide;
  wide.widthPt = 144;
  wide.heightPt = 144;
  PdfPage turned;  // 2 x 1 in turned upright
  turned.rotate = 90;
  PdfPage cropped;
  cropped.cropped = true;
  const std::string aside = "/tmp/kyv_pdf_aside_" + job_ + ".pdf";
  const Case kCases[] = {
      {"no PDF", [] {}, "PdfPreprocess=1", {}, 0, "no copy of the job's PDF was kept", false},
      {"damaged PDF", [&] { WritePdf("%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\n"); }, "PdfPreprocess=1", {}, 0,
       "pdfinfo cannot read the job's PDF", false},
      {"tools missing", [&] { WritePdf(onePage); }, "PdfPreprocess=1", {{"PATH", "/kyv-no-such-dir"}}, 0,
       "pdfinfo cannot read the job's PDF", false},
      {"PDF shorter than the job", [&] { WritePdf(onePage); }, "PdfPreprocess=1", {}, 1,
       "the raster has more pages than the PDF's 1", false},
      {"page of another size", [&] { WritePdf(MakePdf({wide, PdfPage{}})); }, "PdfPreprocess=1", {}, 0,
       "PDF page 1 is 144 x 144 pt, raster page 1 is 406 x 203 pixels at 203 x 203 dpi", false},
      {"second page of another size", [&] { WritePdf(MakePdf({PdfPage{}, wide})); }, "PdfPreprocess=1", {}, 1,
       "PDF page 2 is 144 x 144 pt", false},
      {"page turned to another shape", [&] { WritePdf(MakePdf({turned, turned})); }, "PdfPreprocess=1", {}, 0,
       "PDF page 1 is 72 x 144 pt", false},
      {"page cropped to another size", [&] { WritePdf(MakePdf({cropped, cropped})); }, "PdfPreprocess=1", {}, 0,
       "PDF page 1 is 136 x 64 pt", false},
      {"pages chosen by the job", [&] { WritePdf(MakePdf(NumberedPages(3))); }, "PdfPreprocess=1 page-ranges=2-3",
       {}, 0, "the option page-ranges=2-3 selects pages", false},
      {"pages reversed by the job", [&] { WritePdf(MakePdf(NumberedPages(2))); },
       "PdfPreprocess=1 outputorder=reverse", {}, 0, "the option outputorder=reverse changes the order", false},
      {"collated copies", [&] { WritePdf(MakePdf(NumberedPages(2))); }, "PdfPreprocess=1 collate=true",
       {{"copies", "2"}}, 0,
       "collated copies repeat the pages", false},
      // Files that the stage never makes: not followed, not read, not deleted.
      {"symbolic link to a good PDF",
       [&] {
         WritePdf(MakePdf(NumberedPages(2)), aside);
         ASSERT_EQ(symlink(aside.c_str(), pdf_.c_str()), 0);
       },
       "PdfPreprocess=1", {}, 0, " is a symbolic link", true},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(pdf_.c_str(), 0600), 0); }, "PdfPreprocess=1", {}, 0,
       " is not a regular file", true},
      {"directory", [&] { ASSERT_EQ(mkdir(pdf_.c_str(), 0700), 0); }, "PdfPreprocess=1", {}, 0,
       " is not a regular file", true},
      {"second name of a good PDF",
       [&] {
         WritePdf(MakePdf(NumberedPages(2)), aside);
         ASSERT_EQ(link(aside.c_str(), pdf_.c_str()), 0);
       },
       "PdfPreprocess=1", {}, 0, " has more than one name", false},
      {"writable by the group",
       [&] {
         WritePdf(MakePdf(NumberedPages(2)));
         chmod(pdf_.c_str(), 0620);
       },
       "PdfPreprocess=1", {}, 0, " is writable by others", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RemovePdf();
    std::remove(aside.c_str());
    c.plant();
    const RenderRun run = Run({RasterPage(), RasterPage()}, c.options, c.env);
    ASSERT_EQ(run.labels().size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
      SCOPED_TRACE(k + 1);
      if (k < c.fromPdf)
        ExpectPdfBox(run.labels()[k], PdfPage{}.box);
      else
        ExpectRasterBox(run.labels()[k]);
    }
    EXPECT_EQ(Count(run.result.err, "WARNING"), 1u) << run.result.err;
    EXPECT_NE(run.result.err.find("WARNING: Pages are not rendered from the PDF: "), std::string::npos);
    EXPECT_NE(run.result.err.find(c.reason), std::string::npos) << run.result.err;
    EXPECT_EQ(run.result.err.find("ERROR"), std::string::npos) << run.result.err;
    struct stat st {};
    EXPECT_EQ(lstat(pdf_.c_str(), &st) == 0, c.leftAlone);
    RemovePdf();
    std::remove(aside.c_str());
    EXPECT_TRUE(Leftovers().empty());
  }
}

// A termination signal stops a rasteriser that is still running at once,
// as it stops the page loop: the page prints from the raster and the job
// ends. The stand-in rasteriser marks that it started, then hangs.
TEST_F(PdfPath, SigtermStopsARunningRasteriser) {
  WritePdf(MakePdf({PdfPage{}}));
  const std::string bin = "/tmp/kyv_bin_" + job_, started = bin + "/started";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  std::ofstream(bin + "/pdftoppm") << "#!/bin/sh\n: > " << started << "\nexec sleep 60\n";
  chmod((bin + "/pdftoppm").c_str(), 0700);
  FilterJob job = Job({RasterPage()}, "PdfPreprocess=1");
  const char* path = std::getenv("PATH");
  job.env.push_back({"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")});
  job.sigtermAfterMs = 2000;
  const auto start = std::chrono::steady_clock::now();
  const RenderRun run = Read(kyv::e2e::RunFilter(job), 1);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(unlink(started.c_str()), 0) << "the stand-in rasteriser never ran";
  unlink((bin + "/pdftoppm").c_str());
  rmdir(bin.c_str());
  EXPECT_EQ(run.result.termSignal, 0);
  EXPECT_LT(took, std::chrono::seconds(12)) << "the rasteriser ran on after the signal";
  EXPECT_NE(run.result.err.find("pdftoppm did not finish page 1 in time"), std::string::npos) << run.result.err;
  ASSERT_EQ(run.labels().size(), 1u);
  ExpectRasterBox(run.labels()[0]);
  EXPECT_TRUE(Leftovers().empty());
}

// Someone else's file under the name is never read: the filter runs as root
// here, so the test can plant a file of another user.
TEST_F(PdfPath, FileOfAnotherUserIsNotRendered) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a file of another user";
  WritePdf(MakePdf(NumberedPages(2)));
  ASSERT_EQ(chown(pdf_.c_str(), 65534, 65534), 0);
  const RenderRun run = Run({RasterPage(), RasterPage()});
  ASSERT_EQ(run.labels().size(), 2u);
  for (const auto& label : run.labels()) ExpectRasterBox(label);
  EXPECT_NE(run.result.err.find(pdf_ + " belongs to another user"), std::string::npos) << run.result.err;
  struct stat st {};
  ASSERT_EQ(lstat(pdf_.c_str(), &st), 0) << "someone else's file is left alone";
  EXPECT_EQ(st.st_uid, 65534u);
}

// The decision is made when the first page arrives. A PDF that appears
// under the name later, however proper it looks, is never rendered: the
// raster comes through a FIFO, and the file is planted while the filter is
// inside the first page.
TEST_F(PdfPath, PdfPlantedDuringTheJobIsNeverRendered) {
  struct Case {
    const char* name;
    uid_t owner;  // -1: the test's own user
  };
  const Case kCases[] = {{"by the filter's own user", static_cast<uid_t>(-1)}, {"by another user", 65534}};
  const std::vector<DrawnPage> pages = {RasterPage(), RasterPage()};
  const std::string first = kyv::fixture::RasterBytes(Fixtures({pages[0]}));
  const std::string whole = kyv::fixture::RasterBytes(Fixtures(pages));
  ASSERT_EQ(whole.compare(0, first.size(), first), 0);
  // Larger than a pipe holds: once written, the filter is reading page 1.
  ASSERT_GT(first.size(), 3u * 65536);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.owner != static_cast<uid_t>(-1) && geteuid() != 0) continue;
    RemovePdf();
    char dir[] = "/tmp/kyv_fifo_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/raster";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FilterJob job = Job(pages, "PdfPreprocess=1");
    job.input.clear();
    job.args.push_back(fifo);
    std::thread feeder([&] {
      const int fd = open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      auto put = [fd](const char* data, size_t n) {
        while (n > 0) {
          const ssize_t w = write(fd, data, n);
          if (w <= 0) return;
          data += w;
          n -= static_cast<size_t>(w);
        }
      };
      put(first.data(), first.size());
      WritePdf(MakePdf(NumberedPages(2)));
      if (c.owner != static_cast<uid_t>(-1)) (void)!chown(pdf_.c_str(), c.owner, c.owner);
      put(whole.data() + first.size(), whole.size() - first.size());
      close(fd);
    });
    const RenderRun run = Read(kyv::e2e::RunFilter(job), 2);
    feeder.join();
    unlink(fifo.c_str());
    rmdir(dir);
    ASSERT_EQ(run.labels().size(), 2u);
    for (const auto& label : run.labels()) ExpectRasterBox(label);
    EXPECT_EQ(Count(run.result.err, "WARNING"), 1u) << run.result.err;
    EXPECT_NE(run.result.err.find("no copy of the job's PDF was kept"), std::string::npos) << run.result.err;
  }
}

TEST_F(PdfPath, OptionOffPrintsTheRasterAndStillDeletesThePdf) {
  WritePdf(MakePdf({PdfPage{}}));
  const RenderRun run = Run({RasterPage()}, "PdfPreprocess=0");
  ASSERT_EQ(run.labels().size(), 1u);
  EXPECT_EQ(Dots(*run.labels()[0].image).dots, 80 * 60);
  EXPECT_EQ(run.result.err.find("WARNING"), std::string::npos) << run.result.err;
  EXPECT_EQ(ReadJobLog().find("system cmd:"), std::string::npos);
  EXPECT_TRUE(Leftovers().empty());
}

}  // namespace

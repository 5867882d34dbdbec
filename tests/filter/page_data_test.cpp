// One page read from the raster stream into a page value.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filter/job_state.h"
#include "filter/page_data.h"
#include "raster_fixture.h"

namespace {

using kyv::fixture::FixturePage;
using kyv::fixture::PageShape;

// Reads the first page of a fixture stream through GetPrintData.
class PageReader {
 public:
  // Writes the fixture pages into a temporary file that is unlinked at once, so it lives only as
  // long as fd_ stays open, then rewinds before the raster reader opens it; without the lseek the
  // reader would start at the end of what was just written and find no page.
  explicit PageReader(const std::vector<FixturePage>& pages) {
    char path[] = "/tmp/kyv_page_XXXXXX";
    fd_ = mkstemp(path);
    unlink(path);
    kyv::fixture::WriteRaster(fd_, pages);
    lseek(fd_, 0, SEEK_SET);
    raster_ = cupsRasterOpen(fd_, CUPS_RASTER_READ);
  }
  // Closes the raster reader before the descriptor it reads from.
  ~PageReader() {
    cupsRasterClose(raster_);
    close(fd_);
  }
  // A header that cannot be read is reported as kRefused without calling GetPrintData; otherwise
  // the page is read as page 1 with a null fourth argument, and the result lands in page.
  PageStatus Read() {
    if (!cupsRasterReadHeader2(raster_, &header_)) return PageStatus::kRefused;
    return GetPrintData(&header_, raster_, 1, nullptr, &page);
  }
  PageImage page;

 private:
  int fd_ = -1;
  cups_raster_t* raster_ = nullptr;
  cups_page_header2_t header_{};
};

// Three 8-bit gray pixels a row take 3 bytes, padded to a stride of 4, and the padding byte must
// be zero: rows {10,20,30} and {40,50,60} become 10,20,30,0,40,50,60,0.
TEST(GetPrintData, GrayPageLandsAsPaddedGrayRows) {
  PageShape s;
  s.width = 3;
  s.height = 2;
  s.bitsPerPixel = 8;
  FixturePage page{kyv::fixture::MakeHeader(s), {10, 20, 30, 40, 50, 60}};
  PageReader reader({page});
  ASSERT_EQ(reader.Read(), PageStatus::kStored);
  ASSERT_TRUE(reader.page);
  EXPECT_EQ(reader.page.bitsPerPixel, 8);
  EXPECT_EQ(reader.page.Bytes(), 8u);  // stride 4 (3 bytes padded) x 2 rows
  const std::vector<uint8_t> want = {10, 20, 30, 0, 40, 50, 60, 0};
  EXPECT_EQ(std::vector<uint8_t>(reader.page.pixels.get(), reader.page.pixels.get() + 8), want);
}

// PdfPreprocess 7 is no known choice, so the page comes from the raster itself; the bytes
// 200,100,50 arrive in the reverse order 50,100,200. The global is set back to 0 so that later
// tests see the default.
TEST(GetPrintData, UnknownPdfChoicePrintsTheRasterPixels) {
  g_oemCfg.PdfPreprocess = 7;
  PageShape s;
  s.width = 1;
  s.height = 1;
  FixturePage page{kyv::fixture::MakeHeader(s), {200, 100, 50}};
  PageReader reader({page});
  ASSERT_EQ(reader.Read(), PageStatus::kStored);
  EXPECT_EQ(reader.page.pixels[0], 50);
  EXPECT_EQ(reader.page.pixels[1], 100);
  EXPECT_EQ(reader.page.pixels[2], 200);
  g_oemCfg.PdfPreprocess = 0;
}

// The 4 x 4 page is cut to 20 bytes, fewer than its header asks for, so it must come back as
// kTruncated and leave the page value empty.
TEST(GetPrintData, ShortPageIsDropped) {
  PageShape s;
  s.width = 4;
  s.height = 4;
  FixturePage page = kyv::fixture::MakePage(s, kyv::fixture::Pattern::kSolidWhite);
  page.pixels.resize(20);
  PageReader reader({page});
  EXPECT_EQ(reader.Read(), PageStatus::kTruncated);
  EXPECT_FALSE(reader.page);
}

}  // namespace

// Settings from the first page header and the PPD's output resolution.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ppd_fixture.h"
#include "settings/initalize_oem_cfg.h"

namespace {

// X and Y resolution differ (203 against 406) so a swapped axis shows up in the checks below.
cups_page_header2_t Header() {
  cups_page_header2_t h{};
  h.HWResolution[0] = 203;
  h.HWResolution[1] = 406;
  h.Collate = CUPS_TRUE;
  h.cupsWidth = 812;
  h.cupsHeight = 1218;
  h.cupsBitsPerPixel = 24;
  h.NumCopies = 3;
  return h;
}

// The devmode is filled with 0x7F first, so any checked field that InitDevmode did not write would
// still hold that pattern; CUPS_TRUE collate must come out as 1.
TEST(PageSettings, DevmodeAndDeviceState) {
  const cups_page_header2_t h = Header();
  _DEVMODE dm;
  std::memset(&dm, 0x7F, sizeof dm);
  InitDevmode(&dm, &h);
  EXPECT_EQ(dm.dmOrientation, 1);
  EXPECT_EQ(dm.dmPrintQuality, 203);
  EXPECT_EQ(dm.dmYResolution, 406);
  EXPECT_EQ(dm.dmCollate, 1);

  // Both page counters start at 9 so the test shows InitOemPDEV resets them to zero.
  _OEMPDEV pdev{};
  pdev.dwPagePrinted = 9;
  pdev.dwCurPageNum = 9;
  InitOemPDEV(&pdev, &h);
  EXPECT_EQ(pdev.pBufStart, nullptr);
  EXPECT_EQ(pdev.bmInfoHeader.biWidth, 812);
  EXPECT_EQ(pdev.bmInfoHeader.biHeight, 1218);
  EXPECT_EQ(pdev.bmInfoHeader.biBitCount, 24);
  // The physical size and vertical resolution are the raster's pixel counts (812 by 1218), not
  // values in dots per inch.
  EXPECT_EQ(pdev.srcGdiInfo.szlPhysSize.cx, 812);
  EXPECT_EQ(pdev.srcGdiInfo.szlPhysSize.cy, 1218);
  EXPECT_EQ(pdev.srcGdiInfo.ulVertRes, 1218u);
  EXPECT_EQ(pdev.sCurCopies, 3);
  EXPECT_EQ(pdev.dwPagePrinted, 0);
  EXPECT_EQ(pdev.dwCurPageNum, 0);
}

// The copy count comes from the raster stream as any 32-bit value.
TEST(PageSettings, CopiesStayAPositiveQuantity) {
  // Zero becomes one copy, and anything above 32767 is held at 32767; plain narrowing to int16
  // would give 32768 as -32768, 65537 as 1 and 0xFFFFFFFF as -1.
  const struct {
    uint32_t numCopies;
    int16_t copies;
  } kCases[] = {{0, 1}, {1, 1}, {32767, 32767}, {32768, 32767}, {65537, 32767}, {0xFFFFFFFFu, 32767}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.numCopies);
    cups_page_header2_t h = Header();
    h.NumCopies = c.numCopies;
    _OEMPDEV pdev{};
    InitOemPDEV(&pdev, &h);
    EXPECT_EQ(pdev.sCurCopies, c.copies);
  }
}

// Only the exact, case-sensitive words count: Thermal gives 2, Direct gives 1, and a longer word,
// lower case or an empty MediaType give 0.
TEST(PageSettings, PrintMethodComparesTheWholeText) {
  const struct {
    const char* media;
    int want;
  } kCases[] = {{"Thermal", 2}, {"Direct", 1}, {"ThermalPlus", 0}, {"thermal", 0}, {"", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.media);
    cups_page_header2_t h = Header();
    std::strncpy(h.MediaType, c.media, sizeof h.MediaType - 1);
    tagOEMCFG cfg{};
    InitPrintMethod(&cfg, &h);
    EXPECT_EQ(cfg.sPaperType, c.want);
  }
}

// The keyword is accepted quoted or bare; a missing or non-numeric value leaves both axes at 0.
TEST(PageSettings, OutputDpiFromTheKeyword) {
  const cups_page_header2_t h = Header();
  const struct {
    const char* extra;
    int want;
  } kCases[] = {{"*OutputDPI: \"300\"\n", 300}, {"*OutputDPI: 600\n", 600}, {"", 0}, {"*OutputDPI: \"x\"\n", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.extra);
    // InitOutputDpi gets only the record and the header, so each case points PPD at its own
    // temporary file before the call.
    kyv::test::TempPpd file(kyv::test::PpdText({}, c.extra));
    setenv("PPD", file.path().c_str(), 1);
    tagOEMCFG cfg{};
    InitOutputDpi(&cfg, &h);
    EXPECT_EQ(cfg.sOutputXDPI, c.want);
    EXPECT_EQ(cfg.sOutputYDPI, c.want);
  }
}

// The same DPI arrives through InitalizeOemCfg, and in that one pass the Thermal header still sets
// paper type 2.
TEST(PageSettings, OutputDpiThroughTheOptionPass) {
  kyv::test::OpenPpd ppd(kyv::test::PpdText({}, "*OutputDPI: \"300\"\n"));
  ASSERT_NE(ppd.get(), nullptr);
  setenv("PPD", ppd.path().c_str(), 1);
  cups_page_header2_t h = Header();
  std::strcpy(h.MediaType, "Thermal");
  tagOEMCFG cfg{};
  InitalizeOemCfg(&cfg, ppd.get(), &h);
  EXPECT_EQ(cfg.sOutputXDPI, 300);
  EXPECT_EQ(cfg.sOutputYDPI, 300);
  EXPECT_EQ(cfg.sPaperType, 2);
}

}  // namespace

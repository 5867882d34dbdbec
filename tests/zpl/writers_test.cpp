/*
 * Checks the ZPL II writers of CZPLIIRenderClass byte for byte through a capturing sink. Each
 * table case fills a zeroed tagOEMCFG, binds it to a BoundRenderer, makes one writer call and
 * compares three things: the returned flag, the captured bytes and the number of sink writes.
 * Further tests cover a renderer with no settings record bound, a sink that accepts no bytes, the
 * fallback to standard output when no sink is set, and the clock command under several time zones
 * with an injected clock.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "zpl/zplii_render.h"
#include "zpl_test_support.h"

namespace {

using Call = std::function<bool(CZPLIIRenderClass&)>;
using Tweak = std::function<void(tagOEMCFG&)>;

// Casts a string literal to the non-const unsigned char pointer that the writers take for file
// names, extensions and bitmap data.
unsigned char* Name(const char* s) { return reinterpret_cast<unsigned char*>(const_cast<char*>(s)); }

// One table row. The loop turns an empty expected string into two demands, a false return and zero
// sink writes; otherwise it demands a true return and exactly one write of those bytes.
struct WriterCase {
  const char* name;
  Tweak settings;  // null: all zero
  Call call;
  std::string expected;  // empty: the writer must not write at all
};

// Every writer with its conditions; each command is exactly one sink call.
TEST(Writers, ExactBytesOfEveryCommand) {
  // Builds a settings tweak for the port command. In the cases below the signal value is echoed as
  // the first field, start values 1 and 2 give p and l while 7 gives 0, and the reprint and ribbon
  // values each pick d or e.
  auto ap = [](int signal, int start, int reprint, int ribbon) {
    return [=](tagOEMCFG& c) {
      c.sApSignal = static_cast<int16_t>(signal);
      c.sStartSignal = static_cast<int16_t>(start);
      c.sReprint = static_cast<int16_t>(reprint);
      c.sRibbonLow = static_cast<int16_t>(ribbon);
    };
  };
  // Settings for the label-height command. A4 at 203 dpi expects 2374, which is 297 mm / 25.4 ×
  // 203 ≈ 2373.6 rounded. A5 with 5 mm offsets expects 1758, which matches 210 + 5 + 5 = 220 mm at
  // 203 dpi. Codes 0 and 4 keep the length passed in.
  auto fixed = [](int height, int dpi, int startMm, int endMm) {
    return [=](tagOEMCFG& c) {
      c.dwFixedHeight = static_cast<int16_t>(height);
      c.sOutputYDPI = static_cast<int16_t>(dpi);
      c.dwStartOffsetValue = static_cast<int16_t>(startMm);
      c.dwEndOffsetValue = static_cast<int16_t>(endMm);
    };
  };
  // Single-field tweaks for the media tracking and print mode writers, which take no arguments and
  // so depend on these settings.
  auto label = [](int t) { return [=](tagOEMCFG& c) { c.sLabelType = static_cast<int16_t>(t); }; };
  auto feed = [](int m) { return [=](tagOEMCFG& c) { c.sFeedModel = static_cast<int16_t>(m); }; };

  // Out-of-range mode, type, device and format numbers are expected to write nothing and return
  // false. Tear-off 500 is expected to come out as 120, and backfeed percentages 57 and -57 as 50
  // and -50. A speed argument of -1 drops its field, so ^PR keeps its commas only when a backfeed
  // value is given. A hex download puts the data on its own line.
  const WriterCase kCases[] = {
      {"start format", nullptr, [](auto& r) { return r.OutputStartFormatCMD(); }, "^XA\r\n"},
      {"end format", nullptr, [](auto& r) { return r.OutputEndFormatCMD(); }, "^XZ\r\n"},
      {"line end", nullptr, [](auto& r) { return r.OutputCRCMD(); }, "\r\n"},
      {"zpl mode 1", nullptr, [](auto& r) { return r.OutputZPLModeCMD(1); }, "^SZ1"},
      {"zpl mode 2", nullptr, [](auto& r) { return r.OutputZPLModeCMD(2); }, "^SZ2"},
      {"zpl mode 0", nullptr, [](auto& r) { return r.OutputZPLModeCMD(0); }, ""},
      {"zpl mode 3", nullptr, [](auto& r) { return r.OutputZPLModeCMD(3); }, ""},
      {"resolution", nullptr, [](auto& r) { return r.OutputSetResolutionCMD(); }, "^JMA"},
      {"clear bitmap", nullptr, [](auto& r) { return r.OutputClsBmpCMD(true); }, "^MCY"},
      {"keep bitmap", nullptr, [](auto& r) { return r.OutputClsBmpCMD(false); }, "^MCN"},
      {"mirror", nullptr, [](auto& r) { return r.OutputMirrorImgCMD(true); }, "^PMY"},
      {"no mirror", nullptr, [](auto& r) { return r.OutputMirrorImgCMD(false); }, "^PMN"},
      {"reverse", nullptr, [](auto& r) { return r.OutputReversePrintCMD(true); }, "^LRY"},
      {"no reverse", nullptr, [](auto& r) { return r.OutputReversePrintCMD(false); }, "^LRN"},
      {"inverted", nullptr, [](auto& r) { return r.OutputPrnOrientation(-5); }, "^POI"},
      {"normal", nullptr, [](auto& r) { return r.OutputPrnOrientation(0); }, "^PON"},
      {"reprint", nullptr, [](auto& r) { return r.OutputReprintAfterErrorCMD(true); }, "^JZY\r\n"},
      {"no reprint", nullptr, [](auto& r) { return r.OutputReprintAfterErrorCMD(false); }, "^JZN\r\n"},
      {"save settings", nullptr, [](auto& r) { return r.OutputSaveCurrentSettingCMD(); }, "^JUS"},
      {"field end", nullptr, [](auto& r) { return r.OutputFieldDefineEndCMD(); }, "^FS"},
      {"tracking 1", label(1), [](auto& r) { return r.OutputMediaTrackingCMD(); }, "^MNW"},
      {"tracking 2", label(2), [](auto& r) { return r.OutputMediaTrackingCMD(); }, "^MNM"},
      {"tracking 3", label(3), [](auto& r) { return r.OutputMediaTrackingCMD(); }, "^MNN"},
      {"tracking 0", label(0), [](auto& r) { return r.OutputMediaTrackingCMD(); }, ""},
      {"tracking 4", label(4), [](auto& r) { return r.OutputMediaTrackingCMD(); }, ""},
      {"paper 1", nullptr, [](auto& r) { return r.OutputPaperTypeCmd(1); }, "^MTD\r\n"},
      {"paper 2", nullptr, [](auto& r) { return r.OutputPaperTypeCmd(2); }, "^MTT\r\n"},
      {"paper 0", nullptr, [](auto& r) { return r.OutputPaperTypeCmd(0); }, ""},
      {"paper -1", nullptr, [](auto& r) { return r.OutputPaperTypeCmd(-1); }, ""},
      {"print mode 1", feed(1), [](auto& r) { return r.OutputPrintModeCMD(); }, "^MMP\r\n"},
      {"print mode 2", feed(2), [](auto& r) { return r.OutputPrintModeCMD(); }, "^MMT\r\n"},
      {"print mode 3", feed(3), [](auto& r) { return r.OutputPrintModeCMD(); }, "^MMC\r\n"},
      {"print mode 4", feed(4), [](auto& r) { return r.OutputPrintModeCMD(); }, "^MMA\r\n"},
      {"print mode 5", feed(5), [](auto& r) { return r.OutputPrintModeCMD(); }, "^MMS\r\n"},
      {"print mode 6", feed(6), [](auto& r) { return r.OutputPrintModeCMD(); }, "^MMR\r\n"},
      {"print mode 0", feed(0), [](auto& r) { return r.OutputPrintModeCMD(); }, ""},
      {"print mode 7", feed(7), [](auto& r) { return r.OutputPrintModeCMD(); }, ""},
      {"speed and backfeed", nullptr, [](auto& r) { return r.OutputSpeedMD(4, 2); }, "^PR4,,2\r\n"},
      {"speed only", nullptr, [](auto& r) { return r.OutputSpeedMD(4, -1); }, "^PR4\r\n"},
      {"backfeed only", nullptr, [](auto& r) { return r.OutputSpeedMD(-1, 2); }, "^PR,,2\r\n"},
      {"speed zero", nullptr, [](auto& r) { return r.OutputSpeedMD(0, -1); }, "^PR0\r\n"},
      {"no speeds", nullptr, [](auto& r) { return r.OutputSpeedMD(-1, -1); }, ""},
      {"backfeed N", nullptr, [](auto& r) { return r.OutputBackFeedCMD(0, 99); }, "~JSN\r\n"},
      {"backfeed A", nullptr, [](auto& r) { return r.OutputBackFeedCMD(1, 0); }, "~JSA\r\n"},
      {"backfeed B", nullptr, [](auto& r) { return r.OutputBackFeedCMD(2, 0); }, "~JSB\r\n"},
      {"backfeed O", nullptr, [](auto& r) { return r.OutputBackFeedCMD(3, 0); }, "~JSO\r\n"},
      {"backfeed 57%", nullptr, [](auto& r) { return r.OutputBackFeedCMD(4, 57); }, "~JS50\r\n"},
      {"backfeed -57%", nullptr, [](auto& r) { return r.OutputBackFeedCMD(4, -57); }, "~JS-50\r\n"},
      {"backfeed mode 5", nullptr, [](auto& r) { return r.OutputBackFeedCMD(5, 57); }, ""},
      {"backfeed mode -1", nullptr, [](auto& r) { return r.OutputBackFeedCMD(-1, 57); }, ""},
      {"port l,d,e", ap(1, 2, 0, 3), [](auto& r) { return r.OutputGPIOCMD(); }, "^JJ,1,l,,d,e"},
      {"port p,e,d", ap(0, 1, 1, 0), [](auto& r) { return r.OutputGPIOCMD(); }, "^JJ,0,p,,e,d"},
      {"port 0", ap(2, 7, 0, 0), [](auto& r) { return r.OutputGPIOCMD(); }, "^JJ,2,0,,d,d"},
      {"darkness", nullptr, [](auto& r) { return r.OutputABSDensityCMD(15); }, "~SD15"},
      {"darkness negative", nullptr, [](auto& r) { return r.OutputABSDensityCMD(-3); }, "~SD-3"},
      {"tear-off position", nullptr, [](auto& r) { return r.OutputTearOffCMD(8); }, "~TA008\r\n"},
      {"tear-off position back", nullptr, [](auto& r) { return r.OutputTearOffCMD(-16); }, "~TA-16\r\n"},
      {"tear-off beyond the printer's range", nullptr, [](auto& r) { return r.OutputTearOffCMD(500); }, "~TA120\r\n"},
      {"label home", nullptr, [](auto& r) { return r.OutputLabelHomeCMD(tagPOINT{0, 0}); }, "^LH0,0"},
      {"field origin", nullptr, [](auto& r) { return r.OutputFieldOriginCMD(tagPOINT{12, -3}); }, "^FO12,-3"},
      {"label width", nullptr, [](auto& r) { return r.OutputLabelWidthCMD(812); }, "^PW812"},
      {"length as given", fixed(0, 203, 0, 0), [](auto& r) { return r.OutputLabelHeightCMD(500); }, "^LL500"},
      {"A4 at 203", fixed(1, 203, 0, 0), [](auto& r) { return r.OutputLabelHeightCMD(500); }, "^LL2374"},
      {"A4 at 300", fixed(1, 300, 0, 0), [](auto& r) { return r.OutputLabelHeightCMD(500); }, "^LL3508"},
      {"A5 with offsets", fixed(2, 203, 5, 5), [](auto& r) { return r.OutputLabelHeightCMD(500); }, "^LL1758"},
      {"A6 at 203", fixed(3, 203, 0, 0), [](auto& r) { return r.OutputLabelHeightCMD(500); }, "^LL1183"},
      {"fixed 4 ignored", fixed(4, 203, 5, 5), [](auto& r) { return r.OutputLabelHeightCMD(500); }, "^LL500"},
      {"quantity, cut", nullptr, [](auto& r) { return r.OutputPrintCMD(3, 0, 3, true, false); }, "^PQ3,0,3,Y"},
      {"quantity", nullptr, [](auto& r) { return r.OutputPrintCMD(1, 1, 1, false, true); }, "^PQ1,1,1,N"},
      {"recall default", nullptr, [](auto& r) { return r.OutputRecallGraphicCMD(0, nullptr, nullptr, 1, 1); },
       "^XGR:SSGFX000.GRF,1,1"},
      {"recall named", nullptr,
       [](auto& r) { return r.OutputRecallGraphicCMD(1, Name("LOGO"), Name("PNG"), 2, 3); }, "^XGE:LOGO.PNG,2,3"},
      {"recall device 4", nullptr, [](auto& r) { return r.OutputRecallGraphicCMD(4, nullptr, nullptr, 1, 1); }, ""},
      {"recall device -1", nullptr, [](auto& r) { return r.OutputRecallGraphicCMD(-1, nullptr, nullptr, 1, 1); },
       ""},
      {"delete default", nullptr, [](auto& r) { return r.OutputDeleteFileCMD(0, nullptr, nullptr); },
       "^IDR:SSGFX000.GRF"},
      {"delete on A", nullptr, [](auto& r) { return r.OutputDeleteFileCMD(3, nullptr, Name("ZPL")); },
       "^IDA:SSGFX000.ZPL"},
      {"delete device 4", nullptr, [](auto& r) { return r.OutputDeleteFileCMD(4, nullptr, nullptr); }, ""},
      {"download z64", nullptr,
       [](auto& r) { return r.OutputDownloadGraphicsCMD(Name("abc"), 3, 3, 0); },
       "~DGR:SSGFX000.GRF,3,3,:Z64:eJxLTEoGAAJNASc=:f432\r\n"},
      {"download hex", nullptr, [](auto& r) { return r.OutputDownloadGraphicsCMD(Name("FF00A5"), 3, 3, 1); },
       "~DGR:SSGFX000.GRF,3,3,\r\nFF00A5\r\n"},
      {"download null", nullptr, [](auto& r) { return r.OutputDownloadGraphicsCMD(nullptr, 3, 3, 0); }, ""},
      {"download empty", nullptr, [](auto& r) { return r.OutputDownloadGraphicsCMD(Name("abc"), 0, 3, 0); }, ""},
      {"download format 2", nullptr, [](auto& r) { return r.OutputDownloadGraphicsCMD(Name("abc"), 3, 3, 2); }, ""},
      {"download format 65536", nullptr,
       [](auto& r) { return r.OutputDownloadGraphicsCMD(Name("abc"), 3, 3, 65536); }, ""},
  };
  // Each case gets a fresh zero-initialised record and renderer, so no setting or captured output
  // carries from one row into the next.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tagOEMCFG cfg{};
    if (c.settings) c.settings(cfg);
    BoundRenderer b(cfg);
    // The return value must report whether anything was written, so a writer that rejects its
    // input has to return false.
    EXPECT_EQ(c.call(b.r), !c.expected.empty());
    EXPECT_EQ(b.out.bytes, c.expected);
    // Exactly one sink call per command, so a command split across several writes fails even when
    // the joined bytes match.
    EXPECT_EQ(b.out.writes, c.expected.empty() ? 0 : 1);
  }
}

// Without the settings record nothing reaches the printer, and the writers
// that read settings do not touch the null record.
TEST(Writers, UnboundSettingsWriteNothing) {
  // Mixes writers that read the settings record with ones that take no settings, such as start
  // format and the download; every one is expected to fail while unbound.
  const Call kCalls[] = {
      [](auto& r) { return r.OutputStartFormatCMD(); },
      [](auto& r) { return r.OutputMediaTrackingCMD(); },
      [](auto& r) { return r.OutputPrintModeCMD(); },
      [](auto& r) { return r.OutputGPIOCMD(); },
      [](auto& r) { return r.OutputLabelHeightCMD(500); },
      [](auto& r) { return r.OutputRtcCMD(); },
      [](auto& r) { return r.OutputDownloadGraphicsCMD(Name("abc"), 3, 3, 0); },
      [](auto& r) { return r.StartDocCMD(); },
  };
  for (size_t i = 0; i < std::size(kCalls); ++i) {
    SCOPED_TRACE(i);
    // A bare renderer with a capture sink attached but no call to SetOemCfgPointer, so no settings
    // record is bound.
    CZPLIIRenderClass r;
    Captured out;
    AttachCapture(r, out);
    EXPECT_FALSE(kCalls[i](r));
    // Zero writes, not only a false return: the writer must give up before sending any part of its
    // command.
    EXPECT_EQ(out.writes, 0);
  }
}

// A failed write is reported, not hidden.
TEST(Writers, ReportsASinkThatTakesNothing) {
  BoundRenderer b;
  // This sink reports zero bytes taken for every write it receives.
  b.r.SetOutputSink([](const void*, size_t) { return size_t{0}; });
  // Both a short fixed command and the longer compressed download must turn the short write into a
  // false return.
  EXPECT_FALSE(b.r.OutputStartFormatCMD());
  EXPECT_FALSE(b.r.OutputDownloadGraphicsCMD(Name("abc"), 3, 3, 0));
}

TEST(Writers, DefaultOutputIsStandardOutput) {
  tagOEMCFG cfg{};
  CZPLIIRenderClass r;
  // Only the record is bound and SetOutputSink is never called, so the writers fall back to their
  // default output.
  r.SetOemCfgPointer(&cfg);
  testing::internal::CaptureStdout();
  r.OutputStartFormatCMD();
  r.OutputDownloadGraphicsCMD(Name("abc"), 3, 3, 0);
  r.OutputEndFormatCMD();
  // The three commands appear in call order with nothing between them.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "^XA\r\n~DGR:SSGFX000.GRF,3,3,:Z64:eJxLTEoGAAJNASc=:f432\r\n^XZ\r\n");
}

// The clock command renders an injected instant as local time, wrapped in its own ^XA and ^XZ.
TEST(Writers, ClockCommandUsesLocalTime) {
  struct Case {
    const char* tz;
    const char* expected;
  };
  const Case kCases[] = {
      {"UTC0", "^XA^ST12,06,2026,07,28,42,M^XZ\r\n"},
      {"EST5", "^XA^ST12,06,2026,02,28,42,M^XZ\r\n"},
      {"XYZ-9", "^XA^ST12,06,2026,16,28,42,M^XZ\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tz);
    // POSIX TZ offsets count hours west of UTC, so under EST5 the 07 hour becomes 02 and under
    // XYZ-9 it becomes 16.
    ScopedTimeZone zone(c.tz);
    BoundRenderer b;
    // The injected clock fixes the instant, so only the zone changes the expected hour field.
    b.r.SetClock([] { return kSixDecember0728_42Utc; });
    EXPECT_TRUE(b.r.OutputRtcCMD());
    EXPECT_EQ(b.out.bytes, c.expected);
    EXPECT_EQ(b.out.writes, 1);
  }
}

}  // namespace

/*
 * Checks the job-start block of commands the renderer builds from the settings record. StartDocCMD
 * writes nothing and holds the block; SendJobStart sends it later, when the first page goes out.
 * Each case changes one setting of the documented example and expects only its own commands to
 * change. A fixed clock and time zone make the ^ST line repeatable.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "zpl/zplii_render.h"
#include "zpl_test_support.h"

namespace {

// The settings of the documented job-start example.
tagOEMCFG ExampleSettings() {
  // A value of -1 leaves a command out: in the cases, speed 4 adds ^PR4 and applicator port 0 adds
  // ^JJ.
  tagOEMCFG c{};
  c.bUseRTC = false;
  c.nPrintSpeed = -1;
  c.nBackfeedRate = -1;
  c.sLabelType = 1;
  c.sPaperType = 2;
  c.sFeedModel = 0;
  c.nBackfeedMode = 0;
  c.sApSignal = -1;
  c.bDensityDefault = 0;
  c.sDensity = 15;
  return c;
}

const char kExample[] =
    "^XA\r\n"
    "^SZ2^JMA^MCY^PMN^MNW^LH0,0^LRN^MTT\r\n"
    "^PON^JZN\r\n"
    "~JSN\r\n"
    "^JUS~SD15\r\n"
    "^XZ\r\n";

TEST(StartDocCMD, ChoicesChangeOnlyTheirOwnCommands) {
  struct Case {
    const char* name;
    std::function<void(tagOEMCFG&)> change;
    const char* expected;
    // When false, ^JUS is dropped and ~SD stays, so the darkness is set for the job without being
    // saved in the printer.
    bool savesSettings = true;
  };
  const Case kCases[] = {
      {"example", [](tagOEMCFG&) {}, kExample},
      {"clock first",
       [](tagOEMCFG& c) { c.bUseRTC = true; },
       "^XA^ST12,06,2026,07,28,42,M^XZ\r\n"
       "^XA\r\n^SZ2^JMA^MCY^PMN^MNW^LH0,0^LRN^MTT\r\n^PON^JZN\r\n~JSN\r\n^JUS~SD15\r\n^XZ\r\n"},
      {"cutter",
       [](tagOEMCFG& c) { c.sFeedModel = 3; },
       "^XA\r\n^SZ2^JMA^MCY^PMN^MNW^LH0,0^LRN^MTT\r\n^PON^MMC\r\n^JZN\r\n~JSN\r\n^JUS~SD15\r\n^XZ\r\n"},
      {"applicator port",
       [](tagOEMCFG& c) { c.sApSignal = 0; },
       "^XA\r\n^SZ2^JMA^MCY^PMN^MNW^LH0,0^LRN^MTT\r\n^PON^JZN\r\n~JSN\r\n^JJ,0,0,,d,d^JUS~SD15\r\n^XZ\r\n"},
      {"printer's darkness",
       [](tagOEMCFG& c) { c.bDensityDefault = 1; },
       "^XA\r\n^SZ2^JMA^MCY^PMN^MNW^LH0,0^LRN^MTT\r\n^PON^JZN\r\n~JSN\r\n^JUS^XZ\r\n"},
      {"speed",
       [](tagOEMCFG& c) { c.nPrintSpeed = 4; },
       "^XA\r\n^SZ2^JMA^PR4\r\n^MCY^PMN^MNW^LH0,0^LRN^MTT\r\n^PON^JZN\r\n~JSN\r\n^JUS~SD15\r\n^XZ\r\n"},
      {"backfeed speed, no tracking, direct thermal",
       [](tagOEMCFG& c) {
         // Backfeed rate 2 adds ^PR,,2; label type 0 drops ^MNW; paper type 1 turns ^MTT into
         // ^MTD.
         c.nBackfeedRate = 2;
         c.sLabelType = 0;
         c.sPaperType = 1;
       },
       "^XA\r\n^SZ2^JMA^PR,,2\r\n^MCY^PMN^LH0,0^LRN^MTD\r\n^PON^JZN\r\n~JSN\r\n^JUS~SD15\r\n^XZ\r\n"},
      {"darkness from the low 32 bits",
       [](tagOEMCFG& c) { c.sDensity = (int64_t{1} << 32) + 30; },
       "^XA\r\n^SZ2^JMA^MCY^PMN^MNW^LH0,0^LRN^MTT\r\n^PON^JZN\r\n~JSN\r\n^JUS~SD30\r\n^XZ\r\n"},
      {"set-up not saved in the printer", [](tagOEMCFG&) {},
       "^XA\r\n^SZ2^JMA^MCY^PMN^MNW^LH0,0^LRN^MTT\r\n^PON^JZN\r\n~JSN\r\n~SD15\r\n^XZ\r\n", false},
  };
  // The zone and the fixed clock at 515 together make the ^ST date and time in the "clock first"
  // case come out the same on every machine.
  ScopedTimeZone zone("UTC0");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tagOEMCFG cfg = ExampleSettings();
    c.change(cfg);
    BoundRenderer b(cfg);
    b.r.SetSavesSettings(c.savesSettings);
    b.r.SetClock([] { return kSixDecember0728_42Utc; });
    // A false return together with the empty output shows that the block is held, not sent.
    EXPECT_FALSE(b.r.StartDocCMD());
    EXPECT_EQ(b.out.bytes, "") << "held for the first page that is sent";
    EXPECT_TRUE(b.r.SendJobStart());
    EXPECT_EQ(b.out.bytes, c.expected);
  }
}

}  // namespace

// The state file's check: a whole file from a damaged one, and every value
// a client could have stored against the rules for setting it.
#include "app/state_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A complete state text with one printer block and one finished job; the tests use it both as is
// and sealed, and a sealed check must give this exact text back.
const std::string kGood =
    "DNSSDName \"KYV Label Printers\"\n"
    "Contact\n"
    "DefaultPrinterID 1\n"
    "MaxImageSize 268435456 16384 16384\n"
    "NextPrinterID 2\n"
    "UUID urn:uuid:0b2c0ae3-0f5e-3e1d-7a4e-1f2e3d4c5b6a\n"
    "<Printer id=\"1\" name=\"labels\" did=\"\" uri=\"socket://127.0.0.1:9100\" driver=\"kyvzpl_203\">\n"
    "MaxActiveJobs 0\n"
    "MaxCompletedJobs 100\n"
    "NextJobId 3\n"
    "ImpressionsCompleted 2\n"
    "identify-actions-default sound\n"
    "label-mode-configured cutter\n"
    "media-col-default bottom=\"1\" left=\"1\" right=\"1\" name=\"oe_4x6-label_4x6in\" width=\"10160\" "
    "length=\"15240\" source=\"main-roll\" top=\"1\" type=\"direct-thermal\"\n"
    "print-color-mode-default monochrome\n"
    "printer-darkness-configured 50\n"
    "printer-resolution-default 203x203dpi\n"
    "cut-rhythm-default every-label\n"
    "cut-interval-default 7\n"
    "Job id=\"2\" name=\"label \\\"one\\\"\" username=\"root\" format=\"image/png\" state=\"9\" created=\"1700000000\"\n"
    "</Printer>\n";

// Each case says whether CheckStateText must judge the text whole; the printer count is compared
// only for whole texts.
TEST(StateFile, WholeAndDamagedTable) {
  const std::string sealed = SealState(kGood);
  struct Case {
    const char* name;
    std::string text;
    bool whole;
    size_t printers;
  } cases[] = {
      {"sealed", sealed, true, 1},
      {"without a seal, complete", kGood, true, 1},
      {"sealed, cut short", sealed.substr(0, sealed.size() - 10), false, 0},
      {"sealed, a byte changed", [&] {
         // Flipping one bit keeps the length, so this case differs from the cut-short one and only
         // the content check can catch it.
         std::string s = sealed;
         s[40] ^= 1;
         return s;
       }(), false, 0},
      {"cut inside the printer", kGood.substr(0, kGood.size() / 2), false, 0},
      {"cut at a line's end inside the printer", kGood.substr(0, kGood.find("NextJobId")), false, 0},
      {"empty", "", false, 0},
      {"nothing but zeros", std::string(4096, '\0'), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StateCheck check = CheckStateText(c.text);
    EXPECT_EQ(check.whole, c.whole) << check.damage;
    // A damaged text's printer list is not compared.
    if (c.whole) {
      EXPECT_EQ(check.printers.size(), c.printers);
    }
  }
  // On a sealed text the returned text must equal kGood, so the seal itself is stripped from
  // check.text.
  const StateCheck check = CheckStateText(sealed);
  EXPECT_TRUE(check.sealed);
  // gtest evaluates the streamed message only when the expectation fails, so front() is reached
  // only when refused is not empty.
  EXPECT_TRUE(check.refused.empty()) << check.refused.front();
  EXPECT_EQ(check.text, kGood);
  EXPECT_EQ(check.printers[0].name, "labels");
}

// A refused line must vanish from check.text while the file stays whole and its one printer stays;
// only that line is dropped.
TEST(StateFile, ValuesAreCheckedAsWhenSetTable) {
  const std::string printer =
      "<Printer id=\"1\" name=\"labels\" did=\"\" uri=\"socket://127.0.0.1:9100\" driver=\"kyvzpl_203\">\n";
  struct Case {
    const char* name;
    std::string line;      // inside the printer block
    bool kept;
  } cases[] = {
      {"vendor keyword", "cut-rhythm-default every-page", true},
      {"unknown vendor keyword", "cut-rhythm-default sometimes", false},
      {"vendor integer in range", "line-dashing-gap 3", false},  // not a -default
      {"vendor integer out of range", "cut-interval-default -5", false},
      {"darkness 1000", "printer-darkness-configured 1000", false},
      {"print-darkness-default", "print-darkness-default -20", true},
      {"speed", "print-speed-default 5080", true},
      {"label mode", "label-mode-configured sideways", false},
      {"tear-off beyond its range", "label-tear-offset-configured 2000", false},
      {"location", "Location dock 4", true},
      {"no contact", "Contact", true},
      {"contact", "Contact name=\"Ann\" email=\"ann@example.org\"", true},
      {"no default media", "media-col-default", true},
      {"no location", "Location", false},
      {"location with a control character", "Location dock\x01", false},
      {"broken UTF-8", "Location \xc3", false},
      {"job with a bad state", "Job id=\"4\" name=\"x\" username=\"u\" format=\"image/png\" state=\"42\"", false},
      {"job name with an unterminated quote", "Job id=\"4\" name=\"x username=\"u\" format=\"image/png\"", false},
      {"unknown directive", "DeviceURI socket://10.0.0.9", false},
      {"a printer inside a printer", "<Printer id=\"9\" name=\"evil\" did=\"\" uri=\"socket://10.0.0.9\" driver=\"kyvzpl_203\">", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For example, the first case gives "NextPrinterID 2\n<Printer ...>\ncut-rhythm-default
    // every-page\n</Printer>\n".
    const std::string text = "NextPrinterID 2\n" + printer + c.line + "\n</Printer>\n";
    const StateCheck check = CheckStateText(text);
    EXPECT_TRUE(check.whole) << check.damage;
    EXPECT_EQ(check.refused.empty(), c.kept) << (check.refused.empty() ? "" : check.refused.front());
    EXPECT_EQ(check.text.find(c.line) != std::string::npos, c.kept);
    ASSERT_EQ(check.printers.size(), 1u);
  }
  // Jobs whose document has not come (Create-Job) are left out without a
  // word, however many: counted as refused they stopped every save.
  std::string waiting;
  // This makes ids 4 to 199, that is 196 jobs, each with state 4 and no format.
  for (int id = 4; id < 200; ++id)
    waiting += "Job id=\"" + std::to_string(id) + "\" name=\"Untitled\" username=\"x\" state=\"4\"\n";
  const StateCheck awaiting = CheckStateText("NextPrinterID 2\n" + printer + "NextJobId 200\n" + waiting + "</Printer>\n");
  EXPECT_TRUE(awaiting.whole) << awaiting.damage;
  EXPECT_TRUE(awaiting.refused.empty()) << awaiting.refused.front();
  // Every waiting job line is gone, but NextJobId 200 stays.
  EXPECT_EQ(awaiting.text, "NextPrinterID 2\n" + printer + "NextJobId 200\n</Printer>\n");
  ASSERT_EQ(awaiting.printers.size(), 1u);

  // A printer the application does not take is left out whole.
  for (const char* bad : {"uri=\"http://example\"", "uri=\"socket://a b\"", "driver=\"other\"", "name=\"a/b\""}) {
    SCOPED_TRACE(bad);
    std::string line = printer;
    // For bad = "driver=\"other\"", key is "driver=", the text up to and including the first '='.
    const std::string key = std::string(bad).substr(0, std::string(bad).find('=') + 1);
    // Matching with the leading space finds the attribute and not a value that merely ends in the
    // key; adding 1 puts at on the key's first letter.
    const size_t at = line.find(" " + key) + 1;
    // The span runs from at through the value's closing quote: the first quote after at opens the
    // value, and the next one closes it. For example, driver="kyvzpl_203" becomes driver="other".
    line.replace(at, line.find('"', line.find('"', at) + 1) + 1 - at, bad);
    const StateCheck check = CheckStateText("NextPrinterID 2\n" + line + "NextJobId 3\n</Printer>\n");
    EXPECT_TRUE(check.printers.empty()) << line;
    // The whole printer block, including its NextJobId line, is dropped, so only the top-level
    // line remains.
    EXPECT_EQ(check.text, "NextPrinterID 2\n");
  }
}

}  // namespace

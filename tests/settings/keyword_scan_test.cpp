// The PPD main-keyword scan: line ends, quoting, comments and every rule that
// ends the scan early.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ppd_fixture.h"
#include "settings/option_access.h"

namespace {

using kyv::test::TempPpd;

// nullptr in `want` means the keyword must not be found.
struct Case {
  const char* name;
  std::string text;
  const char* keyword;
  const char* want;
};

// Writes the text to a temporary PPD and points the PPD variable at it, because GetPpdKeywordValue
// takes only the keyword and finds the file through the environment. The returned string is used
// after the file object has gone out of scope.
const char* Scan(const std::string& text, const char* keyword) {
  TempPpd file(text);
  setenv("PPD", file.path().c_str(), 1);
  return GetPpdKeywordValue(keyword);
}

TEST(GetPpdKeywordValue, LineRules) {
  // 8 characters of prefix, 260 x's and a closing quote make a 269-character physical line, past
  // the 255 limit, so the keyword after it is never reached.
  const std::string longLine = "*Long: \"" + std::string(260, 'x') + "\"\n";
  // A keyword of 41 characters, one over the 40 allowed, ends the scan before OutputDPI.
  const std::string longName = "*" + std::string(41, 'K') + ": 1\n";
  // A line that breaks a rule ends the whole scan, so a valid keyword after it is reported
  // missing. A quoted value runs across line ends and hides any keyword inside it.
  const Case kCases[] = {
      {"quoted value", "*PPD-Adobe: \"4.3\"\n*OutputDPI: \"203\"\n", "OutputDPI", "203"},
      {"bare value", "*OutputDPI: 300\n", "OutputDPI", "300"},
      {"blanks around value", "*OutputDPI:    600   \n", "OutputDPI", "600"},
      {"CR line ends", "*A: 1\r*OutputDPI: 203\r", "OutputDPI", "203"},
      {"CR LF line ends", "*A: 1\r\n*OutputDPI: 203\r\n", "OutputDPI", "203"},
      {"no final line end", "*A: 1\n*OutputDPI: 203", "OutputDPI", "203"},
      {"first match wins", "*OutputDPI: 203\n*OutputDPI: 300\n", "OutputDPI", "203"},
      {"match with an option name", "*OutputDPI opt/Text: \"150\"\n", "OutputDPI", "150"},
      {"case-sensitive keyword", "*outputdpi: 203\n", "OutputDPI", nullptr},
      {"comment line", "*%OutputDPI: 300\n", "OutputDPI", nullptr},
      {"comment before the line", "*% a comment\n*OutputDPI: 300\n", "OutputDPI", "300"},
      {"multi-line quoted value", "*Text: \"one\ntwo\"\n*OutputDPI: 203\n", "Text", "one\ntwo"},
      {"quoted value hides a keyword", "*Text: \"\n*OutputDPI: 999\n\"\n*OutputDPI: 203\n", "OutputDPI", "203"},
      {"*End and blank lines skipped", "*Text: \"x\"\n*End\n\n   \n*OutputDPI: 203\n", "OutputDPI", "203"},
      {"Ctrl-Z dropped", "*OutputDPI: 2\x1a" "03\n", "OutputDPI", "203"},
      {"after APLWORKSET START", "*A: 1\n*%APLWORKSET START\n*OutputDPI: 203\n", "OutputDPI", nullptr},
      {"text line ends the scan", "junk\n*OutputDPI: 203\n", "OutputDPI", nullptr},
      {"physical line over 255", longLine + "*OutputDPI: 203\n", "OutputDPI", nullptr},
      {"keyword over 40 characters", longName + "*OutputDPI: 203\n", "OutputDPI", nullptr},
      {"non-printable keyword", "*Bad\x01Key: 1\n*OutputDPI: 203\n", "OutputDPI", nullptr},
      {"slash in keyword", "*Bad/Key: 1\n*OutputDPI: 203\n", "OutputDPI", nullptr},
      {"no colon", "*OutputDPI\n", "OutputDPI", nullptr},
      {"empty file", "", "OutputDPI", nullptr},
      {"missing keyword", "*A: 1\n", "OutputDPI", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const char* got = Scan(c.text, c.keyword);
    if (!c.want) {
      EXPECT_EQ(got, nullptr) << got;
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.want);
    }
  }
}

// Each added line is 250 characters plus a newline. 1100 of them make 276100 bytes, over the
// 262144 of 256 KiB; 900 make 225900 and fit.
TEST(GetPpdKeywordValue, LogicalLineLimit) {
  // A quoted value may span lines, but not past 256 KiB.
  std::string text = "*Big: \"\n";
  for (int i = 0; i < 1100; ++i) text += std::string(250, 'a') + "\n";
  text += "\"\n*OutputDPI: 203\n";
  EXPECT_EQ(Scan(text, "OutputDPI"), nullptr);
  std::string fits = "*Big: \"\n";
  for (int i = 0; i < 900; ++i) fits += std::string(250, 'a') + "\n";
  fits += "\"\n*OutputDPI: 203\n";
  const char* got = Scan(fits, "OutputDPI");
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got, "203");
}

// A null keyword, an unset PPD variable and a path that cannot be opened each give null instead of
// failing.
TEST(GetPpdKeywordValue, NoFile) {
  EXPECT_EQ(GetPpdKeywordValue(nullptr), nullptr);
  unsetenv("PPD");
  EXPECT_EQ(GetPpdKeywordValue("OutputDPI"), nullptr);
  setenv("PPD", "/nonexistent/file.ppd", 1);
  EXPECT_EQ(GetPpdKeywordValue("OutputDPI"), nullptr);
}

// The first value must still read "203" after a second scan of another file, so a later call must
// not overwrite an earlier result.
TEST(GetPpdKeywordValue, ValueOutlivesTheNextCall) {
  const char* first = Scan("*OutputDPI: 203\n", "OutputDPI");
  const char* second = Scan("*OutputDPI: 300\n", "OutputDPI");
  ASSERT_TRUE(first && second);
  EXPECT_STREQ(first, "203");
  EXPECT_STREQ(second, "300");
}

}  // namespace

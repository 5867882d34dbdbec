/*
 * Checks how logging configuration text is trimmed, parsed into sections with defaults, and
 * applied by LogerManager. The Main section maps onto logger 0, and every other section gets a new
 * id. The manager tests use a started manager whose logger 0 writes into a temporary directory,
 * and they read back each threshold by probing prePushLog.
 */
#include "log/log_config.h"

#include <gtest/gtest.h>

#include <string>

#include "log/loger_manager.h"
#include "log_test_support.h"

namespace corvus {
namespace joblog {
namespace {

using testing::Emit;
using testing::Exists;
using testing::TempDir;
using testing::WriteFile;

TEST(TrimLogConfig, TrimsBlanksExtrasAndByteOrderMarks) {
  struct Case {
    const char* name;
    const char* text;
    const char* extra;
    const char* trimmed;
  };
  // Trimming works from both ends and mixes the kinds freely: blanks, tabs, CR, LF, a whole
  // byte-order mark and any character in extra. So "[[ main ]]" with "[]" leaves "main", while two
  // bytes of the mark alone stay as text.
  const Case kCases[] = {
      {"blanks and tabs", " \t key \r\n", "", "key"},
      {"byte-order mark", "\xEF\xBB\xBF level", "", "level"},
      {"mark after blanks", "  \xEF\xBB\xBF[main]", "", "[main]"},
      {"section brackets", "[[ main ]]", "[]", "main"},
      {"inner blanks kept", " a b ", "", "a b"},
      {"nothing but trimmed characters", " \t\xEF\xBB\xBF\r ", "", ""},
      {"partial mark is text", "\xEF\xBB" "x", "", "\xEF\xBB" "x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trimLogConfig(c.text, c.extra), c.trimmed);
  }
}

TEST(ParseConfigText, SectionsAndSettings) {
  const LogSectionMap sections = ParseConfigText(
      "\xEF\xBB\xBF# comment\r\n"
      "level=error\n"                      // outside any section: ignored
      "[MaIn]\r"
      "  LEVEL = Debug \n"
      "Path = /Var/Log/Jobs\n"
      "Name = Zaviv\n"
      "display\n"
      "OutFile = FALSE\n"
      "monthdir = yes\n"
      "limitsize = 12MiB\n"
      "reserve = 3600\n"
      "colour = blue\n"                    // unknown key
      "[other]\n"
      "fileline=0\n"
      "enable=false\n"
      "limitsize=none\n"
      "[main]\n"                           // continues Main
      "level = warning\n");
  // Keys and level words ignore case, and later lines win, so Main ends at 3 from "warning".
  // "[MaIn]" and "[main]" share one section stored as "Main", and values keep their case.
  ASSERT_EQ(sections.size(), 2u);
  const LogSectionConfig& main = sections.at("Main");
  EXPECT_EQ(main.key, "Main");
  EXPECT_EQ(main.level, 3);
  EXPECT_EQ(main.path, "/Var/Log/Jobs");
  EXPECT_EQ(main.name, "Zaviv");
  EXPECT_TRUE(main.display);
  EXPECT_FALSE(main.outfile);
  EXPECT_TRUE(main.monthdir);
  // Only the leading number counts: "12MiB" gives 12.
  EXPECT_EQ(main.limitsize, 12u);
  EXPECT_EQ(main.reserve, 3600);
  // fileline and enable were never set, so these are their defaults.
  EXPECT_TRUE(main.fileline);
  EXPECT_TRUE(main.enable);

  const LogSectionConfig& other = sections.at("other");
  // Unset name and path default to the section key and "./log/". A limitsize of "none" reads as 0.
  EXPECT_EQ(other.name, "other");
  EXPECT_EQ(other.path, "./log/");
  EXPECT_EQ(other.level, 1);
  EXPECT_FALSE(other.fileline);
  EXPECT_FALSE(other.enable);
  EXPECT_EQ(other.limitsize, 0u);
}

TEST(ParseConfigText, LevelWordsAndSwitchValues) {
  struct Case {
    const char* line;
    int level;
    bool display;
  };
  // Only "0" and "false" in any case turn display off. A bare key, an empty value, "no" and "1"
  // leave it on, and a bare level line keeps the default 1.
  const Case kCases[] = {
      {"level=trace", 0, true}, {"level=ALL", 0, true},     {"level=debug", 1, true},
      {"level=Info", 2, true},  {"level=warn", 3, true},    {"level=WARNING", 3, true},
      {"level=error", 4, true}, {"level=alarm", 5, true},   {"level=fatal", 6, true},
      {"level=verbose", 1, true}, {"level", 1, true},       {"display", 1, true},
      {"display=", 1, true},    {"display=0", 1, false},    {"display = False", 1, false},
      {"display=no", 1, true},  {"display=1", 1, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const LogSectionMap sections = ParseConfigText(std::string("[s]\n") + c.line);
    ASSERT_EQ(sections.count("s"), 1u);
    EXPECT_EQ(sections.at("s").level, c.level);
    EXPECT_EQ(sections.at("s").display, c.display);
  }
}

TEST(ParseConfigText, MalformedLinesAreIgnored) {
  const LogSectionMap sections = ParseConfigText(
      "=value\n"
      "[]\n"
      "level=fatal\n"        // the empty header opened no section
      "[\n"
      "===\n"
      "[unterminated\n"
      "level = = info\n"     // value "= info" is no level word
      "path\n"
      "\n\r\n\r\r"
      "[ spaced ]\n"
      "limitsize=99999999999999999999999\n"
      "reserve=-20\n");
  // The empty header opens no section, so the fatal level goes nowhere. "[unterminated" does open
  // one, and the blanks of "[ spaced ]" are trimmed.
  ASSERT_EQ(sections.size(), 2u);
  const LogSectionConfig& unterminated = sections.at("unterminated");
  EXPECT_EQ(unterminated.level, 1);
  // A bare "path" sets the path to empty rather than leaving the default.
  EXPECT_EQ(unterminated.path, "");
  const LogSectionConfig& spaced = sections.at("spaced");
  // An overlong limitsize is held at the largest 32-bit value, and a negative reserve is kept as
  // given.
  EXPECT_EQ(spaced.limitsize, 0xFFFFFFFFu);
  EXPECT_EQ(spaced.reserve, -20);
}

class ManagerConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(manager.setLoggerPath(0, dir.path().c_str()));
    ASSERT_TRUE(manager.start());
  }
  // The threshold of a logger as the statements see it.
  int Threshold(int id) {
    // Levels are tried from the lowest up, so the first one prePushLog accepts is the threshold;
    // -1 means none is accepted.
    for (int level = 0; level <= LOG_LEVEL_FATAL; ++level) {
      if (manager.prePushLog(id, level)) return level;
    }
    return -1;
  }

  TempDir dir;
  LogerManager manager;
};

TEST_F(ManagerConfig, MainSectionInAnyCaseSetsLoggerZero) {
  for (const char* header : {"[main]", "[MAIN]", "[ Main ]"}) {
    SCOPED_TRACE(header);
    // Reset before each header, so the warn level checked below comes from this pass.
    ASSERT_TRUE(manager.setLoggerLevel(0, LOG_DEBUG));
    const std::string path = "path=" + dir.path();
    EXPECT_TRUE(manager.configFromString((std::string(header) + "\nlevel=warn\n" + path).c_str()));
    EXPECT_EQ(Threshold(0), LOG_WARN);
    // The section sets logger 0 and registers no logger under its own name.
    EXPECT_EQ(manager.findLogger("main"), -1);
  }
}

TEST_F(ManagerConfig, UnchangedTextIsNotAppliedAgain) {
  const char* text = "[Main]\nlevel=info\n";
  EXPECT_TRUE(manager.configFromString(text));
  EXPECT_EQ(Threshold(0), LOG_INFO);
  manager.setLoggerLevel(0, LOG_ERROR);
  // The same text again counts as unchanged: the call still returns true, but the level set by
  // hand stays.
  EXPECT_TRUE(manager.configFromString(text));
  EXPECT_EQ(Threshold(0), LOG_ERROR);
  // The empty text sums to zero like the state before any text.
  EXPECT_TRUE(manager.configFromString(""));
  EXPECT_EQ(Threshold(0), LOG_ERROR);
}

TEST_F(ManagerConfig, EditKeepingTheByteSumIsStillApplied) {
  const std::string base = "[Main]\npath=" + dir.path() + "\nname=";
  ASSERT_TRUE(manager.configFromString((base + "ab").c_str()));
  Emit(manager, 0, LOG_INFO, "first");
  // "ab" and "ba" have the same byte sum, yet the new name takes effect, so the unchanged check
  // does not go by the sum alone.
  ASSERT_TRUE(manager.configFromString((base + "ba").c_str()));
  Emit(manager, 0, LOG_INFO, "second");
  EXPECT_TRUE(Exists(dir / "ab.log"));
  EXPECT_TRUE(Exists(dir / "ba.log"));
}

TEST_F(ManagerConfig, SectionsAreRegisteredInNameOrder) {
  EXPECT_TRUE(manager.configFromString("[b]\nlevel=error\n[a]\nlevel=info\n"));
  // "a" gets id 1 although "[b]" comes first; with Main at 0, that makes three active loggers.
  EXPECT_EQ(manager.findLogger("a"), 1);
  EXPECT_EQ(manager.findLogger("b"), 2);
  EXPECT_EQ(Threshold(1), LOG_INFO);
  EXPECT_EQ(Threshold(2), LOG_ERROR);
  EXPECT_EQ(manager.getStatusActiveLoggers(), 3u);
}

TEST_F(ManagerConfig, RefusedValuesKeepTheOldAttribute) {
  // An empty path is refused by setLoggerPath, so the logger keeps writing
  // where it did.
  EXPECT_TRUE(manager.configFromString("[Main]\npath=\nname=kept\n"));
  EXPECT_TRUE(Emit(manager, 0, LOG_INFO, "x"));
  EXPECT_TRUE(Exists(dir / "kept.log"));
}

TEST_F(ManagerConfig, TwentyLoggersAtMost) {
  std::string text;
  for (int i = 0; i < 25; ++i) text += "[k" + std::to_string(100 + i) + "]\n";
  EXPECT_TRUE(manager.configFromString(text.c_str()));
  // Main and k100 to k118 (ids 1 to 19) fill the 20 places. A new key is then refused, but an
  // existing key such as k105 still returns its id 6.
  EXPECT_EQ(manager.findLogger("k100"), 1);
  EXPECT_EQ(manager.findLogger("k118"), 19);
  EXPECT_EQ(manager.findLogger("k119"), -1);
  EXPECT_EQ(manager.createLogger("another"), -1);
  EXPECT_EQ(manager.createLogger("k105"), 6);
  EXPECT_EQ(manager.getStatusActiveLoggers(), 20u);
}

TEST_F(ManagerConfig, CreateLoggerTrimsKeysButFindLoggerDoesNot) {
  EXPECT_EQ(manager.createLogger(nullptr), -1);
  // Null, blank-only and overlong keys are refused. Other keys are trimmed before they are stored,
  // while findLogger compares its argument as given and with case.
  EXPECT_EQ(manager.createLogger(" \t "), -1);
  EXPECT_EQ(manager.createLogger(std::string(496, 'n').c_str()), -1);
  const int id = manager.createLogger("  spooler\t");
  EXPECT_EQ(id, 1);
  EXPECT_EQ(manager.createLogger("spooler"), 1);
  EXPECT_EQ(manager.findLogger("spooler"), 1);
  EXPECT_EQ(manager.findLogger("  spooler\t"), -1);
  EXPECT_EQ(manager.findLogger("Spooler"), -1);
  EXPECT_EQ(manager.findLogger(nullptr), -1);
  EXPECT_TRUE(manager.isLoggerEnable(id));
  EXPECT_EQ(manager.findLogger("Main"), 0);
}

TEST_F(ManagerConfig, ConfigFileIsSetOnceAndUpdatesOnlyExistingLoggers) {
  const std::string file = dir / "log.conf";
  EXPECT_FALSE(manager.updateConfig());
  // Remembered although it does not exist yet.
  EXPECT_FALSE(manager.config(file.c_str()));
  EXPECT_FALSE(manager.config((dir / "other.conf").c_str()));

  WriteFile(file, "[Main]\nlevel=error\npath=" + dir.path() + "\n[extra]\n");
  EXPECT_TRUE(manager.updateConfig());
  EXPECT_EQ(Threshold(0), LOG_ERROR);
  // An update only changes loggers that already exist, so [extra] registers nothing.
  EXPECT_EQ(manager.findLogger("extra"), -1);
}

TEST_F(ManagerConfig, ConfigReadsTheFileAndAutoUpdatePicksUpChanges) {
  const std::string file = dir / "log.conf";
  WriteFile(file, "[Main]\nlevel=info\npath=" + dir.path() + "\n[extra]\nlevel=fatal\n");
  EXPECT_TRUE(manager.config(file.c_str()));
  EXPECT_EQ(Threshold(0), LOG_INFO);
  EXPECT_EQ(manager.findLogger("extra"), 1);

  EXPECT_TRUE(manager.setAutoUpdate(1));
  WriteFile(file, "[Main]\nlevel=alarm\npath=" + dir.path() + "\n");
  // Waits up to 60 × 50 ms, three seconds, for the automatic update to pick up the new file.
  for (int i = 0; i < 60 && Threshold(0) != LOG_ALARM; ++i) usleep(50 * 1000);
  EXPECT_EQ(Threshold(0), LOG_ALARM);
}

TEST_F(ManagerConfig, NonRegularConfigFileIsRefused) {
  // A directory is not a regular file, so config refuses it.
  EXPECT_FALSE(manager.config(dir.path().c_str()));
}

}  // namespace
}  // namespace joblog
}  // namespace corvus

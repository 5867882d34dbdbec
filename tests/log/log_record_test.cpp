/*
 * Unit tests for the pieces that build one log record in a LogData buffer: the time, thread and
 * level prefix, the level name tables, the source file suffix, the CR LF ending and the bounded
 * JobLogStream writer. The helpers build a LogData with a chosen time, milliseconds, thread id and
 * level, and read back exactly contentLength bytes of its content. Each table-driven test runs its
 * cases under SCOPED_TRACE, so a failure names its case. Times are fixed through mktime in local
 * time, and one test switches TZ for its own lifetime so that daylight saving days can be checked.
 */
#include "log/log_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace corvus {
namespace joblog {
namespace {

// Builds a time_t from local wall-clock fields. A tm_isdst of -1 lets mktime work out whether
// daylight saving applies on that date instead of the caller fixing it.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return mktime(&local);
}

// Value-initialises LogData, so every field not set here starts empty.
LogData Record(time_t when, unsigned int milliseconds, unsigned int threadId, int level) {
  LogData data{};
  data.time = when;
  data.milliseconds = milliseconds;
  data.threadId = threadId;
  data.level = level;
  return data;
}

// Reads only contentLength bytes, so a stray byte past the counted text is not seen here; the
// terminator is checked separately.
std::string Text(const LogData& data) { return std::string(data.content, static_cast<size_t>(data.contentLength)); }

TEST(RecordPrefix, FieldsArePaddedAndLevelNamesPrinted) {
  struct Case {
    const char* name;
    unsigned int milliseconds, threadId;
    int level;
    const char* prefix;
  };
  // Thread ids under four digits are zero-padded to four and wider ids print in full, while
  // milliseconds always take three digits (45 gives 045). Out-of-range levels are clamped: 42
  // prints as LOG_FATAL and -5 as LOG_TRACE.
  const Case kCases[] = {
      {"documented example", 45, 4711, 1, "2026-12-06 07:05:09.045 [4711] LOG_DEBUG "},
      {"short thread id padded, 8-char INFO", 45, 42, 2, "2026-12-06 07:05:09.045 [0042] LOG_INFO "},
      {"8-char WARN", 0, 7, 3, "2026-12-06 07:05:09.000 [0007] LOG_WARN "},
      {"wide thread id in full", 999, 1234567, 4, "2026-12-06 07:05:09.999 [1234567] LOG_ERROR "},
      {"trace", 5, 10000, 0, "2026-12-06 07:05:09.005 [10000] LOG_TRACE "},
      {"alarm", 50, 9999, 5, "2026-12-06 07:05:09.050 [9999] LOG_ALARM "},
      {"fatal", 1, 1, 6, "2026-12-06 07:05:09.001 [0001] LOG_FATAL "},
      {"level above the table", 1, 1, 42, "2026-12-06 07:05:09.001 [0001] LOG_FATAL "},
      {"negative level", 1, 1, -5, "2026-12-06 07:05:09.001 [0001] LOG_TRACE "},
  };
  const time_t when = LocalTime(2026, 12, 6, 7, 5, 9);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LogData data = Record(when, c.milliseconds, c.threadId, c.level);
    WriteRecordPrefix(&data);
    EXPECT_EQ(Text(data), c.prefix);
    // The prefix writer also puts a NUL right after the last counted byte.
    EXPECT_EQ(data.content[data.contentLength], '\0');
  }
}

// LOG_STRING stores INFO and WARN with a trailing blank, as the last two checks show. The length
// returned by LevelName leaves that blank out, so the prefix keeps a single space after every
// level name.
TEST(RecordPrefix, LevelTablesKeepTheBlankOfInfoAndWarnOutOfThePrintedName) {
  const char* const kPrinted[] = {"LOG_TRACE", "LOG_DEBUG", "LOG_INFO", "LOG_WARN", "LOG_ERROR", "LOG_ALARM",
                                  "LOG_FATAL"};
  for (int level = 0; level < LOG_LEVEL_COUNT; ++level) {
    SCOPED_TRACE(level);
    int length = 0;
    const char* name = LevelName(level, &length);
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), kPrinted[level]);
  }
  EXPECT_STREQ(LOG_STRING[2], "LOG_INFO ");
  EXPECT_STREQ(LOG_STRING[3], "LOG_WARN ");
}

// A zone with daylight saving, given as a rule so no zone database is needed.
class ScopedTimeZone {
 public:
  // Saves the old TZ so the destructor can restore it, or unset it if there was none. tzset makes
  // the C library reread TZ at once, both here and on restore.
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

TEST(RecordPrefix, DaylightSavingDaysPrintTheWallClock) {
  // Under this rule 2026-03-29 has 23 hours and 2026-10-25 has 25, as the case names state.
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    const char* name;
    int month, earlierDay, day, hour, minute;
    const char* prefixStart;
  };
  // Each case first formats a record earlier the same day, as a running
  // filter would, so a day cached from it cannot leak into the next record.
  const Case kCases[] = {
      {"first hour after a 23-hour day", 3, 29, 30, 0, 30, "2026-03-30 00:30:00"},
      {"after the spring change", 3, 29, 29, 12, 0, "2026-03-29 12:00:00"},
      {"last hour of a 25-hour day", 10, 25, 25, 23, 30, "2026-10-25 23:30:00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LogData earlier = Record(LocalTime(2026, c.month, c.earlierDay, 0, 10, 0), 0, 1, 1);
    WriteRecordPrefix(&earlier);
    LogData data = Record(LocalTime(2026, c.month, c.day, c.hour, c.minute, 0), 0, 1, 1);
    WriteRecordPrefix(&data);
    // Compares only the 19 characters of YYYY-MM-DD hh:mm:ss. The rest of the prefix is covered by
    // the first test.
    EXPECT_EQ(Text(data).substr(0, 19), c.prefixStart);
  }
}

TEST(RecordSuffix, NamesTheSourceBaseNameAndLine) {
  struct Case {
    const char* name;
    const char* file;
    int line;
    const char* suffix;
  };
  const Case kCases[] = {
      {"path with directories", "src/filter/rastokyvzpl.cpp", 502, " rastokyvzpl.cpp:502"},
      {"backslash path", "C:\\work\\render.cpp", 17, " render.cpp:17"},
      {"mixed separators", "a\\b/c.cpp", 3, " c.cpp:3"},
      {"tag without directories", "rastokyvzpl", 88, " rastokyvzpl:88"},
      {"null file", nullptr, 88, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LogData data{};
    AppendFormat(&data, "msg");
    AppendSourceSuffix(&data, c.file, c.line);
    EXPECT_EQ(Text(data), std::string("msg") + c.suffix);
  }
}

TEST(RecordEnd, EveryRecordEndsInCrLfAndStaysWithin8191Bytes) {
  struct Case {
    const char* name;
    int textLength;
    int recordLength;
  };
  // A record never exceeds 8191 bytes including CR LF. Text of up to 8189 bytes is kept whole;
  // longer text is cut to 8189, so that CR LF end at byte 8191 and index 8191 holds the NUL.
  const Case kCases[] = {
      {"empty", 0, 2},
      {"short", 10, 12},
      {"last length with room for CR LF", 8189, 8191},
      {"one more byte", 8190, 8191},
      {"full buffer", 8192, 8191},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LogData data{};
    // Filling the buffer with x lets the last check show that the kept text is untouched and that
    // CR LF overwrite text rather than being placed past it.
    std::memset(data.content, 'x', sizeof data.content);
    data.contentLength = c.textLength;
    TerminateRecord(&data);
    ASSERT_EQ(data.contentLength, c.recordLength);
    EXPECT_EQ(data.content[c.recordLength - 2], '\r');
    EXPECT_EQ(data.content[c.recordLength - 1], '\n');
    EXPECT_EQ(data.content[c.recordLength], '\0');
    EXPECT_EQ(std::string(data.content, static_cast<size_t>(c.recordLength - 2)).find_first_not_of('x'),
              std::string::npos);
  }
}

TEST(RecordEnd, AMessageThatFillsTheBufferGivesExactly8191BytesWithoutSuffix) {
  LogData data = Record(LocalTime(2026, 12, 6, 7, 5, 9), 45, 4711, 1);
  WriteRecordPrefix(&data);
  const std::string longText(10000, 'm');
  AppendFormat(&data, "%s", longText.c_str());
  // AppendFormat stops at LOG_CONTENT_SIZE. TerminateRecord then cuts the record back to 8191
  // bytes, so the suffix finds no room and the record ends in message bytes followed by CR LF
  // (8191 minus 5 gives the offset 8186).
  EXPECT_EQ(data.contentLength, LOG_CONTENT_SIZE);
  AppendSourceSuffix(&data, "src/x.cpp", 9);
  TerminateRecord(&data);
  const std::string record = Text(data);
  ASSERT_EQ(record.size(), 8191u);
  EXPECT_EQ(record.substr(0, 41), "2026-12-06 07:05:09.045 [4711] LOG_DEBUG ");
  EXPECT_EQ(record.substr(8186), "mmm\r\n");
}

TEST(JobLogStream, WritesOnlyWhatTheRoomAllows) {
  char buffer[80];
  int length = 0;
  JobLogStream out(buffer, sizeof buffer, &length);
  out.writeString(std::string(10, 'a').c_str());
  // The second argument is a zero-padded width, so 12345 becomes 00012345.
  out.writeULongLong(12345, 8);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "aaaaaaaaaa00012345");
  // 62 bytes left: numbers need more than 64.
  out.writeLongLong(-7);
  EXPECT_EQ(length, 18);
  // A string too long for the remaining room is cut to fill the buffer exactly: 62 of its 100
  // bytes are written.
  out.writeString(std::string(100, 'b').c_str());
  EXPECT_EQ(length, 80);
  out.writeChar('c');
  EXPECT_EQ(length, 80);

  // A char is written only while at least two bytes remain, so writeChar never fills the last
  // byte: at 78 it writes, at 79 it refuses.
  length = 78;
  out.writeChar('d');
  EXPECT_EQ(length, 79);
  out.writeChar('e');
  EXPECT_EQ(length, 79);
}

}  // namespace
}  // namespace joblog
}  // namespace corvus

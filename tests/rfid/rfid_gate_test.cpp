/*
 * Checks how a job title is split at its first two underscores into prefix, flag and RFID field,
 * and how the field is decoded into save area, data type and data. It also checks how HandleRfid
 * turns that into one binary record on the output stream, or into an ERROR line on the error
 * stream. RunGate runs the gate with both streams captured in memory, and Bytes and Record build
 * the expected records byte for byte. A title without the exact, case-sensitive flag passes and
 * writes nothing. A flagged title with a bad area, type, byte or length is refused, and nothing is
 * written to the output.
 */
#include "rfid/parse_job_name.h"
#include "rfid/rfid_gate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Holds what the gate wrote to its output and error streams for one call.
struct Streams {
  std::string out, err;
};

// Runs the gate with both streams captured in memory.
bool RunGate(const char* title, Streams* s) {
  // open_memstream updates the buffer pointer and size only on a flush or close, so both streams
  // are closed before the strings are copied; the buffers belong to the caller and are freed
  // afterwards.
  char* outBuf = nullptr;
  char* errBuf = nullptr;
  size_t outLen = 0, errLen = 0;
  std::FILE* out = open_memstream(&outBuf, &outLen);
  std::FILE* err = open_memstream(&errBuf, &errLen);
  const bool result = HandleRfid(title, out, err);
  std::fclose(out);
  std::fclose(err);
  s->out.assign(outBuf, outLen);
  s->err.assign(errBuf, errLen);
  std::free(outBuf);
  std::free(errBuf);
  return result;
}

// Each int becomes one char, so 0xFF is written as the byte 0xFF and the record bytes can be
// listed as plain numbers.
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// For n bytes of data the record is nine bytes followed by the data, with n + 6 in the second byte
// and n + 1 in the seventh; "ABC" gives FF 09 60 01 01 FF 04 FF 01 and then ABC, twelve bytes in
// all.
std::string Record(int area, int type, const std::string& data) {
  const int n = static_cast<int>(data.size());
  return Bytes({0xFF, n + 6, 0x60, area, type, 0xFF, n + 1, 0xFF, 0x01}) + data;
}

TEST(ParseJobName, SplitsTitleIntoParts) {
  struct Case {
    const char* title;
    const char* prefix;
    const char* flag;
    const char* field;
    bool rfid;
    int area, type;
    const char* data;
  };
  // The field's second and third characters give save area and data type, and the data starts at
  // the fourth. A missing or unrecognised digit gives area 4 or type 3, as with "021", "019X", "0"
  // and "". The data part is filled in even when the flag is wrong, and it may itself hold further
  // underscores.
  const Case kCases[] = {
      {"label_wwRFID_011ABC", "label", "wwRFID", "011ABC", true, 1, 1, "ABC"},
      {"label_wwRFID_012A1B2", "label", "wwRFID", "012A1B2", true, 1, 2, "A1B2"},
      {"label_wwRFID_031ABC", "label", "wwRFID", "031ABC", true, 3, 1, "ABC"},
      {"label_wwRFID_021ABC", "label", "wwRFID", "021ABC", true, 4, 1, "ABC"},
      {"label_wwRFID_01", "label", "wwRFID", "01", true, 1, 3, ""},
      {"label_wwRFID_0", "label", "wwRFID", "0", true, 4, 3, ""},
      {"label_wwRFID_", "label", "wwRFID", "", true, 4, 3, ""},
      {"label_wwRFID_019X", "label", "wwRFID", "019X", true, 1, 3, "X"},
      {"_wwRFID_011A", "", "wwRFID", "011A", true, 1, 1, "A"},
      {"x_wwRFID_011A_B", "x", "wwRFID", "011A_B", true, 1, 1, "A_B"},
      {"a_WWRFID_011ABC", "a", "WWRFID", "011ABC", false, 4, 3, "ABC"},
      {"report.pdf", "", "", "", false, 4, 3, ""},
      {"only_one", "only", "", "", false, 4, 3, ""},
      {"", "", "", "", false, 4, 3, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    const ParseJobName job(c.title);
    EXPECT_EQ(job.strJobName, c.title);
    EXPECT_EQ(job.strPrefix, c.prefix);
    EXPECT_EQ(job.strFlag, c.flag);
    EXPECT_EQ(job.strRfidField, c.field);
    EXPECT_EQ(job.IsRfid(), c.rfid);
    EXPECT_EQ(job.SaveArea(), c.area);
    EXPECT_EQ(job.DataType(), c.type);
    EXPECT_EQ(job.DataAscii(), c.data);
  }
}

// A null title behaves like an empty one: it is not RFID and it gets the default save area 4.
TEST(ParseJobName, NullTitleIsNotRfid) {
  const ParseJobName job(nullptr);
  EXPECT_FALSE(job.IsRfid());
  EXPECT_EQ(job.SaveArea(), 4);
}

TEST(HandleRfid, GateAndRecordPerTitle) {
  struct Case {
    std::string title;
    bool result;
    std::string record;      // exact bytes on the output stream
    const char* errorWords;  // part of the "ERROR:" line, or "" for none
  };
  // Data of exactly kMaxRfidData bytes is accepted; one byte more is refused as longer.
  const std::string max(kMaxRfidData, 'Z');
  // Only area 1 with type 1 or 2 is written. Type 2 data must be hexadecimal digits, yet it is
  // written as its ASCII characters, so "A1B2" gives n = 4 and 0x0A in the second byte. The area
  // is checked before the type, so "0" fails on the area. '^' and '~' are refused as command
  // characters even inside hex data and even at the length limit.
  const Case kCases[] = {
      {"label_wwRFID_011ABC", true,
       Bytes({0xFF, 0x09, 0x60, 0x01, 0x01, 0xFF, 0x04, 0xFF, 0x01, 'A', 'B', 'C'}), ""},
      {"label_wwRFID_012A1B2", true,
       Bytes({0xFF, 0x0A, 0x60, 0x01, 0x02, 0xFF, 0x05, 0xFF, 0x01, 'A', '1', 'B', '2'}), ""},
      {"x_wwRFID_011A_B", true, Record(1, 1, "A_B"), ""},
      {"x_wwRFID_012deadBEEF09", true, Record(1, 2, "deadBEEF09"), ""},
      // Bytes above 0x7F are text in some encoding, not control bytes.
      {"x_wwRFID_011caf\xC3\xA9", true, Record(1, 1, "caf\xC3\xA9"), ""},
      {"x_wwRFID_011 !\"#$%&'()*+,-./:;<=>?@[\\]_`{|}", true, Record(1, 1, " !\"#$%&'()*+,-./:;<=>?@[\\]_`{|}"), ""},
      {"x_wwRFID_011" + max, true, Record(1, 1, max), ""},
      {"report.pdf", true, "", ""},
      {"a_WWRFID_011ABC", true, "", ""},
      {"only_one", true, "", ""},
      {"label_wwRFID_031ABC", false, "", "save area"},
      {"label_wwRFID_021ABC", false, "", "save area"},
      {"label_wwRFID_0", false, "", "save area"},
      {"label_wwRFID_01", false, "", "data type"},
      {"label_wwRFID_013ABC", false, "", "data type"},
      {"label_wwRFID_011", false, "", "no data"},
      {"label_wwRFID_011AB\tC", false, "", "control"},
      {"label_wwRFID_011AB\x1b" "C", false, "", "control"},
      {"label_wwRFID_011AB\x7f", false, "", "control"},
      {"label_wwRFID_011^XZ\r\n", false, "", "control"},
      // A title must not put printer commands into the stream.
      {"label_wwRFID_011^XA^JUF^XZ", false, "", "command characters"},
      {"label_wwRFID_011AB~JR", false, "", "command characters"},
      {"x_wwRFID_011 ~", false, "", "command characters"},
      {"x_wwRFID_011" + std::string(kMaxRfidData - 1, 'Z') + "^", false, "", "command characters"},
      {"label_wwRFID_012A1^B2", false, "", "command characters"},
      {"label_wwRFID_012~", false, "", "command characters"},
      {"label_wwRFID_012A1G2", false, "", "hexadecimal"},
      {"label_wwRFID_012A1 B2", false, "", "hexadecimal"},
      {"label_wwRFID_0120x12", false, "", "hexadecimal"},
      {"x_wwRFID_011" + max + "Z", false, "", "longer"},
      {"x_wwRFID_012" + std::string(300, 'F'), false, "", "longer"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    Streams s;
    EXPECT_EQ(RunGate(c.title.c_str(), &s), c.result);
    EXPECT_EQ(s.out, c.record);
    // A refusal writes one line to the error stream that starts with "ERROR: ", contains the
    // reason and ends with a newline; an accepted title writes nothing there.
    if (*c.errorWords) {
      EXPECT_EQ(s.err.rfind("ERROR: ", 0), 0u) << s.err;
      EXPECT_NE(s.err.find(c.errorWords), std::string::npos) << s.err;
      EXPECT_EQ(s.err.back(), '\n');
    } else {
      EXPECT_EQ(s.err, "");
    }
  }
}

// Each call is one page: the record repeats for every page of the job.
TEST(HandleRfid, RecordRepeatsPerCall) {
  // RunGate overwrites both strings on each call, so s.out holds only that call's record when it
  // is appended.
  Streams s;
  std::string all;
  for (int page = 0; page < 3; ++page) {
    ASSERT_TRUE(RunGate("label_wwRFID_011ABC", &s));
    all += s.out;
  }
  EXPECT_EQ(all, Record(1, 1, "ABC") + Record(1, 1, "ABC") + Record(1, 1, "ABC"));
}

TEST(HandleRfid, FailedWriteEndsTheJob) {
  // /dev/null opened for reading makes the record write fail. The setvbuf below comes before any
  // other operation on that stream, which the C library requires for it to take effect.
  std::FILE* readOnly = std::fopen("/dev/null", "r");
  ASSERT_NE(readOnly, nullptr);
  char* errBuf = nullptr;
  size_t errLen = 0;
  std::FILE* err = open_memstream(&errBuf, &errLen);
  // Unbuffered so the failure shows at the one write, not at a later flush.
  std::setvbuf(readOnly, nullptr, _IONBF, 0);
  EXPECT_FALSE(HandleRfid("label_wwRFID_011ABC", readOnly, err));
  // The error stream is closed before errBuf is read, so its contents and length are in place.
  std::fclose(err);
  EXPECT_NE(std::string(errBuf, errLen).find("ERROR: Unable to write the RFID record"), std::string::npos);
  std::free(errBuf);
  std::fclose(readOnly);
}

}  // namespace

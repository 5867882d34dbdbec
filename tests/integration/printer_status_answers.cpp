#include "printer_status_answers.h"

#include <cstdio>
#include <cstring>

namespace kyv {
namespace integration {

namespace {

constexpr char kErrorQuery[] = "~HQES";
constexpr char kHostQuery[] = "~HS";

// How much of `query` the bytes at `p` (n of them) match: the whole query,
// a beginning of it cut by the end of the bytes, or nothing.
enum class Match { kNone, kPart, kWhole };
// Compares only min(n, query length) bytes, so "~H" at the very end of the data is kPart of both
// queries, while "~HX" is kNone of both.
Match MatchAt(const char* p, size_t n, const char* query) {
  const size_t q = std::strlen(query);
  const size_t k = n < q ? n : q;
  if (std::memcmp(p, query, k) != 0) return Match::kNone;
  return k == q ? Match::kWhole : Match::kPart;
}

}  // namespace

// The flag digit is 1 when any bit is set, and the whole mask follows in eight hex digits: errors
// 0x5 gives "1 00000000 00000005".
std::string ErrorStatusAnswer(const PrinterCondition& c) {
  char text[256];
  std::snprintf(text, sizeof text,
                "\x02\r\n  PRINTER STATUS                    \r\n"
                "   ERRORS:         %d 00000000 %08X \r\n"
                "   WARNINGS:       %d 00000000 %08X \r\n\x03\r\n",
                c.errors ? 1 : 0, c.errors, c.warnings ? 1 : 0, c.warnings);
  return text;
}

// Single bits become 0/1 fields: 0x1 and 0x10 in the first frame's second and last fields, and 0x4
// and 0x2 in the second frame's third and fourth fields.
std::string HostStatusAnswer(const PrinterCondition& c) {
  char text[256];
  std::snprintf(text, sizeof text,
                "\x02" "030,%d,%d,%04d,000,0,0,0,000,0,0,%d\x03\r\n"
                "\x02" "001,0,%d,%d,%d,2,6,0,00000000,1,000\x03\r\n"
                "\x02" "1234,0\x03\r\n",
                (c.errors & 0x1) ? 1 : 0, c.paused ? 1 : 0, c.labelLengthDots, (c.errors & 0x10) ? 1 : 0,
                (c.errors & 0x4) ? 1 : 0, (c.errors & 0x2) ? 1 : 0, c.thermalTransfer ? 1 : 0);
  return text;
}

std::string StatusQueries::Take(const char* data, size_t size, const PrinterCondition& condition,
                                std::string* reply) {
  const std::string in = carry_ + std::string(data, size);
  carry_.clear();
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    // The line end that follows a query belongs to it: "\r\n", or part of it.
    if (skipLineEnd_ == 1 && in[i] == '\r') {
      skipLineEnd_ = 2;
      ++i;
      continue;
    }
    if (skipLineEnd_ != 0 && in[i] == '\n') {
      skipLineEnd_ = 0;
      ++i;
      continue;
    }
    skipLineEnd_ = 0;
    if (in[i] != '~') {
      out += in[i++];
      continue;
    }
    const Match error = MatchAt(in.data() + i, in.size() - i, kErrorQuery);
    const Match host = MatchAt(in.data() + i, in.size() - i, kHostQuery);
    // A partial match only happens when the data ends inside a query, so those bytes wait for the
    // next read instead of going out as job data.
    if (error == Match::kPart || host == Match::kPart) {
      carry_ = in.substr(i);
      break;
    }
    if (error == Match::kNone && host == Match::kNone) {
      out += in[i++];
      continue;
    }
    // The query is consumed even when it goes unanswered: ~HQES is answered only for kBoth, and
    // ~HS for anything but kNone.
    asked_ = true;
    skipLineEnd_ = 1;
    if (error == Match::kWhole) {
      // sizeof counts the terminator, so this skips the 5 characters of ~HQES.
      i += sizeof kErrorQuery - 1;
      if (condition.answers == PrinterCondition::kBoth) *reply += ErrorStatusAnswer(condition);
    } else {
      i += sizeof kHostQuery - 1;
      if (condition.answers != PrinterCondition::kNone) *reply += HostStatusAnswer(condition);
    }
  }
  return out;
}

std::string StatusQueries::Rest() {
  std::string rest;
  rest.swap(carry_);
  return rest;
}

}  // namespace integration
}  // namespace kyv

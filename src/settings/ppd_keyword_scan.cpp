// The PPD main-keyword scan. Only the output resolution is read this way: it
// is a private keyword that the PPD library keeps no typed field for.
#include <cups/file.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <list>
#include <mutex>
#include <optional>
#include <string>

#include "settings/option_access.h"

namespace {

constexpr size_t kLineStep = 1024;
constexpr size_t kLineMax = 262144;  // bytes of a logical line, terminator included
constexpr size_t kPhysicalMax = 255;
constexpr size_t kNameMax = 40;
constexpr size_t kTranslationMax = 255;

enum class LineResult { kLine, kEnd, kFail };

// Reads one logical line: a quoted value opened after the colon may span
// several physical lines, whose ends are kept as LF.
LineResult ReadLogicalLine(cups_file_t* fp, std::string* line) {
  line->clear();
  size_t capacity = kLineStep;
  bool sawColon = false;
  bool inString = false;
  size_t physical = 0;
  int ch;
  while ((ch = cupsFileGetChar(fp)) != EOF) {
    if (ch == 0x1A) continue;
    if (ch == '\r' || ch == '\n') {
      if (ch == '\r' && cupsFilePeekChar(fp) == '\n') cupsFileGetChar(fp);
      if (!inString) break;
      ch = '\n';
      physical = 0;
    } else if (++physical > kPhysicalMax) {
      return LineResult::kFail;
    }
    if (line->size() + 1 >= capacity) {
      capacity += kLineStep;
      if (capacity > kLineMax) return LineResult::kFail;
    }
    line->push_back(static_cast<char>(ch));
    const bool comment = line->size() >= 2 && (*line)[0] == '*' && (*line)[1] == '%';
    if (ch == ':' && !comment) sawColon = true;
    if (ch == '"' && sawColon && !comment) inString = !inString;
  }
  if (ch == EOF && line->empty()) return LineResult::kEnd;
  if (!line->empty() && line->back() == '\n') line->pop_back();
  return LineResult::kLine;
}

bool IsPpdSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsPrintable(char c) { return c > 0x20 && c < 0x7F; }

// Reads a name (main keyword or option) of printable characters other than
// '/' up to a stop character; false when it breaks the rules.
bool ReadName(const std::string& line, size_t* pos, std::string* name) {
  name->clear();
  while (*pos < line.size()) {
    char c = line[*pos];
    if (c == ':' || c == '/' || IsPpdSpace(c)) break;
    if (!IsPrintable(c) || name->size() >= kNameMax) return false;
    name->push_back(c);
    ++*pos;
  }
  return true;
}

// Length of a translation string once its <hex> runs are decoded.
size_t DecodedLength(const std::string& text) {
  size_t n = 0;
  bool inHex = false;
  int digits = 0;
  for (char c : text) {
    if (!inHex && c == '<') {
      inHex = true;
      digits = 0;
    } else if (inHex && c == '>') {
      inHex = false;
    } else if (inHex) {
      if (std::isxdigit(static_cast<unsigned char>(c)) && ++digits == 2) {
        ++n;
        digits = 0;
      }
    } else {
      ++n;
    }
  }
  return n;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsPpdSpace(s[b])) ++b;
  while (e > b && IsPpdSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Examines one logical line: nullopt to go on, a value when the keyword
// matched; *fail is set when the line ends the scan.
std::optional<std::string> ExamineLine(const std::string& line, const char* keyword, bool* fail) {
  if (line.empty() || line.compare(0, 2, "*%") == 0 || line == "*End" || line == "*") return std::nullopt;
  if (line[0] != '*') {
    for (char c : line)
      if (!IsPpdSpace(c)) *fail = true;
    return std::nullopt;
  }
  size_t pos = 1;
  std::string name;
  if (!ReadName(line, &pos, &name) || (pos < line.size() && line[pos] == '/')) {
    *fail = true;
    return std::nullopt;
  }
  if (name == "End") return std::nullopt;
  if (pos < line.size() && IsPpdSpace(line[pos])) {
    while (pos < line.size() && IsPpdSpace(line[pos]) && line[pos] != '\n') ++pos;
    std::string option;
    if (!ReadName(line, &pos, &option)) {
      *fail = true;
      return std::nullopt;
    }
    if (pos < line.size() && line[pos] == '/') {
      // The translation itself is not needed, only its length is checked.
      size_t colon = line.find(':', pos + 1);
      size_t end = colon == std::string::npos ? line.size() : colon;
      if (DecodedLength(line.substr(pos + 1, end - pos - 1)) > kTranslationMax) {
        *fail = true;
        return std::nullopt;
      }
      pos = end;
    }
  }
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size() || line[pos] != ':') return std::nullopt;
  std::string value = Trim(line.substr(pos + 1));
  if (!value.empty() && value.back() == '"') {
    value.pop_back();
    if (!value.empty()) value.erase(0, 1);
  }
  if (name != keyword) return std::nullopt;
  return value;
}

}  // namespace

const char* GetPpdKeywordValue(const char* keyword) {
  if (!keyword) return nullptr;
  const char* path = std::getenv("PPD");
  if (!path) return nullptr;
  cups_file_t* fp = cupsFileOpen(path, "r");
  if (!fp) return nullptr;

  // Values are handed out as C strings that callers keep for the whole job;
  // the printer application's jobs ask from several threads at once.
  static std::mutex foundLock;
  static std::list<std::string> found;
  const char* result = nullptr;
  std::string line;
  for (;;) {
    if (ReadLogicalLine(fp, &line) != LineResult::kLine) break;
    if (line == "*%APLWORKSET START") break;
    bool fail = false;
    std::optional<std::string> value = ExamineLine(line, keyword, &fail);
    if (fail) break;
    if (value) {
      // A caller that runs many jobs asks again and again: one copy per value.
      std::lock_guard<std::mutex> lock(foundLock);
      auto same = std::find(found.begin(), found.end(), *value);
      if (same == found.end()) same = found.insert(found.end(), std::move(*value));
      result = same->c_str();
      break;
    }
  }
  cupsFileClose(fp);
  return result;
}

/*
 * Turns configuration text into per-section settings. ParseConfigText splits the text into lines,
 * and parseConfigLine tracks the current section through headers and hands each "key = value" pair
 * to ApplySetting, which maps the lower-cased key onto a LogSectionConfig field. A section gets
 * the struct defaults at its first header, and later lines only overwrite fields, so a repeated
 * header resumes the same section. Values parse leniently: unknown keys and level words are
 * ignored, and numbers take their leading digits. ConfigChecksum is a plain byte sum over the same
 * text.
 */
#include "log/log_config.h"

#include <climits>
#include <cstring>

namespace corvus {
namespace joblog {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkSize = 3;
constexpr char kBlanks[] = " \t\r\n";

bool IsTrimmed(char c, const char* extra) {
  // The '\0' test is needed because strchr also finds the terminating zero, which would otherwise
  // make a zero byte count as trimmable.
  return c != '\0' && (std::strchr(kBlanks, c) != nullptr || std::strchr(extra, c) != nullptr);
}

std::string Lower(std::string text) {
  for (char& c : text) {
    // Only ASCII letters change; every other byte, UTF-8 included, passes through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "false" and "0" switch off; anything else, the empty value included, on.
bool ParseSwitch(const std::string& lowerValue) { return lowerValue != "false" && lowerValue != "0"; }

// Leading decimal digits, saturating; no digits gives 0.
unsigned long long LeadingDigits(const std::string& value, size_t from) {
  unsigned long long result = 0;
  for (size_t i = from; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(value[i] - '0');
    // The check comes before the multiply so the result cannot wrap: any value past ULLONG_MAX
    // returns ULLONG_MAX instead of a wrapped number.
    if (result > (ULLONG_MAX - digit) / 10) return ULLONG_MAX;
    result = result * 10 + digit;
  }
  return result;
}

unsigned int ParseLimit(const std::string& value) {
  const unsigned long long n = LeadingDigits(value, 0);
  // For example, "12mb" gives 12, "abc" gives 0, and a 20-digit value gives UINT_MAX.
  return n > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(n);
}

time_t ParseSeconds(const std::string& value) {
  const bool negative = !value.empty() && value[0] == '-';
  // One leading sign is skipped: "-30" gives -30, "+5" gives 5, and "--5" gives 0.
  const unsigned long long n = LeadingDigits(value, negative || (!value.empty() && value[0] == '+') ? 1 : 0);
  const long long magnitude = n > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(n);
  return static_cast<time_t>(negative ? -magnitude : magnitude);
}

struct LevelWord {
  const char* word;
  int level;
};
const LevelWord kLevelWords[] = {{"trace", 0}, {"all", 0},   {"debug", 1}, {"info", 2},  {"warn", 3},
                                 {"warning", 3}, {"error", 4}, {"alarm", 5}, {"fatal", 6}};

// Keys whose value is an on/off switch, and the field each one sets.
struct SwitchKey {
  const char* key;
  bool LogSectionConfig::*field;
};
const SwitchKey kSwitchKeys[] = {{"display", &LogSectionConfig::display},   {"outfile", &LogSectionConfig::outfile},
                                 {"monthdir", &LogSectionConfig::monthdir}, {"fileline", &LogSectionConfig::fileline},
                                 {"enable", &LogSectionConfig::enable}};

void ApplySetting(const std::string& lowerKey, const std::string& value, LogSectionConfig* section) {
  const std::string lowerValue = Lower(value);
  for (const SwitchKey& s : kSwitchKeys) {
    if (lowerKey == s.key) {
      section->*s.field = ParseSwitch(lowerValue);
      return;
    }
  }
  if (lowerKey == "path") {
    section->path = value;
  } else if (lowerKey == "name") {
    section->name = value;
  } else if (lowerKey == "level") {
    for (const LevelWord& w : kLevelWords) {
      // An unknown level word leaves the level as it was.
      if (lowerValue == w.word) section->level = w.level;
    }
  } else if (lowerKey == "limitsize") {
    // Parsing the lower-cased text is harmless because digits do not change; path and name above
    // keep their original case.
    section->limitsize = ParseLimit(lowerValue);
  } else if (lowerKey == "reserve") {
    section->reserve = ParseSeconds(lowerValue);
  }
}

}  // namespace

std::string trimLogConfig(const std::string& text, const char* extra) {
  if (extra == nullptr) extra = "";
  size_t begin = 0;
  for (;;) {
    if (begin < text.size() && IsTrimmed(text[begin], extra)) {
      ++begin;
    } else if (text.compare(begin, kByteOrderMarkSize, kByteOrderMark) == 0) {
      begin += kByteOrderMarkSize;
    } else {
      break;
    }
  }
  size_t end = text.size();
  while (end > begin && IsTrimmed(text[end - 1], extra)) --end;
  return text.substr(begin, end - begin);
}

void parseConfigLine(const std::string& line, std::string* currentSection, LogSectionMap* sections) {
  const size_t equals = line.find('=');
  // Without '=' the whole line is the key and the value is empty; only the first '=' splits, so a
  // value may itself contain '='.
  const std::string key = trimLogConfig(line.substr(0, equals));
  const std::string value = equals == std::string::npos ? std::string() : trimLogConfig(line.substr(equals + 1));
  // A '#' starts a comment only at the beginning of the key.
  if (key.empty() || key[0] == '#') return;
  if (key[0] == '[') {
    std::string name = trimLogConfig(key, "[]");
    // Any casing of main, such as "[ MAIN ]", maps to the single section "Main".
    if (Lower(name) == "main") name = "Main";
    // A header without a name leaves the following lines without a section.
    *currentSection = name;
    if (!name.empty() && sections->find(name) == sections->end()) {
      LogSectionConfig fresh;
      fresh.key = name;
      fresh.name = name;
      sections->emplace(name, fresh);
    }
    return;
  }
  // Settings before the first header, or under an empty one, are dropped.
  if (currentSection->empty()) return;
  auto section = sections->find(*currentSection);
  if (section == sections->end()) return;
  ApplySetting(Lower(key), value, &section->second);
}

LogSectionMap ParseConfigText(const std::string& text) {
  LogSectionMap sections;
  std::string current;
  size_t begin = 0;
  // The <= test parses the piece after the last break too, so text without a final newline keeps
  // its last line; a CR LF pair yields an empty line in between, which is ignored.
  while (begin <= text.size()) {
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) end = text.size();
    parseConfigLine(text.substr(begin, end - begin), &current, &sections);
    begin = end + 1;
  }
  return sections;
}

uint32_t ConfigChecksum(const std::string& text) {
  uint32_t sum = 0;
  // The sum wraps modulo 2^32.
  for (char c : text) sum += static_cast<unsigned char>(c);
  return sum;
}

}  // namespace joblog
}  // namespace corvus

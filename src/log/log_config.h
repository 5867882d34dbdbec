// The configuration text: sections naming loggers, "key = value" lines
// setting their attributes.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

namespace corvus {
namespace joblog {

// The attributes one section sets, starting from the values a section gets
// when it first appears.
struct LogSectionConfig {
  std::string key;
  std::string name;
  std::string path = "./log/";
  int level = 1;
  bool display = true;
  bool outfile = true;
  bool monthdir = false;
  unsigned int limitsize = 100;
  bool fileline = true;
  bool enable = true;
  time_t reserve = 0;
};

// Ordered by section name, byte-wise: sections are applied in this order.
using LogSectionMap = std::map<std::string, LogSectionConfig>;

// Trims blanks, tabs, CR, LF and the characters of `extra` from both ends and
// skips UTF-8 byte-order marks among the leading ones.
std::string trimLogConfig(const std::string& text, const char* extra = "");

// Parses one line into `sections`; `currentSection` carries the section the
// line belongs to from one line to the next ("" before the first header).
void parseConfigLine(const std::string& line, std::string* currentSection, LogSectionMap* sections);

// Splits the text at CR and LF and parses every line in order.
LogSectionMap ParseConfigText(const std::string& text);

// Sum of the bytes as unsigned values, 32-bit.
uint32_t ConfigChecksum(const std::string& text);

}  // namespace joblog
}  // namespace corvus

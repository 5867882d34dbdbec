/*
 * Checks the text of a saved state file one line at a time. Kept lines are collected in `text`,
 * and each refused line gets a reason in `refused`. Unseal splits off a trailing seal line and
 * checks its length and CRC-32, and SealState writes that line in the same form. CheckStateText
 * tracks whether it is inside a `<Printer` block and whether that block was kept. Lines outside a
 * block go through SystemRules, and lines inside one go through PrinterLineOk. Option-list values
 * are parsed by ParseOptions, and each member is checked with the Int, OneOf, ListOf or Text
 * checks.
 */
#include "app/state_file.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "app/attribute_rules.h"
#include "app/label_options.h"

namespace {

// A seal line is this prefix followed by the body's length in decimal and its CRC-32 in eight hex
// digits, then a newline.
constexpr char kSeal[] = "# kyvzplapp state ";

using Check = std::function<bool(const std::string&)>;

// A whole decimal number within [lo, hi].
Check Int(long lo, long hi) {
  // The value may have an optional minus and then 1 to 10 digits, nothing else, so "+5", " 5",
  // "5x" and "-" fail before strtol. For example, "-3" with the range [-100, 100] leaves the
  // digits "3", parses to -3 and passes.
  return [lo, hi](const std::string& v) {
    const char* s = v.c_str();
    const char* digits = *s == '-' ? s + 1 : s;
    if (!*digits || std::strlen(digits) > 10 || std::strspn(digits, "0123456789") != std::strlen(digits)) return false;
    const long n = std::strtol(s, nullptr, 10);
    return n >= lo && n <= hi;
  };
}

// Matches exact, case-sensitive words only.
Check OneOf(std::vector<std::string> words) {
  return [words](const std::string& v) {
    for (const std::string& w : words)
      if (v == w) return true;
    return false;
  };
}

// Comma-separated words of a set.
Check ListOf(std::vector<std::string> words) {
  // Each comma-separated piece must itself be a word of the set, so an empty piece fails. For
  // example, "flash," splits into "flash" and "" and is refused; "display,sound" passes.
  const Check one = OneOf(words);
  return [one](const std::string& v) {
    size_t at = 0;
    for (;;) {
      const size_t comma = v.find(',', at);
      if (!one(v.substr(at, comma == std::string::npos ? std::string::npos : comma - at))) return false;
      if (comma == std::string::npos) return true;
      at = comma + 1;
    }
  };
}

// Text refuses an embedded NUL first, because CleanText only sees the C string up to it.
bool Text(const std::string& v) { return v.find('\0') == std::string::npos && CleanText(v.c_str(), kMaxTextBytes); }
bool GeoUri(const std::string& v) { return Text(v) && v.compare(0, 4, "geo:") == 0; }
// Used for flag lines, which carry no value.
bool Nothing(const std::string& v) { return v.empty(); }

// "name=value" pairs as PAPPL writes them: values quoted, with \ before "
// and \. False for anything that does not parse that way.
bool ParseOptions(const std::string& text, std::map<std::string, std::string>* out) {
  // Spaces between pairs are skipped. A name runs up to '=' and must be non-empty, with no space
  // or quote in it. For example, `name="a \"b\"" id=3` gives name = `a "b"` and id = `3`.
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    const size_t eq = text.find('=', i);
    if (eq == std::string::npos || eq == i) return false;
    const std::string name = text.substr(i, eq - i);
    if (name.find_first_of(" \"") != std::string::npos) return false;
    i = eq + 1;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      for (++i;; ++i) {
        // A quoted value with no closing quote fails, including one whose last character is a lone
        // backslash.
        if (i >= text.size()) return false;
        if (text[i] == '\\' && i + 1 < text.size()) {
          value += text[++i];
          continue;
        }
        if (text[i] == '"') break;
        value += text[i];
      }
      ++i;
    } else {
      while (i < text.size() && text[i] != ' ') value += text[i++];
    }
    // Each value must pass Text, and a name given twice makes the whole list fail.
    if (!Text(value) || out->count(name)) return false;
    (*out)[name] = value;
  }
  return true;
}

// No member is required, so an empty list passes. Every member that is present must be a known one
// with its value in range.
bool MediaCol(const std::string& v) {
  std::map<std::string, std::string> o;
  if (!ParseOptions(v, &o)) return false;
  static const std::map<std::string, Check> kMembers = {
      {"bottom", Int(0, 100000)},      {"left", Int(0, 100000)},   {"right", Int(0, 100000)},
      {"top", Int(0, 100000)},         {"left-offset", Int(-100000, 100000)},
      {"top-offset", Int(-100000, 100000)}, {"width", Int(1, 1000000)}, {"length", Int(1, 10000000)},
      {"name", Text},                  {"source", Text},           {"type", Text},
      {"tracking", OneOf({"continuous", "gap", "mark", "web"})},
  };
  for (const auto& m : o) {
    auto it = kMembers.find(m.first);
    if (it == kMembers.end() || !it->second(m.second)) return false;
  }
  return true;
}

// Any well-formed option list whose values pass Text is taken as a contact.
bool Contact(const std::string& v) {
  std::map<std::string, std::string> o;
  return ParseOptions(v, &o);
}

bool VendorDefault(const std::string& directive, const std::string& v) {
  // Drops the 8-character "-default" tail, so "x-default" is checked as the vendor value of "x".
  const std::string name = directive.substr(0, directive.size() - 8);
  return CheckVendorValue(name, v) == VendorCheck::kSupported;
}

bool JobLine(const std::string& v) {
  std::map<std::string, std::string> o;
  if (!ParseOptions(v, &o)) return false;
  static const std::map<std::string, Check> kMembers = {
      {"id", Int(1, 0x7fffffff)},   {"name", Text},           {"username", Text},
      {"format", Text},             {"filename", Text},       {"state", Int(3, 9)},
      {"state_reasons", Int(0, 0x7fffffff)}, {"created", Int(0, 0x7fffffffffff)},
      {"processing", Int(0, 0x7fffffffffff)}, {"completed", Int(0, 0x7fffffffffff)},
      {"impressions", Int(0, 0x7fffffff)},   {"imcompleted", Int(0, 0x7fffffff)},
  };
  for (const auto& m : o) {
    auto it = kMembers.find(m.first);
    if (it == kMembers.end() || !it->second(m.second)) return false;
  }
  // The four members id, name, username and format must all be present, besides every present
  // member passing its check.
  return o.count("id") && o.count("name") && o.count("username") && o.count("format");
}

// A job made by Create-Job whose document has not come is written without
// a format, which PAPPL cannot load (it stops reading the file there). It
// is no damage: a client can make any number of them, and counted as
// refused they would soon outnumber the settings and stop every save.
bool JobAwaitingDocument(const std::string& v) {
  std::map<std::string, std::string> o;
  // Such a job line is recognised by having an id but neither a format nor a filename.
  return ParseOptions(v, &o) && !o.count("format") && !o.count("filename") && o.count("id");
}

// Built once on first use. These are the directives allowed outside any printer block.
const std::map<std::string, Check>& SystemRules() {
  static const std::map<std::string, Check> rules = {
      {"DNSSDName", Text},         {"Location", Text},       {"Geolocation", GeoUri}, {"GeoLocation", GeoUri},
      {"Organization", Text},      {"OrganizationalUnit", Text}, {"Contact", Contact},   {"AdminGroup", Text},
      {"DefaultPrintGroup", Text}, {"Password", Text},       {"DefaultPrinterID", Int(0, 0x7fffffff)},
      {"NextPrinterID", Int(1, 0x7fffffff)}, {"UUID", Text},
      {"MaxImageSize", [](const std::string& v) {
         long a = 0, b = 0, c = 0;
         char rest = 0;
         // The value must be exactly three non-negative numbers. A trailing character fills `rest`
         // and makes sscanf return 4, so "10 20 30" passes and "10 20 30 " fails.
         return Text(v) && std::sscanf(v.c_str(), "%ld %ld %ld%c", &a, &b, &c, &rest) == 3 && a >= 0 && b >= 0 && c >= 0;
       }},
  };
  return rules;
}

const std::map<std::string, Check>& PrinterRules() {
  static const std::map<std::string, Check> rules = [] {
    std::vector<std::string> modes;
    for (int i = 0; i < kLabelModeCount; ++i)
      if (*kLabelModes[i].keyword) modes.push_back(kLabelModes[i].keyword);
    return std::map<std::string, Check>{
        {"DNSSDName", Text},          {"Location", Text},          {"Geolocation", GeoUri},   {"GeoLocation", GeoUri},
        {"Organization", Text},       {"OrganizationalUnit", Text}, {"Contact", Contact},     {"PrintGroup", Text},
        {"HoldNewJobs", Nothing},     {"MaxActiveJobs", Int(0, 0x7fffffff)},
        {"MaxCompletedJobs", Int(0, 0x7fffffff)}, {"NextJobId", Int(1, 0x7fffffff)},
        {"ImpressionsCompleted", Int(0, 0x7fffffff)},
        {"identify-actions-default", ListOf({"display", "flash", "sound", "speak"})},
        {"label-mode-configured", OneOf(modes)},
        {"label-tear-offset-configured", Int(-kMaxLabelTearOffset, kMaxLabelTearOffset)},
        {"media-col-default", MediaCol},
        {"orientation-requested-default", OneOf({"portrait", "landscape", "reverse-landscape", "reverse-portrait", "none"})},
        {"output-bin-default", Text},
        {"print-color-mode-default", OneOf({"auto", "auto-monochrome", "bi-level", "color", "monochrome", "process-monochrome"})},
        {"print-content-optimize-default", OneOf({"auto", "graphic", "photo", "text", "text-and-graphic"})},
        {"print-darkness-default", Int(-100, 100)},
        {"print-quality-default", OneOf({"draft", "normal", "high"})},
        {"print-scaling-default", OneOf({"auto", "auto-fit", "fill", "fit", "none"})},
        {"print-speed-default", Int(0, 14 * 2540)},
        {"printer-darkness-configured", Int(0, 100)},
        {"printer-resolution-default", OneOf({"203x203dpi", "300x300dpi", "600x600dpi"})},
        {"sides-default", OneOf({"one-sided", "two-sided-long-edge", "two-sided-short-edge"})},
        {"Job", JobLine},
    };
  }();
  return rules;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  // The string must be strictly longer than the tail, so a directive of just "-default" is not a
  // vendor default.
  return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

// PAPPL writes an empty option list (no contact, no default media) as the
// bare name, and a flag as the bare name: both are whole lines.
bool BareNameOk(const std::string& directive) {
  return directive == "Contact" || directive == "media-col-default" || directive == "HoldNewJobs";
}

// Whether a line of a printer block is one PAPPL reads and its value passes.
bool PrinterLineOk(const std::string& directive, const std::string& value, bool hasValue) {
  // Directives of the form "media-col-ready" plus an index from 0 to 15, e.g. "media-col-ready3",
  // carry one ready medium each.
  if (directive.compare(0, 15, "media-col-ready") == 0) {
    const std::string index = directive.substr(15);
    return !index.empty() && Int(0, 15)(index) && MediaCol(value);
  }
  const auto& rules = PrinterRules();
  auto it = rules.find(directive);
  // A known directive needs a value unless BareNameOk allows its bare name. Unknown directives
  // ending in "-default" go to the vendor check, and any other directive is refused.
  if (it != rules.end()) return (hasValue || BareNameOk(directive)) && Text(value) && it->second(value);
  if (EndsWith(directive, "-default")) return hasValue && VendorDefault(directive, value);
  return false;
}

uint32_t Crc(const std::string& text) {
  // Uses zlib's CRC-32 with 0 as the starting value, as SealState and Unseal both expect.
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// Splits off a matching seal line; true when the text had one that matched.
bool Unseal(const std::string& text, std::string* body, bool* hadSeal) {
  *hadSeal = false;
  *body = text;
  // A seal is only looked for when the text ends in a newline. The search for the last line starts
  // before that final newline.
  if (text.empty() || text.back() != '\n') return false;
  const size_t start = text.rfind('\n', text.size() - 2);
  const size_t lineStart = start == std::string::npos ? 0 : start + 1;
  const std::string last = text.substr(lineStart, text.size() - 1 - lineStart);
  // Without the prefix, `body` stays the whole text and `hadSeal` stays false, so the caller
  // treats the file as unsealed.
  if (last.compare(0, sizeof kSeal - 1, kSeal) != 0) return false;
  *hadSeal = true;
  unsigned long length = 0, crc = 0;
  char rest = 0;
  // The %c guard refuses anything after the checksum. A malformed seal line counts as a seal that
  // does not match.
  if (std::sscanf(last.c_str() + sizeof kSeal - 1, "%lu %lx%c", &length, &crc, &rest) != 2) return false;
  *body = text.substr(0, lineStart);
  // The body is everything before the seal line. Its size and CRC must both equal what the seal
  // line records.
  return length == body->size() && crc == Crc(*body);
}

}  // namespace

std::string SealState(const std::string& text) {
  char seal[96];
  // The hex checksum is padded to eight digits, and the line ends in the newline that Unseal
  // requires.
  std::snprintf(seal, sizeof seal, "%s%zu %08x\n", kSeal, text.size(), Crc(text));
  return text + seal;
}

StateCheck CheckStateText(const std::string& text) {
  StateCheck out;
  std::string body;
  bool hadSeal = false;
  out.sealed = Unseal(text, &body, &hadSeal);
  // A seal that is present but does not match marks the file as damaged at once, and nothing of it
  // is kept.
  if (hadSeal && !out.sealed) {
    out.damage = "its seal does not match its contents";
    return out;
  }
  if (body.empty()) {
    out.damage = "it is empty";
    return out;
  }
  // A cut-short last line is damage, but its lines are still checked and kept where they pass.
  if (body.back() != '\n') out.damage = "its last line is cut short";

  // `keepPrinter` says whether the current block's header passed. Lines of a refused block are
  // then dropped silently, because the header line already explains why.
  bool inPrinter = false, keepPrinter = false;
  size_t lineNumber = 0;
  for (size_t at = 0; at < body.size();) {
    size_t eol = body.find('\n', at);
    if (eol == std::string::npos) eol = body.size();
    const std::string line = body.substr(at, eol - at);
    at = eol + 1;
    ++lineNumber;
    const size_t space = line.find(' ');
    const std::string directive = line.substr(0, space);
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    const bool hasValue = space != std::string::npos;
    auto refuse = [&](const char* what) {
      out.refused.push_back("line " + std::to_string(lineNumber) + " (" + directive.substr(0, 40) + "): " + what);
    };
    // PAPPL reads a line up to its first NUL: the rest would be lost or,
    // worse, read differently than it was checked.
    if (line.find('\0') != std::string::npos) {
      if (inPrinter && !keepPrinter) continue;
      refuse("a NUL character");
      continue;
    }

    if (!inPrinter && directive == "<Printer") {
      inPrinter = true;
      keepPrinter = false;
      std::map<std::string, std::string> o;
      if (!value.empty() && value.back() == '>') value.pop_back();
      StatePrinter p;
      // The header must have exactly five options, among them a valid id and a did. The name, uri
      // and driver must pass the application's own checks.
      if (ParseOptions(value, &o) && o.size() == 5 && o.count("id") && Int(1, 0x7fffffff)(o["id"]) &&
          CleanPrinterName(o["name"].c_str()) && o.count("did") && Text(o["did"]) &&
          CleanDeviceUri(o["uri"].c_str()) && KnownDriver(o["driver"].c_str())) {
        keepPrinter = true;
        p.id = std::atoi(o["id"].c_str());
        p.name = o["name"];
        p.uri = o["uri"];
        p.driver = o["driver"];
        out.printers.push_back(p);
        out.text += line + "\n";
      } else {
        refuse("a printer whose name, device or driver the application does not take; the printer is left out");
      }
      continue;
    }
    // Only a bare "</Printer>" line with no value closes a block.
    if (inPrinter && directive == "</Printer>" && !hasValue) {
      inPrinter = false;
      if (keepPrinter) out.text += line + "\n";
      continue;
    }
    if (inPrinter) {
      if (!keepPrinter) continue;
      // Jobs still waiting for their document are dropped without counting as refused.
      if (directive == "Job" && JobAwaitingDocument(value)) continue;
      if (PrinterLineOk(directive, value, hasValue))
        out.text += line + "\n";
      else
        refuse("a value the printers do not take");
      continue;
    }
    const auto& rules = SystemRules();
    auto it = rules.find(directive);
    // Outside printer blocks, the same value rules apply as inside, with SystemRules in place of
    // the printer rules.
    if (it != rules.end() && (hasValue || BareNameOk(directive)) && Text(value) && it->second(value))
      out.text += line + "\n";
    else
      refuse(it == rules.end() ? "not a setting of the application" : "a value the application does not take");
  }
  // A block left unclosed at the end counts as damage, unless an earlier cause is already
  // recorded.
  if (inPrinter && out.damage.empty()) out.damage = "it ends inside a printer's settings";
  // Only an unsealed file can be judged damaged by its refused lines, and only when more than half
  // are refused. For example, 6 refused out of 10 lines gives 12 > 10, so the file is damaged.
  if (!out.sealed && out.damage.empty() && !out.refused.empty() && out.refused.size() * 2 > lineNumber)
    out.damage = "most of its lines are not settings";
  out.whole = out.damage.empty();
  return out;
}

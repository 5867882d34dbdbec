// Which job options make the print pipeline change the pages between the
// job's PDF and the raster: choosing, reordering, combining, scaling,
// turning, mirroring or repeating them. Pages rendered from the PDF are only
// right when none of these is asked for.
#include "pages/pdf_page_options.h"

#include <cups/cups.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace {

enum class Rule {
  kAnyValue,  // any non-empty value changes the pages
  kTrue,      // a value other than false, no, off or 0 does
  kNotIn,     // a value other than those listed (separated by '|') does
};

struct PageOption {
  const char* name;
  Rule rule;
  const char* harmless;  // for kNotIn
  const char* effect;
};

const PageOption kPageOptions[] = {
    {"page-ranges", Rule::kAnyValue, nullptr, "selects pages"},
    {"input-page-ranges", Rule::kAnyValue, nullptr, "selects pages"},
    {"page-set", Rule::kNotIn, "all", "selects pages"},
    {"outputorder", Rule::kNotIn, "normal", "changes the order of the pages"},
    {"output-order", Rule::kNotIn, "normal", "changes the order of the pages"},
    {"number-up", Rule::kNotIn, "1", "puts several pages on one"},
    {"page-border", Rule::kNotIn, "none", "draws on the pages"},
    {"page-label", Rule::kAnyValue, nullptr, "draws on the pages"},
    {"booklet", Rule::kTrue, nullptr, "rearranges the pages"},
    {"fit-to-page", Rule::kTrue, nullptr, "scales the pages"},
    {"fitplot", Rule::kTrue, nullptr, "scales the pages"},
    {"fill", Rule::kTrue, nullptr, "scales the pages"},
    {"crop-to-fit", Rule::kTrue, nullptr, "scales the pages"},
    {"print-scaling", Rule::kNotIn, "auto|none", "scales the pages"},
    {"scaling", Rule::kNotIn, "100", "scales the pages"},
    {"natural-scaling", Rule::kNotIn, "100", "scales the pages"},
    {"page-left", Rule::kNotIn, "0", "scales the pages into margins"},
    {"page-right", Rule::kNotIn, "0", "scales the pages into margins"},
    {"page-top", Rule::kNotIn, "0", "scales the pages into margins"},
    {"page-bottom", Rule::kNotIn, "0", "scales the pages into margins"},
    {"landscape", Rule::kTrue, nullptr, "turns the pages"},
    {"orientation-requested", Rule::kNotIn, "3", "turns the pages"},
    {"mirror", Rule::kTrue, nullptr, "mirrors the pages"},
    {"MirrorPrint", Rule::kTrue, nullptr, "mirrors the pages"},
    {"even-duplex", Rule::kTrue, nullptr, "adds a blank page"},
    {"cupsEvenDuplex", Rule::kTrue, nullptr, "adds a blank page"},
};

bool IsFalse(const char* v) {
  for (const char* f : {"false", "no", "off", "0"})
    if (strcasecmp(v, f) == 0) return true;
  return false;
}

bool InList(const char* v, const char* list) {
  const size_t n = std::strlen(v);
  for (const char* at = list;;) {
    const char* bar = std::strchr(at, '|');
    const size_t len = bar ? static_cast<size_t>(bar - at) : std::strlen(at);
    if (len == n && strncasecmp(v, at, n) == 0) return true;
    if (!bar) return false;
    at = bar + 1;
  }
}

bool Changes(const PageOption& o, const char* value) {
  switch (o.rule) {
    case Rule::kAnyValue:
      return *value != '\0';
    case Rule::kTrue:
      return !IsFalse(value);
    case Rule::kNotIn:
      return !InList(value, o.harmless);
  }
  return true;
}

// The option as the spooler's log shows it: printable and short.
std::string Shown(const char* name, const char* value) {
  std::string text = std::string(name) + "=";
  for (const char* p = value; *p && text.size() < 64; ++p)
    text += (*p >= 0x20 && *p < 0x7f) ? *p : '?';
  return text;
}

}  // namespace

std::optional<std::string> PageChangingOption(const char* copies, const char* options) {
  cups_option_t* parsed = nullptr;
  const int count = cupsParseOptions(options ? options : "", 0, &parsed);
  std::optional<std::string> reason;
  for (int i = 0; i < count && !reason; ++i) {
    for (const PageOption& o : kPageOptions) {
      if (strcasecmp(parsed[i].name, o.name) != 0 || !Changes(o, parsed[i].value)) continue;
      reason = "the option " + Shown(parsed[i].name, parsed[i].value) + " " + o.effect;
      break;
    }
  }
  // Collated copies that the printer cannot make come as the document's
  // pages again, one set after another.
  const long n = copies ? std::strtol(copies, nullptr, 10) : 1;
  const char* collate = cupsGetOption("collate", count, parsed);
  const char* handling = cupsGetOption("multiple-document-handling", count, parsed);
  if (!reason && n > 1 &&
      ((collate && !IsFalse(collate)) ||
       (handling && strcasecmp(handling, "separate-documents-collated-copies") == 0)))
    reason = "collated copies repeat the pages";
  cupsFreeOptions(count, parsed);
  return reason;
}

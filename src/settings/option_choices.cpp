// Option choices by name to tagOEMCFG, through the option table's own rules
// (option_table.cpp); a test holds the two equal for every choice of every
// option of the printer descriptions.
#include "settings/option_choices.h"

#include <cstring>

#include "settings/initalize_oem_cfg.h"

namespace {

// Each option's default choice in the printer descriptions; a job that
// makes no choice gets it, as a PPD's default is marked.
const struct {
  const char* keyword;
  const char* choice;
} kPpdDefaults[] = {
    {"Mirror", "0"},           {"Rotation", "0"},         {"NegativeFilm", "0"},        {"Density", "1000"},
    {"HorizontalOffset", "2"}, {"HorizontalOffsetValue", "0"}, {"VerticalOffset", "2"}, {"VerticalOffsetValue", "0"},
    {"Brightness", "100"},     {"Contrast", "100"},       {"ColorLevels", "100"},       {"Halftone", "Automatic"},
    {"GAPOffset", "0"},        {"GAPHeight", "3"},        {"Mode", "0"},                {"FeedModel", "0"},
    {"CutMethod", "0"},        {"Interval", "1"},         {"Feed", "0"},                {"MaxOutputWidth", "104"},
    {"IsToDashed", "0"},       {"MinLength", "10"},       {"IntervalBlack", "1"},       {"IntervalWhite", "1"},
    {"PrintMode", "0"},        {"zePrintRate", "Default"}, {"zeMediaTracking", "Default"}, {"AutoRotate", "0"},
    {"StartOffsetValue", "0"}, {"FixedHeight", "0"},      {"EndOffsetValue", "0"},      {"PdfPreprocess", "0"},
    {"SavePaper", "0"},        {"zeBackfeedRate", "Default"}, {"ApplicationMode", "-1"}, {"StartSignal", "0"},
    {"Reprint", "0"},          {"RibbonLow", "0"},        {"RTC", "0"},
};

// Choices whose code is not their name; every other choice's code is its
// name, as in the printer descriptions.
const struct {
  const char* keyword;
  const char* choice;
  const char* code;
} kCodes[] = {{"Halftone", "Automatic", "11"}};

// A job's choices by name, with the PPD's defaults where it made none.
class NamedChoices : public OptionChoiceSource {
 public:
  explicit NamedChoices(const ChoiceLookup& lookup) : lookup_(lookup) {}
  const char* Name(const char* keyword) const override {
    const char* chosen = lookup_ ? lookup_(keyword) : nullptr;
    return chosen ? chosen : PpdDefaultChoice(keyword);
  }
  const char* Code(const char* keyword) const override {
    const char* name = Name(keyword);
    if (!name) return nullptr;
    for (const auto& c : kCodes)
      if (std::strcmp(c.keyword, keyword) == 0 && std::strcmp(c.choice, name) == 0) return c.code;
    return name;
  }

 private:
  const ChoiceLookup& lookup_;
};

}  // namespace

const char* PpdDefaultChoice(const char* keyword) {
  if (!keyword) return nullptr;
  for (const auto& d : kPpdDefaults)
    if (std::strcmp(d.keyword, keyword) == 0) return d.choice;
  return nullptr;
}

void FillOemCfgFromChoices(tagOEMCFG* cfg, const ChoiceLookup& choice, int dpi, const char* mediaType) {
  if (!cfg) return;
  // The print method comes from the page header's media type, as in the
  // filter; the header carries nothing else the readers use.
  cups_page_header2_t header;
  std::memset(&header, 0, sizeof header);
  if (mediaType) std::strncpy(header.MediaType, mediaType, sizeof header.MediaType - 1);
  InitalizeOemCfgFrom(cfg, NamedChoices(choice), &header);
  cfg->sOutputXDPI = cfg->sOutputYDPI = static_cast<int16_t>(dpi);
}

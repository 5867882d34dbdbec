// Option values a front end sets itself, and the printer descriptions'
// defaults for the rest; both go through the option table's own rules.
#include "settings/option_values.h"

#include <cstring>

#include "settings/initalize_oem_cfg.h"

namespace {

// Each option's default in the printer descriptions, as the option table
// reads it: a job that sets no value gets it, as a PPD's default is marked.
struct Default {
  const char* keyword;
  bool chooses;  // false: the default chooses nothing (the printer's own)
  double value;
};
// clang-format off
const Default kDefaults[] = {
  {"Mirror", true, 0},            {"Rotation", true, 0},          {"NegativeFilm", true, 0},
  {"Density", true, 1000},        {"HorizontalOffset", true, 2},  {"HorizontalOffsetValue", true, 0},
  {"VerticalOffset", true, 2},    {"VerticalOffsetValue", true, 0}, {"Brightness", true, 100},
  {"Contrast", true, 100},        {"ColorLevels", true, 100},     {"Halftone", true, kAutomaticHalftone},
  {"GAPOffset", true, 0},         {"GAPHeight", true, 3},         {"Mode", true, 0},
  {"FeedModel", true, 0},         {"CutMethod", true, 0},         {"Interval", true, 1},
  {"Feed", true, 0},              {"MaxOutputWidth", true, 104},  {"IsToDashed", true, 0},
  {"MinLength", true, 10},        {"IntervalBlack", true, 1},     {"IntervalWhite", true, 1},
  {"PrintMode", true, 0},         {"zePrintRate", true, -1},      {"zeMediaTracking", false, 0},
  {"AutoRotate", true, 0},        {"StartOffsetValue", true, 0},  {"FixedHeight", true, 0},
  {"EndOffsetValue", true, 0},    {"PdfPreprocess", true, 0},     {"SavePaper", true, 0},
  {"zeBackfeedRate", true, -1},   {"ApplicationMode", true, -1},  {"StartSignal", true, 0},
  {"Reprint", true, 0},           {"RibbonLow", true, 0},         {"RTC", true, 0},
};
// clang-format on

}  // namespace

OptionValue DefaultOptionValue(const char* keyword) {
  for (const Default& d : kDefaults)
    if (keyword && std::strcmp(d.keyword, keyword) == 0) return d.chooses ? OptionValue::Number(d.value) : OptionValue{};
  return OptionValue::NoValue(keyword ? keyword : "");
}

OptionValue OptionValues::Value(const char* keyword, ValueForm) const {
  const auto it = values_.find(keyword);
  if (it != values_.end()) return OptionValue::Number(it->second);
  const OptionValue d = DefaultOptionValue(keyword);
  // Rows the descriptions do not have (none today) keep their own default.
  return d.kind == OptionValue::Kind::kNoValue ? OptionValue{} : d;
}

void InitalizeOemCfgFromValues(tagOEMCFG* cfg, const OptionValues& values, int dpi, const char* mediaType) {
  if (!cfg) return;
  // The print method comes from the page header's media type, as in the
  // filter; the header carries nothing else the readers use.
  cups_page_header2_t header;
  std::memset(&header, 0, sizeof header);
  if (mediaType) std::strncpy(header.MediaType, mediaType, sizeof header.MediaType - 1);
  InitalizeOemCfgFrom(cfg, values, &header);
  cfg->sOutputXDPI = cfg->sOutputYDPI = static_cast<int16_t>(dpi);
}

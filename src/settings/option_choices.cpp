// Option choices by name to tagOEMCFG. The rules are those of the option
// table that reads the PPD (option_table.cpp); a test holds the two equal for
// every choice of every option of the printer descriptions.
#include "settings/option_choices.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A choice code as the PPD option readers take it: a decimal integer, or
// -1 ("missing", the field keeps its default) where the code says so.
int32_t IntOf(const char* code) {
  const long v = std::strtol(code, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(v);
}

int32_t Truncate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Decimal choices are read in single precision, as the PPD readers do.
float FloatOf(const char* code) { return static_cast<float>(std::strtod(code, nullptr)); }

int32_t SpeedOf(const char* name) { return std::strcmp(name, "Default") == 0 ? -1 : IntOf(name); }

using Apply = void (*)(tagOEMCFG& c, const char* choice);

struct ChoiceRow {
  const char* keyword;
  const char* ppdDefault;  // as in the printer descriptions
  Apply apply;
};

// An integer choice of -1 and a decimal choice of -1.0 leave the default,
// as a missing option does for the PPD readers.
#define KYV_INT(...)                \
  [](tagOEMCFG& c, const char* s) { \
    const int32_t v = IntOf(s);     \
    if (v != -1) { __VA_ARGS__; }   \
  }
#define KYV_FLOAT(...)              \
  [](tagOEMCFG& c, const char* s) { \
    const float f = FloatOf(s);     \
    if (f != -1.0f) { __VA_ARGS__; } \
  }

// clang-format off
const ChoiceRow kChoices[] = {
  {"Mirror", "0",              KYV_INT(c.sMirror = static_cast<int16_t>(v))},
  {"Rotation", "0",            KYV_INT({
                                 static const int16_t kFlags[4][2] = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};
                                 const int16_t r = static_cast<int16_t>(v);
                                 const int16_t* f = (r >= 0 && r <= 3) ? kFlags[r] : kFlags[0];
                                 c.sRotation = f[0];
                                 c.sRotate90 = f[1];
                               })},
  {"NegativeFilm", "0",        KYV_INT(c.bNegative = v)},
  {"Density", "1000",          KYV_INT({ c.sDensity = v; if (v == 1000) c.bDensityDefault = 1; })},
  {"HorizontalOffset", "2",    KYV_INT(c.sHrzDir = v)},
  {"HorizontalOffsetValue", "0", KYV_FLOAT(c.sHrzOffset = Truncate(f))},
  {"VerticalOffset", "2",      KYV_INT(c.sVtcDir = v)},
  {"VerticalOffsetValue", "0", KYV_FLOAT(c.sVtcOffset = Truncate(f))},
  {"Brightness", "100",        KYV_INT(c.nBrightness = static_cast<int32_t>(2 * static_cast<int64_t>(v) - 200))},
  {"Contrast", "100",          KYV_INT(c.nContrast = static_cast<int32_t>(2 * static_cast<int64_t>(v) - 200))},
  {"ColorLevels", "100",       KYV_INT(c.nColorLevelsAdj = static_cast<int32_t>(
                                   v <= 99 ? 100 + (100 - static_cast<int64_t>(v)) * 899 / 100
                                           : 100 - (static_cast<int64_t>(v) - 100) * 99 / 100))},
  {"Halftone", "1",            KYV_INT(c.sHalftoneMethod = static_cast<int16_t>(v))},
  {"GAPOffset", "0",           KYV_FLOAT(c.GAPOffset = c.sGapOffsetCopy = static_cast<int16_t>(Truncate(f * 10.0f)))},
  {"GAPHeight", "3",           KYV_FLOAT(c.GAPHeight = c.sGapHeightCopy = static_cast<int16_t>(Truncate(f * 10.0f)))},
  {"Mode", "0",                KYV_INT(c.dwOperationAfterPrn = v)},
  {"FeedModel", "0",           KYV_INT(c.sFeedModel = static_cast<int16_t>(v))},
  {"CutMethod", "0",           KYV_INT(c.dwOperationModeAfterPrn = v)},
  {"Interval", "1",            KYV_INT(c.sIntervalValue = static_cast<int16_t>(v))},
  {"Feed", "0",                KYV_INT(c.sFeedLen = static_cast<int16_t>(static_cast<int64_t>(v) * 10))},
  {"MaxOutputWidth", "104",    KYV_INT(c.sMaxOutputWidth = static_cast<int16_t>(v))},
  {"IsToDashed", "0",          KYV_INT(c.sIsLineImaginary = static_cast<int16_t>(v))},
  {"MinLength", "10",          KYV_INT(c.sMinImaginaryLineLen = static_cast<int16_t>(v))},
  {"IntervalBlack", "1",       KYV_INT(c.sBlackInterval = static_cast<int16_t>(v))},
  {"IntervalWhite", "1",       KYV_INT(c.sWhiteInterval = static_cast<int16_t>(v))},
  {"PrintMode", "0",           KYV_INT(c.sPaperMode = static_cast<int16_t>(v))},
  {"zePrintRate", "Default",   [](tagOEMCFG& c, const char* s) { c.nPrintSpeed = SpeedOf(s); }},
  {"zeMediaTracking", "Default", [](tagOEMCFG& c, const char* s) {
                                 static const struct { const char* name; int16_t type; } kTracking[] = {
                                     {"Interval", 1}, {"Mark", 2}, {"Continuous", 3}};
                                 for (const auto& t : kTracking)
                                   if (std::strcmp(s, t.name) == 0) c.sLabelType = t.type;
                               }},
  {"AutoRotate", "0",          KYV_INT(c.sAutoRotate90 = static_cast<int16_t>(v))},
  {"StartOffsetValue", "0",    KYV_INT(c.dwStartOffsetValue = static_cast<int16_t>(v))},
  {"FixedHeight", "0",         KYV_INT(c.dwFixedHeight = static_cast<int16_t>(v))},
  {"EndOffsetValue", "0",      KYV_INT(c.dwEndOffsetValue = static_cast<int16_t>(v))},
  {"PdfPreprocess", "0",       KYV_INT(c.PdfPreprocess = static_cast<int16_t>(v))},
  {"SavePaper", "0",           KYV_INT(c.sSavePaper = static_cast<int16_t>(v))},
  {"zeBackfeedRate", "Default", [](tagOEMCFG& c, const char* s) { c.nBackfeedRate = static_cast<int16_t>(SpeedOf(s)); }},
  {"ApplicationMode", "-1",    KYV_INT(c.sApSignal = static_cast<int16_t>(v))},
  {"StartSignal", "0",         KYV_INT(c.sStartSignal = static_cast<int16_t>(v))},
  {"Reprint", "0",             KYV_INT(c.sReprint = static_cast<int16_t>(v))},
  {"RibbonLow", "0",           KYV_INT(c.sRibbonLow = static_cast<int16_t>(v))},
  {"RTC", "0",                 KYV_INT(c.bUseRTC = v == 1)},
};
// clang-format on
#undef KYV_INT
#undef KYV_FLOAT

// Fields whose reader has a default when the PPD lacks the option; the PPD
// always has them, but a choice of -1 keeps these values, as it does there.
void StoreReaderDefaults(tagOEMCFG& c) {
  c.sIntervalValue = 1;
  c.sHalftoneMethod = 1;
  c.GAPHeight = c.sGapHeightCopy = 30;
  c.nColorLevelsAdj = 100;
  c.sMinImaginaryLineLen = 10;
  c.sBlackInterval = 1;
  c.sWhiteInterval = 1;
  c.nPrintSpeed = -1;
  c.nBackfeedRate = -1;
  c.sApSignal = -1;
}

}  // namespace

const char* PpdDefaultChoice(const char* keyword) {
  if (!keyword) return nullptr;
  for (const ChoiceRow& row : kChoices)
    if (std::strcmp(row.keyword, keyword) == 0) return row.ppdDefault;
  return nullptr;
}

void FillOemCfgFromChoices(tagOEMCFG* cfg, const ChoiceLookup& choice, int dpi, const char* mediaType) {
  if (!cfg) return;
  std::memset(cfg, 0, sizeof *cfg);
  StoreReaderDefaults(*cfg);
  for (const ChoiceRow& row : kChoices) {
    const char* chosen = choice ? choice(row.keyword) : nullptr;
    row.apply(*cfg, chosen ? chosen : row.ppdDefault);
  }
  cfg->sOutputXDPI = cfg->sOutputYDPI = static_cast<int16_t>(dpi);
  if (mediaType && std::strcmp(mediaType, "Thermal") == 0)
    cfg->sPaperType = 2;
  else if (mediaType && std::strcmp(mediaType, "Direct") == 0)
    cfg->sPaperType = 1;
}

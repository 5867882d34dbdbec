// The option table: which PPD option fills which field of tagOEMCFG, with
// what default and rule. One row per reader, run in the order of the rows;
// the order matters only for the order of the log lines.
#include "log/joblog.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "settings/initalize_oem_cfg.h"
#include "settings/option_access.h"
#include "settings/ppd_option_values.h"

namespace {

// A field of tagOEMCFG by position and width, so that rows of one table can
// name fields of different integer types.
struct FieldRef {
  size_t offset;
  uint8_t size;  // 0: no field
  const char* name;
};

#define KYV_FIELD(f) \
  FieldRef { offsetof(tagOEMCFG, f), static_cast<uint8_t>(sizeof(tagOEMCFG::f)), #f }
constexpr FieldRef kNoField{0, 0, nullptr};

// Stores v by plain truncation to the field's width; 64-bit fields get the
// sign-extended 32-bit value.
void Store(tagOEMCFG* cfg, const FieldRef& f, int32_t v) {
  auto* p = reinterpret_cast<unsigned char*>(cfg) + f.offset;
  switch (f.size) {
    case 8: {
      int64_t x = v;
      std::memcpy(p, &x, 8);
      break;
    }
    case 4:
      std::memcpy(p, &v, 4);
      break;
    case 2: {
      int16_t x = static_cast<int16_t>(v);
      std::memcpy(p, &x, 2);
      break;
    }
    case 1:
      *p = static_cast<uint8_t>(v);
      break;
    default:
      break;
  }
}

int Load(const tagOEMCFG* cfg, const FieldRef& f) {
  const auto* p = reinterpret_cast<const unsigned char*>(cfg) + f.offset;
  switch (f.size) {
    case 8: {
      int64_t x;
      std::memcpy(&x, p, 8);
      return static_cast<int>(x);
    }
    case 4: {
      int32_t x;
      std::memcpy(&x, p, 4);
      return x;
    }
    case 2: {
      int16_t x;
      std::memcpy(&x, p, 2);
      return x;
    }
    case 1:
      return *p;
    default:
      return 0;
  }
}

// How a row's value is read: in one of the forms a value takes, or from the
// page (the two page-derived readers).
enum class Read : uint8_t {
  kIdx,          // a whole number
  kFloat,        // a decimal number
  kName,         // a speed: "Default" or a whole number
  kTracking,     // which of the media tracking choices
  kOutputDpi,    // page-derived reader
  kPrintMethod,  // page-derived reader
};

ValueForm FormOf(Read read) {
  switch (read) {
    case Read::kFloat: return ValueForm::kDecimal;
    case Read::kName: return ValueForm::kSpeed;
    case Read::kTracking: return ValueForm::kTracking;
    default: return ValueForm::kInteger;
  }
}

enum class Rule : uint8_t {
  kValue,        // a = value
  kRotation,     // a, b = 180-degree and 90-degree flags
  kDensity,      // a = value; b = 1 when value is 1000
  kTruncate,     // a = value truncated toward zero
  kTwiceLess200, // a = 2 * value - 200
  kLevels,       // a = tone factor from the level choice
  kTimesTen,     // a (and b) = value * 10 truncated toward zero
  kIsOne,        // a = 1 when value is 1, else 0
};

enum class Log : uint8_t { kFirst, kBoth, kFirstWhenFound, kYesNo };

struct OptionRow {
  const char* keyword;
  Read read;
  Rule rule;
  FieldRef a;
  FieldRef b;
  bool hasDefault;
  int32_t defA;
  int32_t defB;
  Log log;
};

// clang-format off
const OptionRow kOptionTable[] = {
  {"Mirror",                Read::kIdx,   Rule::kValue,        KYV_FIELD(sMirror),            kNoField,                  true,  0, 0,   Log::kFirst},
  {"Rotation",              Read::kIdx,   Rule::kRotation,     KYV_FIELD(sRotation),          KYV_FIELD(sRotate90),      true,  0, 0,   Log::kBoth},
  {"NegativeFilm",          Read::kIdx,   Rule::kValue,        KYV_FIELD(bNegative),          kNoField,                  true,  0, 0,   Log::kFirst},
  {"Density",               Read::kIdx,   Rule::kDensity,      KYV_FIELD(sDensity),           KYV_FIELD(bDensityDefault),false, 0, 0,   Log::kFirst},
  {"HorizontalOffset",      Read::kIdx,   Rule::kValue,        KYV_FIELD(sHrzDir),            kNoField,                  true,  0, 0,   Log::kFirst},
  {"HorizontalOffsetValue", Read::kFloat, Rule::kTruncate,     KYV_FIELD(sHrzOffset),         kNoField,                  true,  0, 0,   Log::kFirst},
  {"VerticalOffset",        Read::kIdx,   Rule::kValue,        KYV_FIELD(sVtcDir),            kNoField,                  true,  0, 0,   Log::kFirst},
  {"VerticalOffsetValue",   Read::kFloat, Rule::kTruncate,     KYV_FIELD(sVtcOffset),         kNoField,                  true,  0, 0,   Log::kFirst},
  {"Brightness",            Read::kIdx,   Rule::kTwiceLess200, KYV_FIELD(nBrightness),        kNoField,                  true,  0, 0,   Log::kFirst},
  {"Contrast",              Read::kIdx,   Rule::kTwiceLess200, KYV_FIELD(nContrast),          kNoField,                  true,  0, 0,   Log::kFirst},
  {"ColorLevels",           Read::kIdx,   Rule::kLevels,       KYV_FIELD(nColorLevelsAdj),    kNoField,                  true,  100, 0, Log::kFirst},
  {"Halftone",              Read::kIdx,   Rule::kValue,        KYV_FIELD(sHalftoneMethod),    kNoField,                  true,  1, 0,   Log::kFirst},
  {"GAPOffset",             Read::kFloat, Rule::kTimesTen,     KYV_FIELD(GAPOffset),          KYV_FIELD(sGapOffsetCopy), true,  0, 0,   Log::kFirst},
  {"GAPHeight",             Read::kFloat, Rule::kTimesTen,     KYV_FIELD(GAPHeight),          KYV_FIELD(sGapHeightCopy), true,  30, 30, Log::kFirst},
  {"Mode",                  Read::kIdx,   Rule::kValue,        KYV_FIELD(dwOperationAfterPrn),kNoField,                  false, 0, 0,   Log::kFirst},
  {"FeedModel",             Read::kIdx,   Rule::kValue,        KYV_FIELD(sFeedModel),         kNoField,                  true,  0, 0,   Log::kFirst},
  {"CutMethod",             Read::kIdx,   Rule::kValue,        KYV_FIELD(dwOperationModeAfterPrn), kNoField,             true,  0, 0,   Log::kFirst},
  {"Interval",              Read::kIdx,   Rule::kValue,        KYV_FIELD(sIntervalValue),     kNoField,                  true,  1, 0,   Log::kFirst},
  {"Feed",                  Read::kIdx,   Rule::kTimesTen,     KYV_FIELD(sFeedLen),           kNoField,                  true,  0, 0,   Log::kFirst},
  {"OutputDPI",             Read::kOutputDpi, Rule::kValue,    kNoField,                      kNoField,                  false, 0, 0,   Log::kFirst},
  {"MaxOutputWidth",        Read::kIdx,   Rule::kValue,        KYV_FIELD(sMaxOutputWidth),    kNoField,                  false, 0, 0,   Log::kFirstWhenFound},
  {"IsToDashed",            Read::kIdx,   Rule::kValue,        KYV_FIELD(sIsLineImaginary),   kNoField,                  true,  0, 0,   Log::kFirst},
  {"MinLength",             Read::kIdx,   Rule::kValue,        KYV_FIELD(sMinImaginaryLineLen), kNoField,                true,  10, 0,  Log::kFirst},
  {"IntervalBlack",         Read::kIdx,   Rule::kValue,        KYV_FIELD(sBlackInterval),     kNoField,                  true,  1, 0,   Log::kFirst},
  {"IntervalWhite",         Read::kIdx,   Rule::kValue,        KYV_FIELD(sWhiteInterval),     kNoField,                  true,  1, 0,   Log::kFirst},
  {"PrintMode",             Read::kIdx,   Rule::kValue,        KYV_FIELD(sPaperMode),         kNoField,                  true,  0, 0,   Log::kFirst},
  {"zePrintRate",           Read::kName,  Rule::kValue,        KYV_FIELD(nPrintSpeed),        kNoField,                  true,  -1, 0,  Log::kFirst},
  {"zeMediaTracking",       Read::kTracking, Rule::kValue,     KYV_FIELD(sLabelType),         kNoField,                  false, 0, 0,   Log::kFirst},
  {"AutoRotate",            Read::kIdx,   Rule::kValue,        KYV_FIELD(sAutoRotate90),      kNoField,                  true,  0, 0,   Log::kFirst},
  {"StartOffsetValue",      Read::kIdx,   Rule::kValue,        KYV_FIELD(dwStartOffsetValue), kNoField,                  true,  0, 0,   Log::kFirst},
  {"FixedHeight",           Read::kIdx,   Rule::kValue,        KYV_FIELD(dwFixedHeight),      kNoField,                  true,  0, 0,   Log::kFirst},
  {"EndOffsetValue",        Read::kIdx,   Rule::kValue,        KYV_FIELD(dwEndOffsetValue),   kNoField,                  true,  0, 0,   Log::kFirst},
  {"PdfPreprocess",         Read::kIdx,   Rule::kValue,        KYV_FIELD(PdfPreprocess),      kNoField,                  true,  0, 0,   Log::kFirst},
  {"MediaType",             Read::kPrintMethod, Rule::kValue,  kNoField,                      kNoField,                  false, 0, 0,   Log::kFirst},
  {"SavePaper",             Read::kIdx,   Rule::kValue,        KYV_FIELD(sSavePaper),         kNoField,                  true,  0, 0,   Log::kFirst},
  {"zeBackfeedRate",        Read::kName,  Rule::kValue,        KYV_FIELD(nBackfeedRate),      kNoField,                  true,  -1, 0,  Log::kFirst},
  {"ApplicationMode",       Read::kIdx,   Rule::kValue,        KYV_FIELD(sApSignal),          kNoField,                  true,  -1, 0,  Log::kFirst},
  {"StartSignal",           Read::kIdx,   Rule::kValue,        KYV_FIELD(sStartSignal),       kNoField,                  true,  0, 0,   Log::kFirst},
  {"Reprint",               Read::kIdx,   Rule::kValue,        KYV_FIELD(sReprint),           kNoField,                  true,  0, 0,   Log::kFirst},
  {"RibbonLow",             Read::kIdx,   Rule::kValue,        KYV_FIELD(sRibbonLow),         kNoField,                  true,  0, 0,   Log::kFirst},
  {"RTC",                   Read::kIdx,   Rule::kIsOne,        KYV_FIELD(bUseRTC),            kNoField,                  true,  0, 0,   Log::kYesNo},
};
// clang-format on
static_assert(sizeof kOptionTable / sizeof kOptionTable[0] == 41, "one row per reader");

// Values that a printer command or the page pipeline cannot take. Only two
// kinds are refused: a value outside the range of the command it feeds or
// wrapped by the width of its field, and a value that would destroy the
// label's content. Every other value keeps the meaning the options give it
// (an interval of 1 or less cuts by the pause field alone, a gap of 0 leaves
// lines solid, a shortest line of 0 or less dashes every line that holds a
// dash and a gap). `also` is one more value with a meaning of its own (the
// printer's own darkness, the printer's own speed).
struct ValueRange {
  const char* keyword;
  double lo, hi;
  double also;
};
// 2v - 200 must fit the 32-bit field; the tone table clamps every level.
constexpr double kToneLo = INT32_MIN / 2 + 100, kToneHi = INT32_MAX / 2 + 100;
// 100 + (100 - v) x 899 / 100 must fit the 32-bit field.
constexpr double kLevelsLo = 100.0 - static_cast<double>((INT32_MAX - 100) / 899) * 100.0;
// clang-format off
const ValueRange kValueRanges[] = {
  {"Density",               0, 30,    1000},  // ~SD takes 0 to 30
  {"zePrintRate",           1, 14,    -1},    // ^PR takes 1 to 14
  {"zeBackfeedRate",        1, 14,    -1},
  // The renderer places the graphic within a metre either way, which keeps
  // ^FO within its 32000 dots at 600 dpi.
  {"HorizontalOffsetValue", -1000, 1000, 0},
  {"VerticalOffsetValue",   -1000, 1000, 0},
  // Below 0 the label would end inside the graphic (^LL, ^FO); together
  // with the label the two stay within ^LL's 32000 dots at 600 dpi.
  {"StartOffsetValue",      0, 500,   0},
  {"EndOffsetValue",        0, 500,   0},
  {"Interval",              INT16_MIN, INT16_MAX, 1},  // 16-bit field; 1 or less: no cut between labels
  // A printable width below none would fit nothing and turn every landscape page.
  {"MaxOutputWidth",        0, INT16_MAX, 0},
  {"MinLength",             INT16_MIN, INT16_MAX, 0},
  {"IntervalBlack",         1, INT16_MAX, 1},  // 0 would erase every long line; below 0, gaps before it
  {"IntervalWhite",         0, INT16_MAX, 0},  // 0 leaves lines solid; below 0 is no gap
  {"Brightness",            kToneLo, kToneHi, 100},
  {"Contrast",              kToneLo, kToneHi, 100},
  {"ColorLevels",           kLevelsLo, 200, 100},  // above 200 the curve's power is 0 or less: all paper
  {"ApplicationMode",       -1, 4,    -1},    // ^JJ takes 0 to 4; -1 sends none
  {"StartSignal",           0, 2,     0},     // ^JJ's three start signals
};
// clang-format on

// False, with a WARNING naming the keyword, when the value is out of what the
// option's command takes; the option then keeps its default.
bool ValueUsable(const char* keyword, double value) {
  for (const ValueRange& r : kValueRanges) {
    if (std::strcmp(r.keyword, keyword) != 0) continue;
    if (value == r.also || (value >= r.lo && value <= r.hi)) return true;
    std::fprintf(stderr, "WARNING: The PPD option %s has the value %g, which the printer cannot take; using its default\n",
                 keyword, value);
    LOG_PRINTF(0, LOG_DEBUG, "%s: value %g out of range, default kept", keyword, value);
    return false;
  }
  return true;
}

// Float to int32 truncating toward zero, saturating where a cast would be
// undefined.
int32_t TruncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

void Apply(tagOEMCFG* cfg, const OptionRow& row, double value) {
  const int32_t v = TruncateToInt(value);
  switch (row.rule) {
    case Rule::kValue:
    case Rule::kTruncate:
      Store(cfg, row.a, v);
      break;
    case Rule::kRotation: {
      static const int32_t kFlags[4][2] = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};
      const int16_t r = static_cast<int16_t>(v);
      const int32_t* f = (r >= 0 && r <= 3) ? kFlags[r] : kFlags[0];
      Store(cfg, row.a, f[0]);
      Store(cfg, row.b, f[1]);
      break;
    }
    case Rule::kDensity:
      Store(cfg, row.a, v);
      if (v == 1000) Store(cfg, row.b, 1);
      break;
    case Rule::kTwiceLess200:
      Store(cfg, row.a, static_cast<int32_t>(2 * static_cast<int64_t>(v) - 200));
      break;
    case Rule::kLevels: {
      const int64_t n = v <= 99 ? 100 + (100 - static_cast<int64_t>(v)) * 899 / 100
                                : 100 - (static_cast<int64_t>(v) - 100) * 99 / 100;
      Store(cfg, row.a, static_cast<int32_t>(n));
      break;
    }
    case Rule::kTimesTen: {
      // Float choices are scaled in single precision, as they were read.
      const int32_t t = row.read == Read::kFloat ? TruncateToInt(static_cast<float>(value) * 10.0f)
                                                 : static_cast<int32_t>(static_cast<int64_t>(v) * 10);
      Store(cfg, row.a, t);
      if (row.b.size) Store(cfg, row.b, t);
      break;
    }
    case Rule::kIsOne:
      Store(cfg, row.a, v == 1 ? 1 : 0);
      break;
  }
}

void LogRow(const tagOEMCFG* cfg, const OptionRow& row, bool found) {
  switch (row.log) {
    case Log::kFirstWhenFound:
      if (!found) break;
      [[fallthrough]];
    case Log::kFirst:
      LOG_PRINTF(0, LOG_DEBUG, "Init %s: %d", row.a.name, Load(cfg, row.a));
      break;
    case Log::kBoth:
      LOG_PRINTF(0, LOG_DEBUG, "Init %s: %d, %s: %d", row.a.name, Load(cfg, row.a), row.b.name,
                 Load(cfg, row.b));
      break;
    case Log::kYesNo:
      LOG_PRINTF(0, LOG_DEBUG, "Init %s: %s", row.a.name, Load(cfg, row.a) ? "yes" : "no");
      break;
  }
}

// The same WARNING as for a value out of range, for a choice that is no
// value at all; the text comes from the PPD and is shown printable and short.
void WarnNoValue(const char* keyword, const char* text) {
  char shown[41];
  size_t n = 0;
  for (const char* p = text; *p && n + 1 < sizeof shown; ++p)
    shown[n++] = *p >= 0x20 && *p < 0x7F ? *p : '?';
  shown[n] = '\0';
  std::fprintf(stderr,
               "WARNING: The PPD option %s has the value \"%s\", which the printer cannot take; using its default\n",
               keyword, shown);
  LOG_PRINTF(0, LOG_DEBUG, "%s: \"%s\" is no value, default kept", keyword, shown);
}

void RunReader(tagOEMCFG* cfg, const OptionValueSource& values, const cups_page_header2_t* header,
               const OptionRow& row) {
  if (row.read == Read::kOutputDpi) return InitOutputDpi(cfg, header);
  if (row.read == Read::kPrintMethod) return InitPrintMethod(cfg, header);

  if (row.hasDefault) {
    Store(cfg, row.a, row.defA);
    if (row.b.size && row.rule != Rule::kDensity) Store(cfg, row.b, row.defB);
  }
  const ValueForm form = FormOf(row.read);
  const OptionValue v = values.Value(row.keyword, form);
  // A number read as -1 is no choice at all; the default stays.
  bool found = v.kind == OptionValue::Kind::kNumber &&
               !((form == ValueForm::kInteger || form == ValueForm::kDecimal) && v.number == -1);
  if (v.kind == OptionValue::Kind::kNoValue) {
    WarnNoValue(row.keyword, v.text.c_str());
    if (row.rule == Rule::kDensity) Apply(cfg, row, 1000);
  }
  if (found && !ValueUsable(row.keyword, v.number)) {
    found = false;
    // Without a choice the darkness would be sent as 0; keep the printer's.
    if (row.rule == Rule::kDensity) Apply(cfg, row, 1000);
  }
  if (found) Apply(cfg, row, v.number);
  LogRow(cfg, row, found);
}

}  // namespace

void InitalizeOemCfgFrom(tagOEMCFG* cfg, const OptionValueSource& values, const cups_page_header2_t* header) {
  if (!cfg) return;
  std::memset(cfg, 0, sizeof *cfg);
  for (const OptionRow& row : kOptionTable) RunReader(cfg, values, header, row);
}

void InitalizeOemCfg(tagOEMCFG* cfg, ppd_file_t* ppd, const cups_page_header2_t* header) {
  if (!cfg || !ppd) return;
  InitalizeOemCfgFrom(cfg, PpdOptionValues(ppd), header);
}

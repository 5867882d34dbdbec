// IPP attributes to PPD choices. Standard attributes where IPP has one, vendor
// attributes (one table) for the rest; every default is the PPD's default.
#include "app/label_options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

const char* const kLabelMedia[] = {
    "oe_4x6-label_4x6in",         "oe_2x1-label_2x1in",       "oe_2x2-label_2x2in",
    "om_57x32-label_57x32mm",     "oe_3x2-label_3x2in",       "oe_4x2-label_4x2in",
    "oe_4x3-label_4x3in",         "oe_4x4-label_4x4in",       "om_100x150-label_100x150mm",
    "om_100x100-label_100x100mm", "roll_min_0.5x0.5in",       "roll_max_12x100in",
};
const int kLabelMediaCount = sizeof kLabelMedia / sizeof kLabelMedia[0];

// The print method: as set on the printer, direct thermal paper, or a ribbon.
const char* const kLabelMediaTypes[] = {"auto", "direct-thermal", "thermal-transfer"};
const int kLabelMediaTypeCount = sizeof kLabelMediaTypes / sizeof kLabelMediaTypes[0];

const LabelMode kLabelModes[] = {
    {static_cast<pappl_label_mode_t>(0), "", "As set on the printer", "0"},
    {PAPPL_LABEL_MODE_TEAR_OFF, "tear-off", "Tear-off", "2"},
    {PAPPL_LABEL_MODE_PEEL_OFF, "peel-off", "Peel-off", "1"},
    {PAPPL_LABEL_MODE_CUTTER, "cutter", "Cutter", "3"},
    {PAPPL_LABEL_MODE_CUTTER_DELAYED, "cutter-delayed", "Cutter, delayed", "5"},
    {PAPPL_LABEL_MODE_REWIND, "rewind", "Rewind", "6"},
    {PAPPL_LABEL_MODE_APPLICATOR, "applicator", "Applicator", "4"},
};
const int kLabelModeCount = sizeof kLabelModes / sizeof kLabelModes[0];

namespace {

struct Keyword {
  const char* ipp;
  const char* choice;  // PPD choice; null: decided elsewhere
};

enum class Kind { kKeyword, kInteger, kSignedOffset };

struct VendorAttribute {
  const char* name;
  const char* keyword;  // PPD option (null: the application's own); for kSignedOffset the direction option
  const char* valueKeyword;  // kSignedOffset: the distance option
  Kind kind;
  Keyword keywords[12];  // kKeyword: the values, the first is the default
  int low, high, def;    // kInteger, kSignedOffset
};

// print-quality picks the halftone unless the job names one. Normal is the
// PPD's default method, so a job that asks for nothing prints as there;
// draft gives up the grays for the plain threshold.
const struct {
  ipp_quality_t quality;
  const char* halftone;
} kQualityHalftone[] = {
    {IPP_QUALITY_DRAFT, "1"},           // threshold
    {IPP_QUALITY_NORMAL, "Automatic"},  // gray regions screened, the rest thresholded
    {IPP_QUALITY_HIGH, "Automatic"},
};

constexpr char kSaveSettings[] = "save-printer-settings";

// clang-format off
const VendorAttribute kVendor[] = {
  {"cut-rhythm", "CutMethod", nullptr, Kind::kKeyword,
   {{"never", "0"}, {"every-label", "1"}, {"every-page", "2"}, {"every-n-labels", "3"}}, 0, 0, 0},
  {"cut-interval", "Interval", nullptr, Kind::kInteger, {}, 1, 20, 1},
  {"halftone-method", "Halftone", nullptr, Kind::kKeyword,
   {{"auto", nullptr}, {"threshold", "1"}, {"error-diffusion", "2"}, {"ordered-16x16", "3"},
    {"adaptive-threshold", "4"}, {"ordered-40x40", "5"}, {"error-diffusion-fine", "6"}, {"pattern-15", "7"},
    {"bayer-4x4", "8"}, {"clustered-dot", "9"}, {"ordered-4x4", "10"}}, 0, 0, 0},
  {"line-dashing", "IsToDashed", nullptr, Kind::kKeyword, {{"off", "0"}, {"on", "1"}}, 0, 0, 0},
  {"line-dashing-min-length", "MinLength", nullptr, Kind::kInteger, {}, 5, 100, 10},
  {"line-dashing-dash", "IntervalBlack", nullptr, Kind::kInteger, {}, 1, 10, 1},
  {"line-dashing-gap", "IntervalWhite", nullptr, Kind::kInteger, {}, 1, 10, 1},
  {"mirror-image", "Mirror", nullptr, Kind::kKeyword, {{"off", "0"}, {"on", "1"}}, 0, 0, 0},
  {"image-rotation", "Rotation", nullptr, Kind::kKeyword,
   {{"none", "0"}, {"rotate-90", "3"}, {"rotate-180", "2"}, {"rotate-270", "1"}}, 0, 0, 0},
  // Millimetres; positive moves the image right (down), negative left (up).
  {"horizontal-offset", "HorizontalOffset", "HorizontalOffsetValue", Kind::kSignedOffset, {}, -20, 20, 0},
  {"vertical-offset", "VerticalOffset", "VerticalOffsetValue", Kind::kSignedOffset, {}, -20, 20, 0},
  {"label-start-extra", "StartOffsetValue", nullptr, Kind::kInteger, {}, 0, 20, 0},
  {"label-end-extra", "EndOffsetValue", nullptr, Kind::kInteger, {}, 0, 20, 0},
  // The printer keeps a job's set-up after power-off only when asked: its
  // stored settings serve every other program that prints to it.
  {kSaveSettings, nullptr, nullptr, Kind::kKeyword, {{"off", nullptr}, {"on", nullptr}}, 0, 0, 0},
};
// clang-format on
static_assert(sizeof kVendor / sizeof kVendor[0] <= PAPPL_MAX_VENDOR, "PAPPL holds this many");

// The job's value, else the printer's default (set on its web page or by
// Set-Printer-Attributes), which clients such as a driverless CUPS queue
// rely on because they pass on only the attributes they know.
std::string VendorValue(const pappl_pr_options_t& o, ipp_t* defaults, const char* name) {
  for (int i = 0; i < o.num_vendor && o.vendor; ++i)
    if (o.vendor[i].name && o.vendor[i].value && std::strcmp(o.vendor[i].name, name) == 0) return o.vendor[i].value;
  const std::string key = std::string(name) + "-default";
  ipp_attribute_t* attr = defaults ? ippFindAttribute(defaults, key.c_str(), IPP_TAG_ZERO) : nullptr;
  if (!attr) return "";
  if (ippGetValueTag(attr) == IPP_TAG_INTEGER) return std::to_string(ippGetInteger(attr, 0));
  const char* text = ippGetString(attr, 0, nullptr);
  return text ? text : "";
}

// A value that is no number, or out of range, takes the nearest bound or the
// default; nothing from a job reaches the records unchecked.
int IntegerValue(const VendorAttribute& a, const std::string& value) {
  const char* text = value.c_str();
  if (!*text) return a.def;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end) return a.def;
  return static_cast<int>(std::clamp<long>(v, a.low, a.high));
}

void ApplyVendor(const VendorAttribute& a, const std::string& text, LabelJobChoices* out) {
  switch (a.kind) {
    case Kind::kKeyword: {
      const Keyword* chosen = &a.keywords[0];
      for (const Keyword& k : a.keywords)
        if (k.ipp && text == k.ipp) chosen = &k;
      if (a.keyword && chosen->choice) out->choices[a.keyword] = chosen->choice;
      break;
    }
    case Kind::kInteger:
      out->choices[a.keyword] = std::to_string(IntegerValue(a, text));
      break;
    case Kind::kSignedOffset: {
      const int v = IntegerValue(a, text);
      out->choices[a.keyword] = v > 0 ? "0" : v < 0 ? "1" : "2";  // 2: no offset
      out->choices[a.valueKeyword] = std::to_string(v < 0 ? -v : v);
      break;
    }
  }
}

const VendorAttribute* FindVendor(const std::string& name) {
  for (const VendorAttribute& a : kVendor)
    if (name == a.name) return &a;
  return nullptr;
}

const char* FeedModelFor(pappl_label_mode_t mode) {
  for (const LabelMode& m : kLabelModes)
    if (mode == m.mode) return m.feedModel;
  return kLabelModes[0].feedModel;  // the printer's own mode
}

const char* TrackingFor(pappl_media_tracking_t tracking) {
  switch (tracking) {
    case PAPPL_MEDIA_TRACKING_GAP:
      return "Interval";
    case PAPPL_MEDIA_TRACKING_MARK:
      return "Mark";
    case PAPPL_MEDIA_TRACKING_CONTINUOUS:
      return "Continuous";
    default:
      return "Default";
  }
}

// The level of the printer's darkness command (0 to 30): the printer's
// configured darkness adjusted by the job's print-darkness, both in percent.
int DarknessLevel(int configuredPercent, int printDarkness) {
  const int percent = std::clamp(configuredPercent + std::clamp(printDarkness, -100, 100), 0, 100);
  return (percent * 30 + 50) / 100;
}

}  // namespace

LabelJobChoices ChoicesForJob(const pappl_pr_options_t& o, pappl_label_mode_t labelMode, ipp_t* printerDefaults) {
  LabelJobChoices out;
  for (const VendorAttribute& a : kVendor) ApplyVendor(a, VendorValue(o, printerDefaults, a.name), &out);
  out.saveSettings = VendorValue(o, printerDefaults, kSaveSettings) == "on";
  if (!out.choices.count("Halftone")) {
    out.choices["Halftone"] = "Automatic";
    for (const auto& q : kQualityHalftone)
      if (q.quality == o.print_quality) out.choices["Halftone"] = q.halftone;
  }

  // The darkness set for the printer (its web page, printer-darkness-
  // configured) is sent with every job; a job's print-darkness adjusts it.
  out.choices["Density"] = std::to_string(DarknessLevel(o.darkness_configured, o.print_darkness));
  // print-speed is in hundredths of millimetres per second; the printer
  // takes whole inches per second.
  if (o.print_speed > 0) out.choices["zePrintRate"] = std::to_string(std::clamp((o.print_speed + 1270) / 2540, 1, 14));
  out.choices["zeMediaTracking"] = TrackingFor(o.media.tracking);
  out.choices["FeedModel"] = FeedModelFor(labelMode);
  // No media type chosen: the printer keeps the print method it has.
  out.mediaType = std::strcmp(o.media.type, "thermal-transfer") == 0 ? "Thermal"
                  : std::strcmp(o.media.type, "direct-thermal") == 0 ? "Direct"
                                                                     : "";
  out.copies = std::clamp(o.copies, 1, 32767);
  return out;
}

VendorCheck CheckVendorValue(const std::string& name, const std::string& value) {
  const VendorAttribute* a = FindVendor(name);
  if (!a) return VendorCheck::kNotVendor;
  if (a->kind == Kind::kKeyword) {
    for (const Keyword& k : a->keywords)
      if (k.ipp && value == k.ipp) return VendorCheck::kSupported;
    return VendorCheck::kUnsupported;
  }
  // Decimal digits only: no sign games, blanks or exponents.
  const char* text = value.c_str();
  const bool negative = *text == '-';
  const char* digits = negative ? text + 1 : text;
  if (!*digits || std::strlen(digits) > 6 || std::strspn(digits, "0123456789") != std::strlen(digits))
    return VendorCheck::kUnsupported;
  const long v = std::strtol(text, nullptr, 10);
  return v >= a->low && v <= a->high ? VendorCheck::kSupported : VendorCheck::kUnsupported;
}

ipp_tag_t VendorValueTag(const std::string& name) {
  const VendorAttribute* a = FindVendor(name);
  if (!a) return IPP_TAG_ZERO;
  return a->kind == Kind::kKeyword ? IPP_TAG_KEYWORD : IPP_TAG_INTEGER;
}

void AddVendorAttributes(pappl_pr_driver_data_t* data, ipp_t* attrs) {
  data->num_vendor = 0;
  for (const VendorAttribute& a : kVendor) {
    data->vendor[data->num_vendor++] = a.name;
    const std::string supported = std::string(a.name) + "-supported";
    const std::string def = std::string(a.name) + "-default";
    if (a.kind == Kind::kKeyword) {
      const char* values[12];
      int n = 0;
      for (const Keyword& k : a.keywords)
        if (k.ipp) values[n++] = k.ipp;
      ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(), n, nullptr, values);
      ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, def.c_str(), nullptr, a.keywords[0].ipp);
    } else {
      ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), a.low, a.high);
      ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, def.c_str(), a.def);
    }
  }
}

// IPP attributes to the values of the printer descriptions' options.
// Standard attributes where IPP has one, vendor attributes (one table) for
// the rest; every default is the PPD's default.
#include "app/label_options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// The sizes label printers ship, as their makers name them: inches, then
// millimetres. The names' own part has no dots (0-5 for 0.5), as IPP's
// self-describing names want. A printer offers those its print head is wide enough for;
// its default is the first of them.
const char* const kLabelMedia[] = {
    "oe_4x6-label_4x6in",           "oe_2x1-label_2x1in",           "oe_1x0-5-label_1x0.5in",
    "oe_1x1-label_1x1in",           "oe_1-25x1-label_1.25x1in",     "oe_1-5x1-label_1.5x1in",
    "oe_2x0-5-label_2x0.5in",       "oe_2x1-25-label_2x1.25in",     "oe_2x2-label_2x2in",
    "oe_2x3-label_2x3in",           "oe_2-25x0-5-label_2.25x0.5in", "oe_2-25x0-75-label_2.25x0.75in",
    "oe_2-25x1-25-label_2.25x1.25in", "oe_2-25x2-label_2.25x2in",   "oe_2-25x4-label_2.25x4in",
    "oe_2-5x1-label_2.5x1in",       "oe_3x1-label_3x1in",           "oe_3x2-label_3x2in",
    "oe_3x3-label_3x3in",           "oe_3x5-label_3x5in",           "oe_4x1-label_4x1in",
    "oe_4x2-label_4x2in",           "oe_4x2-5-label_4x2.5in",       "oe_4x3-label_4x3in",
    "oe_4x4-label_4x4in",           "oe_4x5-label_4x5in",           "oe_4x6-5-label_4x6.5in",
    "oe_4x8-label_4x8in",           "oe_6x4-label_6x4in",           "oe_6x6-label_6x6in",
    "oe_6x8-label_6x8in",           "om_57x32-label_57x32mm",       "om_100x50-label_100x50mm",
    "om_100x100-label_100x100mm",   "om_100x150-label_100x150mm",   "om_150x100-label_150x100mm",
};
const int kLabelMediaCount = sizeof kLabelMedia / sizeof kLabelMedia[0];

// The print method: as set on the printer, direct thermal paper, or a ribbon.
const LabelMediaChoice kLabelMediaTypes[] = {
    {"auto", "As set on the printer"},
    {"direct-thermal", "Direct thermal (no ribbon)"},
    {"thermal-transfer", "Thermal transfer (ribbon)"},
};
const int kLabelMediaTypeCount = sizeof kLabelMediaTypes / sizeof kLabelMediaTypes[0];

const LabelTracking kLabelTrackings[] = {
    {static_cast<pappl_media_tracking_t>(0), {"", "As set on the printer"}, 0},
    {PAPPL_MEDIA_TRACKING_GAP, {"gap", "Gaps between labels"}, 1},
    {PAPPL_MEDIA_TRACKING_MARK, {"mark", "Black marks"}, 2},
    {PAPPL_MEDIA_TRACKING_CONTINUOUS, {"continuous", "Continuous (no gaps)"}, 3},
};
const int kLabelTrackingCount = sizeof kLabelTrackings / sizeof kLabelTrackings[0];

const LabelMode kLabelModes[] = {
    {static_cast<pappl_label_mode_t>(0), "", "As set on the printer", 0},
    {PAPPL_LABEL_MODE_TEAR_OFF, "tear-off", "Tear-off", 2},
    {PAPPL_LABEL_MODE_PEEL_OFF, "peel-off", "Peel-off", 1},
    {PAPPL_LABEL_MODE_CUTTER, "cutter", "Cutter", 3},
    {PAPPL_LABEL_MODE_CUTTER_DELAYED, "cutter-delayed", "Cutter, delayed", 5},
    {PAPPL_LABEL_MODE_REWIND, "rewind", "Rewind", 6},
    {PAPPL_LABEL_MODE_APPLICATOR, "applicator", "Applicator", 4},
};
const int kLabelModeCount = sizeof kLabelModes / sizeof kLabelModes[0];

namespace {

// A keyword that sets no value of its option: decided elsewhere.
constexpr int kElsewhere = -1;

struct Keyword {
  const char* ipp;
  int value;         // the option's value; kElsewhere: decided elsewhere
  const char* text;  // the web page's
};

enum class Kind { kKeyword, kInteger, kSignedOffset };

struct VendorAttribute {
  const char* name;
  const char* text;     // the web page's label
  const char* unit;     // kInteger, kSignedOffset: what the number counts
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
  int halftone;
} kQualityHalftone[] = {
    {IPP_QUALITY_DRAFT, 1},                     // threshold
    {IPP_QUALITY_NORMAL, kAutomaticHalftone},  // gray regions screened, the rest thresholded
    {IPP_QUALITY_HIGH, kAutomaticHalftone},
};

constexpr char kSaveSettings[] = "save-printer-settings";
// The settings record holds the copies in 16 bits.
constexpr int kMaxCopies = 32767;

// clang-format off
const VendorAttribute kVendor[] = {
  {"cut-rhythm", "Cut", nullptr, "CutMethod", nullptr, Kind::kKeyword,
   {{"never", 0, "Never"}, {"every-label", 1, "After every label"}, {"every-page", 2, "After every page"},
    {"every-n-labels", 3, "After every N labels (cut interval)"}}, 0, 0, 0},
  {"cut-interval", "Cut interval", "labels", "Interval", nullptr, Kind::kInteger, {}, 1, 20, 1},
  {"halftone-method", "Halftone method", nullptr, "Halftone", nullptr, Kind::kKeyword,
   {{"auto", kElsewhere, "Automatic (by print quality)"}, {"threshold", 1, "Threshold"},
    {"error-diffusion", 2, "Error diffusion"}, {"ordered-16x16", 3, "Ordered, 16 x 16"},
    {"adaptive-threshold", 4, "Adaptive threshold"}, {"ordered-40x40", 5, "Ordered, 40 x 40"},
    {"error-diffusion-fine", 6, "Error diffusion, fine"}, {"pattern-15", 7, "Pattern of 15 levels"},
    {"bayer-4x4", 8, "Bayer, 4 x 4"}, {"clustered-dot", 9, "Clustered dots"},
    {"ordered-4x4", 10, "Ordered, 4 x 4"}}, 0, 0, 0},
  {"line-dashing", "Long lines dashed", nullptr, "IsToDashed", nullptr, Kind::kKeyword,
   {{"off", 0, "Off"}, {"on", 1, "On"}}, 0, 0, 0},
  {"line-dashing-min-length", "Shortest line dashed", "mm", "MinLength", nullptr, Kind::kInteger, {}, 5, 100, 10},
  {"line-dashing-dash", "Dash length", "mm", "IntervalBlack", nullptr, Kind::kInteger, {}, 1, 10, 1},
  {"line-dashing-gap", "Gap between dashes", "mm", "IntervalWhite", nullptr, Kind::kInteger, {}, 1, 10, 1},
  {"mirror-image", "Mirror image", nullptr, "Mirror", nullptr, Kind::kKeyword,
   {{"off", 0, "Off"}, {"on", 1, "On"}}, 0, 0, 0},
  {"image-rotation", "Turn every page", nullptr, "Rotation", nullptr, Kind::kKeyword,
   {{"none", 0, "No"}, {"rotate-90", 3, "90 degrees"}, {"rotate-180", 2, "180 degrees"},
    {"rotate-270", 1, "270 degrees"}}, 0, 0, 0},
  // Millimetres; positive moves the image right (down), negative left (up).
  {"horizontal-offset", "Horizontal offset", "mm, positive to the right", "HorizontalOffset", "HorizontalOffsetValue",
   Kind::kSignedOffset, {}, -20, 20, 0},
  {"vertical-offset", "Vertical offset", "mm, positive downwards", "VerticalOffset", "VerticalOffsetValue",
   Kind::kSignedOffset, {}, -20, 20, 0},
  {"label-start-extra", "Blank before the label", "mm", "StartOffsetValue", nullptr, Kind::kInteger, {}, 0, 20, 0},
  {"label-end-extra", "Blank after the label", "mm", "EndOffsetValue", nullptr, Kind::kInteger, {}, 0, 20, 0},
  // The printer keeps a job's set-up after power-off only when asked: its
  // stored settings serve every other program that prints to it.
  {kSaveSettings, "Save the set-up in the printer", nullptr, nullptr, nullptr, Kind::kKeyword,
   {{"off", kElsewhere, "No, leave its stored settings"}, {"on", kElsewhere, "Yes, as its power-on settings"}}, 0, 0, 0},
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

void ApplyVendor(const VendorAttribute& a, const std::string& text, OptionValues* out) {
  switch (a.kind) {
    case Kind::kKeyword: {
      const Keyword* chosen = &a.keywords[0];
      for (const Keyword& k : a.keywords)
        if (k.ipp && text == k.ipp) chosen = &k;
      if (a.keyword && chosen->value != kElsewhere) out->Set(a.keyword, chosen->value);
      break;
    }
    case Kind::kInteger:
      out->Set(a.keyword, IntegerValue(a, text));
      break;
    case Kind::kSignedOffset: {
      const int v = IntegerValue(a, text);
      out->Set(a.keyword, v > 0 ? 0 : v < 0 ? 1 : 2);  // 2: no offset
      out->Set(a.valueKeyword, v < 0 ? -v : v);
      break;
    }
  }
}

const VendorAttribute* FindVendor(const std::string& name) {
  for (const VendorAttribute& a : kVendor)
    if (name == a.name) return &a;
  return nullptr;
}

int FeedModelFor(pappl_label_mode_t mode) {
  for (const LabelMode& m : kLabelModes)
    if (mode == m.mode) return m.feedModel;
  return kLabelModes[0].feedModel;  // the printer's own mode
}

int TrackingFor(pappl_media_tracking_t tracking) {
  for (const LabelTracking& t : kLabelTrackings)
    if (tracking == t.tracking) return t.sensing;
  return kLabelTrackings[0].sensing;
}

// The level of the printer's darkness command (0 to 30): the printer's
// configured darkness adjusted by the job's print-darkness, both in percent.
int DarknessLevel(int configuredPercent, int printDarkness) {
  const int percent = std::clamp(configuredPercent + std::clamp(printDarkness, -100, 100), 0, 100);
  return (percent * 30 + 50) / 100;
}

}  // namespace

std::optional<NamedSize> SizeOfMedia(ipp_attribute_t* media, ipp_attribute_t* mediaCol) {
  NamedSize size;
  if (mediaCol && ippGetValueTag(mediaCol) == IPP_TAG_BEGIN_COLLECTION) {
    ipp_t* col = ippGetCollection(mediaCol, 0);
    ipp_attribute_t* dims = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION);
    ipp_t* d = dims ? ippGetCollection(dims, 0) : nullptr;
    ipp_attribute_t* x = d ? ippFindAttribute(d, "x-dimension", IPP_TAG_INTEGER) : nullptr;
    ipp_attribute_t* y = d ? ippFindAttribute(d, "y-dimension", IPP_TAG_INTEGER) : nullptr;
    ipp_attribute_t* name = ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO);
    const char* text = name ? ippGetString(name, 0, nullptr) : nullptr;
    if (x && y && ippGetInteger(x, 0) > 0 && ippGetInteger(y, 0) > 0) {
      size.width = ippGetInteger(x, 0);
      size.length = ippGetInteger(y, 0);
      pwg_media_t* pwg = text ? nullptr : pwgMediaForSize(size.width, size.length);
      size.name = text ? text : pwg ? pwg->pwg : "custom";
      return size;
    }
    if (pwg_media_t* pwg = text ? pwgMediaForPWG(text) : nullptr) return NamedSize{text, pwg->width, pwg->length};
  }
  const char* text = media ? ippGetString(media, 0, nullptr) : nullptr;
  if (pwg_media_t* pwg = text ? pwgMediaForPWG(text) : nullptr) return NamedSize{text, pwg->width, pwg->length};
  return std::nullopt;
}

int LabelCopies(const pappl_pr_options_t& o) { return std::clamp(o.copies, 1, kMaxCopies); }

LabelJobChoices ChoicesForJob(const pappl_pr_options_t& o, pappl_label_mode_t labelMode, ipp_t* printerDefaults) {
  LabelJobChoices out;
  OptionValues& values = out.values;
  for (const VendorAttribute& a : kVendor) ApplyVendor(a, VendorValue(o, printerDefaults, a.name), &values);
  out.saveSettings = VendorValue(o, printerDefaults, kSaveSettings) == "on";
  if (!values.values().count("Halftone")) {
    int halftone = kAutomaticHalftone;
    for (const auto& q : kQualityHalftone)
      if (q.quality == o.print_quality) halftone = q.halftone;
    values.Set("Halftone", halftone);
  }

  // The darkness set for the printer (its web page, printer-darkness-
  // configured) is sent with every job; a job's print-darkness adjusts it.
  values.Set("Density", DarknessLevel(o.darkness_configured, o.print_darkness));
  // print-speed is in hundredths of millimetres per second; the printer
  // takes whole inches per second.
  if (o.print_speed > 0) values.Set("zePrintRate", std::clamp((o.print_speed + 1270) / 2540, 1, 14));
  // No tracking chosen: the printer keeps its own.
  if (const int tracking = TrackingFor(o.media.tracking)) values.Set("zeMediaTracking", tracking);
  values.Set("FeedModel", FeedModelFor(labelMode));
  // No media type chosen: the printer keeps the print method it has.
  out.mediaType = std::strcmp(o.media.type, "thermal-transfer") == 0 ? "Thermal"
                  : std::strcmp(o.media.type, "direct-thermal") == 0 ? "Direct"
                                                                     : "";
  out.copies = LabelCopies(o);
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

std::string LabelStringsData() {
  std::string out;
  const auto add = [&out](const std::string& key, const std::string& text) {
    out += "\"" + key + "\" = \"" + text + "\";\n";
  };
  for (const VendorAttribute& a : kVendor) {
    add(a.name, a.unit ? std::string(a.text) + " (" + a.unit + ")" : a.text);
    for (const Keyword& k : a.keywords)
      if (k.ipp) add(std::string(a.name) + "." + k.ipp, k.text);
  }
  for (const LabelMediaChoice& t : kLabelMediaTypes) add(std::string("media-type.") + t.keyword, t.text);
  return out;
}

std::string VendorOptionsListing(ipp_t* printerAttributes) {
  std::string out =
      "Label options (a job's own; the printer's defaults with modify -o NAME-default=VALUE, which a driverless "
      "CUPS queue uses):\n";
  for (const VendorAttribute& a : kVendor) {
    const std::string def = std::string(a.name) + "-default";
    ipp_attribute_t* attr = printerAttributes ? ippFindAttribute(printerAttributes, def.c_str(), IPP_TAG_ZERO) : nullptr;
    out += std::string("  ") + a.text + (a.unit ? std::string(" (") + a.unit + ")" : "") + ":\n";
    if (a.kind == Kind::kKeyword) {
      const char* current = attr && ippGetValueTag(attr) == IPP_TAG_KEYWORD ? ippGetString(attr, 0, nullptr) : nullptr;
      if (!current) current = a.keywords[0].ipp;
      for (const Keyword& k : a.keywords)
        if (k.ipp)
          out += std::string("    -o ") + a.name + "=" + k.ipp + (std::strcmp(k.ipp, current) == 0 ? " (default)" : "") +
                 "  " + k.text + "\n";
    } else {
      const int current = attr && ippGetValueTag(attr) == IPP_TAG_INTEGER ? ippGetInteger(attr, 0) : a.def;
      out += std::string("    -o ") + a.name + "=" + std::to_string(a.low) + " to " + std::to_string(a.high) +
             " (default " + std::to_string(current) + ")\n";
    }
  }
  return out;
}

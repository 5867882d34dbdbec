#include "app/attribute_rules.h"

#include <cstring>

#include "app/label_drivers.h"
#include "app/label_options.h"

namespace {

// Schemes the application opens: its own socket devices and PAPPL's.
const char* const kDeviceSchemes[] = {"socket://", "usb://", "dnssd://", "snmp://", "file://"};

// The length of the UTF-8 sequence at s, or 0 when it is not one.
size_t Utf8Length(const unsigned char* s) {
  if (s[0] < 0x80) return 1;
  size_t n = s[0] >= 0xf0 && s[0] <= 0xf4 ? 4 : s[0] >= 0xe0 ? 3 : s[0] >= 0xc2 && s[0] < 0xe0 ? 2 : 0;
  for (size_t i = 1; i < n; ++i)
    if ((s[i] & 0xc0) != 0x80) return 0;
  return n;
}

bool IsStringTag(ipp_tag_t tag) {
  switch (tag) {
    case IPP_TAG_TEXT:
    case IPP_TAG_NAME:
    case IPP_TAG_TEXTLANG:
    case IPP_TAG_NAMELANG:
    case IPP_TAG_KEYWORD:
    case IPP_TAG_URI:
    case IPP_TAG_URISCHEME:
    case IPP_TAG_CHARSET:
    case IPP_TAG_LANGUAGE:
    case IPP_TAG_MIMETYPE:
      return true;
    default:
      return false;
  }
}

// Every string value of the attribute, in collections too, is clean text.
bool CleanStrings(ipp_attribute_t* attr) {
  const ipp_tag_t tag = ippGetValueTag(attr);
  const char* name = ippGetName(attr);
  if (name && !CleanText(name, kMaxNameBytes)) return false;
  for (int i = 0; i < ippGetCount(attr); ++i) {
    if (IsStringTag(tag) && !CleanText(ippGetString(attr, i, nullptr), kMaxTextBytes)) return false;
    if (tag == IPP_TAG_BEGIN_COLLECTION) {
      ipp_t* col = ippGetCollection(attr, i);
      for (ipp_attribute_t* m = ippFirstAttribute(col); m; m = ippNextAttribute(col))
        if (!CleanStrings(m)) return false;
    }
  }
  return true;
}

// A vendor attribute as a job sends it ("cut-interval") or as a printer
// default ("cut-interval-default"): one value of its type within its values.
bool VendorAttributeOk(ipp_attribute_t* attr, const std::string& vendorName) {
  const ipp_tag_t want = VendorValueTag(vendorName);
  if (ippGetCount(attr) != 1 || ippGetValueTag(attr) != want) return false;
  const std::string value = want == IPP_TAG_INTEGER ? std::to_string(ippGetInteger(attr, 0))
                                                    : std::string(ippGetString(attr, 0, nullptr));
  return CheckVendorValue(vendorName, value) == VendorCheck::kSupported;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

// A media collection as PAPPL reads it: it takes each known member's first
// value as the type it expects without looking at the value's tag, and a
// string member sent as a number, or a size sent as text, crashes the
// server. Each member PAPPL reads has one value of its own type; a size has
// both dimensions, positive.
bool PositiveInteger(ipp_t* col, const char* name) {
  ipp_attribute_t* a = ippFindAttribute(col, name, IPP_TAG_ZERO);
  return a && ippGetCount(a) == 1 && ippGetValueTag(a) == IPP_TAG_INTEGER && ippGetInteger(a, 0) > 0;
}

bool MediaColOk(ipp_attribute_t* attr) {
  static const char* const kStrings[] = {"media-size-name", "media-source", "media-type", "media-tracking"};
  static const char* const kIntegers[] = {"media-bottom-margin", "media-left-margin", "media-right-margin",
                                          "media-top-margin", "media-top-offset", "media-left-offset"};
  if (ippGetValueTag(attr) != IPP_TAG_BEGIN_COLLECTION) return false;
  for (int i = 0; i < ippGetCount(attr); ++i) {
    ipp_t* col = ippGetCollection(attr, i);
    for (ipp_attribute_t* m = ippFirstAttribute(col); m; m = ippNextAttribute(col)) {
      const char* name = ippGetName(m);
      if (!name) return false;
      const ipp_tag_t tag = ippGetValueTag(m);
      const bool one = ippGetCount(m) == 1;
      for (const char* s : kStrings)
        if (std::strcmp(name, s) == 0 && !(one && IsStringTag(tag))) return false;
      for (const char* n : kIntegers)
        if (std::strcmp(name, n) == 0 && !(one && tag == IPP_TAG_INTEGER)) return false;
      if (std::strcmp(name, "media-size") == 0) {
        if (!one || tag != IPP_TAG_BEGIN_COLLECTION) return false;
        ipp_t* size = ippGetCollection(m, 0);
        if (!PositiveInteger(size, "x-dimension") || !PositiveInteger(size, "y-dimension")) return false;
      }
    }
  }
  return true;
}

// Members PAPPL reads as text without looking at their types: a number
// there clears the value.
bool ContactColOk(ipp_attribute_t* attr) {
  if (ippGetValueTag(attr) != IPP_TAG_BEGIN_COLLECTION || ippGetCount(attr) != 1) return false;
  ipp_t* col = ippGetCollection(attr, 0);
  for (ipp_attribute_t* m = ippFirstAttribute(col); m; m = ippNextAttribute(col)) {
    const char* name = ippGetName(m);
    if (!name) return false;
    const bool text = IsStringTag(ippGetValueTag(m));
    if ((std::strcmp(name, "contact-name") == 0 || std::strcmp(name, "contact-uri") == 0) &&
        !(text && ippGetCount(m) == 1))
      return false;
    if (std::strcmp(name, "contact-vcard") == 0 && !text) return false;
  }
  return true;
}

// PAPPL takes a label mode it does not know for none, the printer's own.
bool LabelModeOk(ipp_attribute_t* attr) {
  if (ippGetCount(attr) != 1 || ippGetValueTag(attr) != IPP_TAG_KEYWORD) return false;
  const char* keyword = ippGetString(attr, 0, nullptr);
  for (int i = 0; keyword && i < kLabelModeCount; ++i)
    if (*kLabelModes[i].keyword && std::strcmp(keyword, kLabelModes[i].keyword) == 0) return true;
  return false;
}

// PAPPL holds a job whose job-hold-until it does not know, for ever: only
// the values it offers are taken.
bool JobHoldUntilOk(ipp_attribute_t* attr) {
  static const char* const kOffered[] = {"no-hold", "indefinite", "day-time", "evening", "night",
                                         "second-shift", "third-shift", "weekend"};
  const ipp_tag_t tag = ippGetValueTag(attr);
  if (ippGetCount(attr) != 1 || (tag != IPP_TAG_KEYWORD && tag != IPP_TAG_NAME && tag != IPP_TAG_NAMELANG))
    return false;
  const char* value = ippGetString(attr, 0, nullptr);
  for (const char* offered : kOffered)
    if (value && std::strcmp(value, offered) == 0) return true;
  return false;
}

bool IsMediaCol(const std::string& name) {
  return name == "media-col" || name == "media-col-default" || name == "media-col-ready";
}

bool OneString(ipp_attribute_t* attr, bool (*ok)(const char*)) {
  return ippGetCount(attr) == 1 && IsStringTag(ippGetValueTag(attr)) && ok(ippGetString(attr, 0, nullptr));
}

}  // namespace

bool CleanText(const char* text, size_t maxBytes) {
  if (!text) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t at = 0;
  while (s[at]) {
    if (s[at] < 0x20 || s[at] == 0x7f) return false;
    const size_t n = Utf8Length(s + at);
    if (n == 0) return false;
    at += n;
    if (at > maxBytes) return false;
  }
  return true;
}

bool CleanPrinterName(const char* name) {
  return CleanText(name, 127) && *name && !std::strpbrk(name, "/\\?#\"'");
}

bool CleanDeviceUri(const char* uri) {
  if (!CleanText(uri, kMaxTextBytes) || std::strchr(uri, ' ')) return false;
  for (const char* scheme : kDeviceSchemes)
    if (std::strncmp(uri, scheme, std::strlen(scheme)) == 0 && uri[std::strlen(scheme)]) return true;
  return false;
}

bool KnownDriver(const char* name) {
  for (int i = 0; name && i < kLabelDriverCount; ++i)
    if (std::strcmp(name, kLabelDrivers[i].name) == 0) return true;
  return false;
}

const char* RefusedDriverSetting(const pappl_pr_driver_data_t& offered, const pappl_pr_driver_data_t& s,
                                 int numVendor, const cups_option_t* vendor) {
  if (s.darkness_default < -100 || s.darkness_default > 100) return "print-darkness-default";
  if (s.darkness_configured < 0 || s.darkness_configured > 100) return "printer-darkness-configured";
  if (s.speed_default != 0 && (s.speed_default < offered.speed_supported[0] || s.speed_default > offered.speed_supported[1]))
    return "print-speed-default";
  if (s.mode_configured != 0 && (s.mode_configured & (s.mode_configured - 1) || !(s.mode_configured & offered.mode_supported)))
    return "label-mode-configured";
  if (s.tear_offset_configured < offered.tear_offset_supported[0] ||
      s.tear_offset_configured > offered.tear_offset_supported[1])
    return "label-tear-offset-configured";
  if (s.orient_default != 0 && (s.orient_default < IPP_ORIENT_PORTRAIT || s.orient_default > IPP_ORIENT_NONE))
    return "orientation-requested-default";
  if (s.quality_default != 0 && (s.quality_default < IPP_QUALITY_DRAFT || s.quality_default > IPP_QUALITY_HIGH))
    return "print-quality-default";
  if (s.scaling_default & (s.scaling_default - 1)) return "print-scaling-default";
  if (s.content_default & (s.content_default - 1)) return "print-content-optimize-default";
  const pappl_media_col_t& m = s.media_default;
  if (!CleanText(m.size_name, sizeof m.size_name) || !CleanText(m.source, sizeof m.source) ||
      !CleanText(m.type, sizeof m.type) || m.size_width <= 0 || m.size_length <= 0)
    return "media-col-default";
  for (int i = 0; i < numVendor; ++i) {
    if (!vendor[i].name || !vendor[i].value) return "vendor";
    if (CheckVendorValue(vendor[i].name, vendor[i].value) != VendorCheck::kSupported) return vendor[i].name;
  }
  return nullptr;
}

std::vector<ipp_attribute_t*> RefusedRequestAttributes(ipp_t* request) {
  std::vector<ipp_attribute_t*> refused;
  // Held as a number: a request may carry any 16-bit operation code.
  const int op = ippGetOperation(request);
  for (ipp_attribute_t* a = ippFirstAttribute(request); a; a = ippNextAttribute(request)) {
    const char* cname = ippGetName(a);
    if (!cname) continue;  // a group separator
    const std::string name = cname;
    bool ok = CleanStrings(a);
    const ipp_tag_t group = ippGetGroupTag(a);
    if (ok && (group == IPP_TAG_JOB || group == IPP_TAG_OPERATION) && VendorValueTag(name) != IPP_TAG_ZERO)
      ok = VendorAttributeOk(a, name);
    if (ok && group == IPP_TAG_PRINTER && EndsWith(name, "-default") &&
        VendorValueTag(name.substr(0, name.size() - 8)) != IPP_TAG_ZERO)
      ok = VendorAttributeOk(a, name.substr(0, name.size() - 8));
    if (ok && IsMediaCol(name)) ok = MediaColOk(a);
    if (ok && (group == IPP_TAG_JOB || group == IPP_TAG_OPERATION) && name == "job-hold-until") ok = JobHoldUntilOk(a);
    const bool setting = group == IPP_TAG_PRINTER || group == IPP_TAG_SYSTEM;
    if (ok && setting && (name == "printer-contact-col" || name == "system-contact-col")) ok = ContactColOk(a);
    // PAPPL reads a geo-location as text whatever it is: one of no value
    // crashed the server.
    if (ok && setting && (name == "printer-geo-location" || name == "system-geo-location"))
      ok = ippGetCount(a) == 1 && ippGetValueTag(a) == IPP_TAG_URI;
    if (ok && setting && name == "label-mode-configured") ok = LabelModeOk(a);
    if (ok && op == IPP_OP_CREATE_PRINTER) {
      if (name == "printer-name") ok = OneString(a, CleanPrinterName);
      if (name == "smi2699-device-uri" || name == "smi55357-device-uri") ok = OneString(a, CleanDeviceUri);
      if (name == "smi2699-device-command" || name == "smi55357-driver") ok = OneString(a, KnownDriver);
    }
    if (!ok) refused.push_back(a);
  }
  return refused;
}

// The printer's "Media" web page: the label size, the media tracking and the
// print method, each shown as it is in force. PAPPL's own page offers no
// "as set on the printer" for the tracking or the print method, and shows no
// tracking chosen when none is, so that saving it unchanged switched every
// later job to continuous media. Here a page saved unchanged changes nothing.
#include "app/media_page.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/label_options.h"
#include "app/printer_web_page.h"

namespace {

// Hundredths of a millimetre in an inch, so a 4 in side is 10160; PWG sizes and pappl_media_col_t
// hold sizes in these units.
constexpr int kHundredthsPerInch = 2540;
constexpr int kHundredthsPerMm = 100;
// The size choice that marks a custom size on the form, and the class name given to
// pwgFormatSizeName when one is stored.
constexpr char kCustom[] = "custom";

std::string PagePath(pappl_printer_t* printer) { return PrinterPagePath(printer, "media"); }

// Entries named roll_... give the bounds of custom sizes and are not sizes in themselves, so the
// size list and Offered leave them out.
bool IsRollBound(const char* name) { return std::strncmp(name, "roll_", 5) == 0; }

// The custom sizes the printer takes, from its roll_min_ and roll_max_
// entries, in hundredths of a millimetre.
struct CustomBounds {
  int minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
};

// A later roll_min_ or roll_max_ entry overwrites an earlier one. With no roll_max_ entry,
// maxWidth stays 0 and ApplyForm refuses every custom size as wider than the head.
CustomBounds BoundsOf(const pappl_pr_driver_data_t& d) {
  CustomBounds b;
  for (int i = 0; i < d.num_media; ++i) {
    pwg_media_t* pwg = d.media[i] ? pwgMediaForPWG(d.media[i]) : nullptr;
    if (!pwg) continue;
    if (std::strncmp(d.media[i], "roll_min_", 9) == 0) {
      b.minWidth = pwg->width;
      b.minLength = pwg->length;
    } else if (std::strncmp(d.media[i], "roll_max_", 9) == 0) {
      b.maxWidth = pwg->width;
      b.maxLength = pwg->length;
    }
  }
  return b;
}

// Inches to two places.
double Inches(int hundredthsMm) { return std::round(hundredthsMm * 100.0 / kHundredthsPerInch) / 100; }

// "4 x 6 in" or "100 x 150 mm", as the size's name measures it.
std::string SizeText(int width, int length, bool metric) {
  // %g drops trailing zeros, so 10000 x 15000 prints as "100 x 150 mm" and 10160 x 15240 as "4 x 6
  // in".
  char text[64];
  if (metric)
    std::snprintf(text, sizeof text, "%g x %g mm", width / 100.0, length / 100.0);
  else
    std::snprintf(text, sizeof text, "%g x %g in", Inches(width), Inches(length));
  return text;
}

// Names with the om_ or iso_ prefix are shown in millimetres, every other name in inches.
bool IsMetricName(const char* name) { return std::strncmp(name, "om_", 3) == 0 || std::strncmp(name, "iso_", 4) == 0; }

// A posted size must be one of the printer's own listed names, not just any name PWG knows, and
// never one of the roll bounds.
bool Offered(const pappl_pr_driver_data_t& d, const char* name) {
  for (int i = 0; i < d.num_media; ++i)
    if (d.media[i] && !IsRollBound(d.media[i]) && std::strcmp(d.media[i], name) == 0) return true;
  return false;
}

// A length of the form in the given unit, in hundredths of a millimetre;
// -1 when it is no positive number.
int Hundredths(const char* text, const char* units) {
  if (!text || !units) return -1;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // The whole text must be the number, since trailing characters refuse it; zero, negative,
  // infinite, NaN and values over 100000 are refused before the unit is applied.
  if (end == text || *end || !std::isfinite(v) || v <= 0 || v > 100000) return -1;
  const double scale = std::strcmp(units, "mm") == 0 ? kHundredthsPerMm
                       : std::strcmp(units, "in") == 0 ? kHundredthsPerInch
                                                       : -1;
  // "4" in inches gives 4 * 2540 = 10160 and "101.6" in mm gives 10160; a unit other than in or mm
  // gives -1.
  return scale < 0 ? -1 : static_cast<int>(std::lround(v * scale));
}

// Reads the form into `media`; the error text, or null when every value is
// one the printer takes.
const char* ApplyForm(int num, cups_option_t* form, const pappl_pr_driver_data_t& d, pappl_media_col_t* media) {
  const char* size = cupsGetOption("media-size", num, form);
  const char* tracking = cupsGetOption("media-tracking", num, form);
  const char* type = cupsGetOption("media-type", num, form);
  // Every field is needed, so a form that lacks one changes nothing, not even the fields it does
  // carry.
  if (!size || !tracking || !type) return "Missing values.";

  const LabelTracking* chosenTracking = nullptr;
  for (int i = 0; i < kLabelTrackingCount; ++i)
    if (std::strcmp(tracking, kLabelTrackings[i].choice.keyword) == 0) chosenTracking = &kLabelTrackings[i];
  if (!chosenTracking) return "Unknown media tracking.";
  const LabelMediaChoice* chosenType = nullptr;
  for (int i = 0; i < kLabelMediaTypeCount; ++i)
    if (std::strcmp(type, kLabelMediaTypes[i].keyword) == 0) chosenType = &kLabelMediaTypes[i];
  if (!chosenType) return "Unknown print method.";

  // The checks work on a copy, and *media is written only once every value has passed, so an error
  // leaves the caller's media as it was.
  pappl_media_col_t m = *media;
  if (std::strcmp(size, kCustom) == 0) {
    const char* units = cupsGetOption("custom-units", num, form);
    const int width = Hundredths(cupsGetOption("custom-width", num, form), units);
    const int length = Hundredths(cupsGetOption("custom-length", num, form), units);
    const CustomBounds b = BoundsOf(d);
    // Missing or unreadable values are reported first, then a width beyond the head, then any
    // other side out of the roll bounds.
    if (width < 0 || length < 0) return "The custom size needs a width and a length.";
    if (width > b.maxWidth) return "The custom size is wider than the printer's print head.";
    if (width < b.minWidth || length < b.minLength || length > b.maxLength)
      return "The custom size is out of range.";
    pwgFormatSizeName(m.size_name, sizeof m.size_name, kCustom, nullptr, width, length, nullptr);
    m.size_width = width;
    m.size_length = length;
  } else {
    pwg_media_t* pwg = Offered(d, size) ? pwgMediaForPWG(size) : nullptr;
    if (!pwg) return "Unknown label size.";
    // The size is taken from PWG's table for the name; the name is copied, and is cut short if it
    // is longer than the field.
    std::snprintf(m.size_name, sizeof m.size_name, "%s", size);
    m.size_width = pwg->width;
    m.size_length = pwg->length;
  }
  m.tracking = chosenTracking->tracking;
  std::snprintf(m.type, sizeof m.type, "%s", chosenType->keyword);
  *media = m;
  return nullptr;
}

void Option(pappl_client_t* client, const char* value, bool selected, const std::string& text) {
  papplClientHTMLPrintf(client, "<option value=\"%s\"%s>", value, selected ? " selected" : "");
  papplClientHTMLEscape(client, text.c_str(), 0);
  papplClientHTMLPuts(client, "</option>");
}

void ShowForm(pappl_client_t* client, pappl_printer_t* printer, const pappl_pr_driver_data_t& d) {
  const pappl_media_col_t& in = d.media_default;
  const std::string path = PagePath(printer);
  papplClientHTMLStartForm(client, path.c_str(), false);
  papplClientHTMLPuts(client,
                      "<table class=\"form\">\n<tbody>\n"
                      "<tr><th><label for=\"media-size\">Label size:</label></th><td>"
                      "<select name=\"media-size\" id=\"media-size\">");
  // Custom size is marked only when the default's name matches no listed size, so a stored custom
  // size comes back as Custom with its sides in the fields.
  bool named = false;
  for (int i = 0; i < d.num_media; ++i) {
    pwg_media_t* pwg = d.media[i] && !IsRollBound(d.media[i]) ? pwgMediaForPWG(d.media[i]) : nullptr;
    if (!pwg) continue;
    const bool selected = std::strcmp(d.media[i], in.size_name) == 0;
    named = named || selected;
    Option(client, d.media[i], selected, SizeText(pwg->width, pwg->length, IsMetricName(d.media[i])));
  }
  Option(client, kCustom, !named, "Custom size");
  const CustomBounds b = BoundsOf(d);
  // The fields show the default's size in inches whatever its name, and the unit list starts at
  // in, so posting the page unchanged reads the same numbers back in inches.
  papplClientHTMLPrintf(client,
                        "</select></td></tr>\n"
                        "<tr><th><label for=\"custom-width\">Custom size:</label></th><td>"
                        "<input type=\"number\" name=\"custom-width\" id=\"custom-width\" step=\"0.01\" value=\"%g\"> x "
                        "<input type=\"number\" name=\"custom-length\" id=\"custom-length\" step=\"0.01\" value=\"%g\"> "
                        "<select name=\"custom-units\"><option value=\"in\" selected>in</option>"
                        "<option value=\"mm\">mm</option></select><br>"
                        "width x length, when the label size is Custom size: %g to %g in wide (the print "
                        "head's width), %g to %g in long</td></tr>\n",
                        Inches(in.size_width), Inches(in.size_length), Inches(b.minWidth), Inches(b.maxWidth),
                        Inches(b.minLength), Inches(b.maxLength));
  papplClientHTMLPuts(client,
                      "<tr><th><label for=\"media-tracking\">Media tracking:</label></th><td>"
                      "<select name=\"media-tracking\" id=\"media-tracking\">");
  // An option is marked only when its tracking equals the default's.
  for (int i = 0; i < kLabelTrackingCount; ++i)
    Option(client, kLabelTrackings[i].choice.keyword, in.tracking == kLabelTrackings[i].tracking,
           kLabelTrackings[i].choice.text);
  papplClientHTMLPuts(client,
                      "</select></td></tr>\n"
                      "<tr><th><label for=\"media-type\">Print method:</label></th><td>"
                      "<select name=\"media-type\" id=\"media-type\">");
  // When the default's type is none of the listed methods, the first one is marked, so the form
  // always posts a method that ApplyForm accepts.
  bool typed = false;
  for (int i = 0; i < kLabelMediaTypeCount; ++i) typed = typed || std::strcmp(in.type, kLabelMediaTypes[i].keyword) == 0;
  for (int i = 0; i < kLabelMediaTypeCount; ++i)
    Option(client, kLabelMediaTypes[i].keyword,
           std::strcmp(in.type, kLabelMediaTypes[i].keyword) == 0 || (!typed && i == 0), kLabelMediaTypes[i].text);
  papplClientHTMLPuts(client,
                      "</select></td></tr>\n"
                      "<tr><th></th><td><input type=\"submit\" value=\"Save Changes\"></td></tr>\n"
                      "</tbody>\n</table>\n</form>\n");
}

bool ShowMediaPage(pappl_client_t* client, void* data) {
  pappl_printer_t* printer = nullptr;
  const bool answered = PrinterForPage(client, data, &printer);
  // Without a printer, PrinterForPage's answer is returned as it is and no page is drawn here.
  if (!printer) return answered;

  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(printer, &driver);
  // The returned text becomes the banner. A form error returns before anything is stored.
  const char* status = PostedForm(client, [&](int num, cups_option_t* form) -> const char* {
    pappl_media_col_t media = driver.media_default;
    if (const char* error = ApplyForm(num, form, driver, &media)) return error;
    // The roll's media and the printer's default are one: jobs that name
    // no media print on what is loaded.
    driver.media_default = media;
    // The one ready slot is set to the same media, and the printer is told that one slot is
    // loaded.
    driver.media_ready[0] = media;
    // Both calls must succeed for "Changes saved."; papplPrinterSetDriverDefaults, as
    // pappl_guards.cpp defines it, refuses a setting the printer does not offer.
    return papplPrinterSetDriverDefaults(printer, &driver, 0, nullptr) && papplPrinterSetReadyMedia(printer, 1, &media)
               ? "Changes saved."
               : "Bad values.";
  });
  // After a post the driver data is read again, so the form shows what the printer holds now,
  // whether or not the save went through.
  if (status) papplPrinterGetDriverData(printer, &driver);

  papplClientHTMLPrinterHeader(client, printer, "Media", 0, nullptr, nullptr);
  if (status) papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", status);
  ShowForm(client, printer, driver);
  papplClientHTMLPrinterFooter(client);
  return true;
}

}  // namespace

void ReplaceMediaPage(pappl_printer_t* printer) {
  const std::string path = PagePath(printer);
  // With no path there is nothing to replace. Otherwise PAPPL's resource at that path is removed
  // before this page is added there.
  if (path.empty()) return;
  papplSystemRemoveResource(papplPrinterGetSystem(printer), path.c_str());
  AddPrinterPageResource(printer, path, ShowMediaPage);
}

// The IPP side of a label job: which IPP attributes the printers offer, and
// what a job's attributes ask for as values of the printer descriptions'
// options, so that both front ends print alike.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>

#include "settings/option_values.h"

// What a job asks for: the value of each option it sets (by PPD option
// keyword), the print method as a page header's MediaType gives it (empty:
// as set on the printer), the copies of every page, and whether the job's
// set-up becomes the printer's power-on settings.
struct LabelJobChoices {
  OptionValues values;
  std::string mediaType;
  int copies = 1;
  bool saveSettings = false;
};

// A label size a request or job names: by "media" (a self-describing name)
// or "media-col" (its media-size, else its media-size-name); hundredths of a
// millimetre. Nothing when neither names a size PWG can measure.
struct NamedSize {
  std::string name;
  int width = 0, length = 0;
};
std::optional<NamedSize> SizeOfMedia(ipp_attribute_t* media, ipp_attribute_t* mediaCol);

// The copies of every page a job prints: IPP's copies within what the
// printer's label quantity holds.
int LabelCopies(const pappl_pr_options_t& options);

// Job attributes and printer settings as PAPPL hands them to a job.
// `printerDefaults`: the printer's driver attributes, whose "<name>-default"
// values stand in for vendor attributes the job does not carry (may be null).
LabelJobChoices ChoicesForJob(const pappl_pr_options_t& options, pappl_label_mode_t labelMode,
                              ipp_t* printerDefaults);

// Names the vendor attributes in data->vendor and adds their -supported and
// -default values to attrs (which the driver callback hands to PAPPL).
void AddVendorAttributes(pappl_pr_driver_data_t* data, ipp_t* attrs);

// Whether a value of vendor attribute `name` is one the printers offer: one
// of its keywords, or a whole decimal number in its range.
enum class VendorCheck { kNotVendor, kSupported, kUnsupported };
VendorCheck CheckVendorValue(const std::string& name, const std::string& value);
// The IPP value tag the vendor attribute `name` takes (keyword or integer);
// IPP_TAG_ZERO when it is not one of them.
ipp_tag_t VendorValueTag(const std::string& name);

// label-tear-offset bounds, hundredths of a millimetre: 15 mm is the 120
// dots a printer moves its tear-off position by at most, at 203 dpi.
constexpr int kMaxLabelTearOffset = 1500;

// The web pages' texts for the application's own settings and their values,
// and for the print methods, in the strings format PAPPL reads.
std::string LabelStringsData();

// The application's own settings with their values, as the options
// subcommand lists them; the printer's defaults (from its attributes, may
// be null) are marked.
std::string VendorOptionsListing(ipp_t* printerAttributes);

// Label sizes, by self-describing name; a printer offers those that fit its
// print head, and the first of them is its default.
extern const char* const kLabelMedia[];
extern const int kLabelMediaCount;

// A value of a media setting: IPP's keyword and the web page's text.
struct LabelMediaChoice {
  const char* keyword;
  const char* text;
};

// media-type values; the first, "auto", is the default and leaves the print
// method as set on the printer.
extern const LabelMediaChoice kLabelMediaTypes[];
extern const int kLabelMediaTypeCount;

// media-tracking values, with PAPPL's value of each; the first (no value,
// an empty keyword) is the default and leaves the media sensing as set on
// the printer.
struct LabelTracking {
  pappl_media_tracking_t tracking;
  LabelMediaChoice choice;
  int sensing;  // the value of zeMediaTracking; 0: none chosen
};
extern const LabelTracking kLabelTrackings[];
extern const int kLabelTrackingCount;

// The label modes: the printer's own (mode 0, the default, as the PPD's),
// then each mode the printers offer, with IPP's keyword, the web page's
// text and the value of the PPD's FeedModel.
struct LabelMode {
  pappl_label_mode_t mode;
  const char* keyword;  // empty for the printer's own
  const char* text;
  int feedModel;
};
extern const LabelMode kLabelModes[];
extern const int kLabelModeCount;

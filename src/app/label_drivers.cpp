// What a ZPL label printer offers over IPP. Labels are printed edge to edge,
// at the printer's one resolution, from 8-bit gray pages that the renderer
// halftones itself.
#include "app/label_drivers.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/label_options.h"
#include "app/label_page.h"
#include "app/printer_monitor.h"
#include "app/printer_page.h"
#include "app/label_render.h"
#include "app/media_page.h"

pappl_pr_driver_t kLabelDrivers[] = {
    {"kyvzpl_203", "KYV ZPL Label Printer 203dpi", nullptr, nullptr},
    {"kyvzpl_300", "KYV ZPL Label Printer 300dpi", nullptr, nullptr},
    {"kyvzpl_600", "KYV ZPL Label Printer 600dpi", nullptr, nullptr},
    {"kyvzpl_203_2in", "KYV ZPL Label Printer 203dpi, 2 in print head", nullptr, nullptr},
    {"kyvzpl_203_6in", "KYV ZPL Label Printer 203dpi, 6 in print head", nullptr, nullptr},
    {"kyvzpl_300_6in", "KYV ZPL Label Printer 300dpi, 6 in print head", nullptr, nullptr},
};
const int kLabelDriverCount = sizeof kLabelDrivers / sizeof kLabelDrivers[0];

namespace {

// Each driver's printers: their resolution, the dots their print head
// prints across, and the widest and longest custom size (the head's width,
// in whole tenths of a millimetre within it, and 100 in).
struct LabelModel {
  int dpi;
  uint32_t headDots;
  const char* rollMax;
};
const LabelModel kModels[] = {
    {203, 832, "roll_max_104x2540mm"},     // 4.1 in
    {300, 1248, "roll_max_105.6x2540mm"},  // 4.16 in
    {600, 2400, "roll_max_101.6x2540mm"},  // 4 in
    {203, 448, "roll_max_56x2540mm"},      // 2.2 in
    {203, 1344, "roll_max_168x2540mm"},    // 6.6 in
    {300, 1984, "roll_max_168x2540mm"},    // 6.6 in
};
static_assert(sizeof kModels / sizeof kModels[0] == sizeof kLabelDrivers / sizeof kLabelDrivers[0],
              "one model per driver");
constexpr char kRollMin[] = "roll_min_0.5x0.5in";

const LabelModel* ModelOf(const char* driverName) {
  for (int i = 0; driverName && i < kLabelDriverCount; ++i)
    if (std::strcmp(driverName, kLabelDrivers[i].name) == 0) return &kModels[i];
  return nullptr;
}

// Feeds one blank label: a ZPL printer has no light, display or voice a host
// can work, but the feed is heard and seen at the printer, which is what
// someone looking for it among others needs.
constexpr char kFeedOneLabel[] = "~PH\r\n";

// Fills a media-col entry from a media name; false for a name PWG cannot size.
bool MediaCol(const char* name, pappl_media_col_t* col) {
  pwg_media_t* pwg = pwgMediaForPWG(name);
  if (!pwg) return false;
  std::memset(col, 0, sizeof *col);
  std::snprintf(col->size_name, sizeof col->size_name, "%s", name);
  std::snprintf(col->source, sizeof col->source, "main-roll");
  // The type "auto" and no tracking: the printer keeps its print method and
  // media sensing until someone chooses them.
  std::snprintf(col->type, sizeof col->type, "%s", kLabelMediaTypes[0].keyword);
  col->size_width = pwg->width;
  col->size_length = pwg->length;
  return true;
}

}  // namespace

uint32_t HeadWidthDots(const char* driverName) {
  const LabelModel* model = ModelOf(driverName);
  return model ? model->headDots : 0;
}

bool LabelFitsHead(const char* driverName, int widthHundredthsMm) {
  const LabelModel* model = ModelOf(driverName);
  if (!model) return false;
  const int64_t dots = (int64_t{widthHundredthsMm} * model->dpi + 1270) / 2540;
  return widthHundredthsMm > 0 && dots <= model->headDots;
}

bool LabelDriverSetup(pappl_system_t*, const char* driver_name, const char*, const char*,
                      pappl_pr_driver_data_t* data, ipp_t** attrs, void*) {
  const LabelModel* model = ModelOf(driver_name);
  if (!model) return false;
  const int dpi = model->dpi;
  std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s",
                kLabelDrivers[model - kModels].description);

  data->rstartjob_cb = LabelStartJob;
  data->rstartpage_cb = LabelStartPage;
  data->rwriteline_cb = LabelWriteLine;
  data->rendpage_cb = LabelEndPage;
  data->rendjob_cb = LabelEndJob;
  data->printfile_cb = LabelPrintRaw;
  data->format = "application/vnd.zebra-zpl";

  data->kind = PAPPL_KIND_LABEL | PAPPL_KIND_ROLL;
  data->ppm = 30;
  // As IPP Everywhere printers declare it; a job that names no orientation
  // is turned to fit its label all the same (LabelFeed::orientation()).
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  // Gray pages: the halftoning is the renderer's, not PAPPL's.
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  data->force_raster_type = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  data->duplex = PAPPL_DUPLEX_NONE;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->num_resolution = 1;
  data->x_resolution[0] = data->y_resolution[0] = dpi;
  data->x_default = data->y_default = dpi;
  // Labels print edge to edge. A driverless CUPS queue names sizes without
  // margins "<size>.Borderless" but looks for its default size without the
  // suffix, and falls back to Letter when it finds none; the smallest margin
  // IPP can express keeps a plain entry for every size beside the borderless.
  data->borderless = true;
  data->left_right = data->bottom_top = 1;

  // The sizes the print head is wide enough for, and custom sizes up to
  // its width.
  data->num_media = 0;
  for (int i = 0; i < kLabelMediaCount && data->num_media < PAPPL_MAX_MEDIA - 2; ++i) {
    pwg_media_t* pwg = pwgMediaForPWG(kLabelMedia[i]);
    if (pwg && LabelFitsHead(driver_name, pwg->width)) data->media[data->num_media++] = kLabelMedia[i];
  }
  const char* defaultSize = data->num_media > 0 ? data->media[0] : nullptr;
  data->media[data->num_media++] = kRollMin;
  data->media[data->num_media++] = model->rollMax;
  data->num_source = 1;
  data->source[0] = "main-roll";
  if (!defaultSize || !MediaCol(defaultSize, &data->media_default)) return false;
  data->media_ready[0] = data->media_default;
  data->num_type = 0;
  for (int i = 0; i < kLabelMediaTypeCount; ++i) data->type[data->num_type++] = kLabelMediaTypes[i].keyword;
  data->tracking_supported = 0;
  for (int i = 0; i < kLabelTrackingCount; ++i)
    data->tracking_supported = static_cast<pappl_media_tracking_t>(data->tracking_supported | kLabelTrackings[i].tracking);

  data->mode_supported = 0;
  for (int i = 0; i < kLabelModeCount; ++i)
    data->mode_supported = static_cast<pappl_label_mode_t>(data->mode_supported | kLabelModes[i].mode);
  data->mode_configured = 0;  // the printer's own mode, as the PPD's default
  // Hundredths of a millimetre; 0 keeps the printer's own tear-off position.
  data->tear_offset_supported[0] = -kMaxLabelTearOffset;
  data->tear_offset_supported[1] = kMaxLabelTearOffset;
  data->tear_offset_configured = 0;
  data->speed_supported[0] = 2540;  // 1 to 14 inches per second
  data->speed_supported[1] = 14 * 2540;
  data->speed_default = 0;  // the printer's own speed
  data->darkness_supported = 31;
  data->darkness_configured = 50;
  data->darkness_default = 0;
  data->identify_cb = LabelIdentify;
  data->testpage_cb = WriteTestLabel;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;

  *attrs = ippNew();
  AddVendorAttributes(data, *attrs);
  // What IPP Everywhere clients look for and PAPPL leaves to the driver: no
  // colour management, one-sided pages, no preferred-attributes answers.
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  data->has_supplies = true;
  return true;
}

void LabelIdentify(pappl_printer_t* printer, pappl_identify_actions_t, const char*) {
  // A printer busy with a job is left alone: the feed would land between
  // the job's labels.
  pappl_device_t* device = papplPrinterOpenDevice(printer);
  if (!device) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: the printer is busy or cannot be reached");
    return;
  }
  if (papplDeviceWrite(device, kFeedOneLabel, sizeof kFeedOneLabel - 1) == static_cast<ssize_t>(sizeof kFeedOneLabel - 1))
    papplDeviceFlush(device);
  papplPrinterCloseDevice(printer);
}

void LabelPrinterCreated(pappl_printer_t* printer, void*) {
  // Labels and ribbon are listed before the printer reports them, with
  // unknown levels, so that clients show what the printer uses.
  ListUnknownSupplies(printer);
  AddLabelPage(printer);
  AddPrinterPage(printer);
  ReplaceMediaPage(printer);
}

const char* LabelAutoAdd(const char*, const char*, const char* device_id, void*) {
  if (!device_id) return nullptr;
  cups_option_t* pairs = nullptr;
  const int n = papplDeviceParseID(device_id, &pairs);
  const char* cmd = cupsGetOption("COMMAND SET", n, pairs);
  if (!cmd) cmd = cupsGetOption("CMD", n, pairs);
  bool zpl = false;
  for (const char* p = cmd; p && *p;) {
    const char* end = std::strchr(p, ',');
    const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len == 3 && strncasecmp(p, "ZPL", 3) == 0) zpl = true;
    p = end ? end + 1 : nullptr;
  }
  cupsFreeOptions(n, pairs);
  // The device id does not tell the resolution; 203 dpi is the common one
  // and can be changed on the printer's page.
  return zpl ? kLabelDrivers[0].name : nullptr;
}

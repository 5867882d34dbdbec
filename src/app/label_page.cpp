// The printer's "Label" web page: the label mode and the tear-off position.
// Both are printer settings that IPP names (label-mode-configured,
// label-tear-offset-configured), but PAPPL's own pages offer neither, and
// its Set-Printer-Attributes refuses every tear-off value, so without this
// page the tear-off position could not be set at all.
#include "app/label_page.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/label_options.h"
#include "app/printer_web_page.h"

namespace {

// Both the resource registered in AddLabelPage and the form's target in ShowLabelPage come from
// here, so they always name the same address.
std::string PagePath(pappl_printer_t* printer) { return PrinterPagePath(printer, "label"); }

// Reads the form into the driver data; the error text, or null when every
// value was one the printer takes.
const char* ApplyForm(int num, cups_option_t* form, pappl_pr_driver_data_t* data) {
  const char* mode = cupsGetOption("label-mode", num, form);
  const char* offset = cupsGetOption("label-tear-offset", num, form);
  // A form missing either field changes nothing, not even the field that was posted.
  if (!mode || !offset) return "Missing values.";
  const LabelMode* chosen = nullptr;
  // A mode is accepted when its keyword matches and it is either mode 0, the printer's own, or one
  // of the modes the printer supports; a posted empty keyword picks mode 0.
  for (int i = 0; i < kLabelModeCount; ++i) {
    const LabelMode& m = kLabelModes[i];
    if (std::strcmp(mode, m.keyword) == 0 && (m.mode == 0 || (data->mode_supported & m.mode))) chosen = &m;
  }
  if (!chosen) return "Unknown label mode.";
  char* end = nullptr;
  // The form gives millimetres, and strtod must consume the whole text, so an empty field or "2mm"
  // is refused; "1.5" becomes 150 hundredths and "-0.25" becomes -25, each then checked against
  // the supported bounds.
  const double mm = std::strtod(offset, &end);
  const double hundredths = std::round(mm * 100);
  if (end == offset || *end || !std::isfinite(mm) || hundredths < data->tear_offset_supported[0] ||
      hundredths > data->tear_offset_supported[1])
    return "The tear-off position is out of range.";
  // Nothing is written until both values have passed, so a bad offset also leaves the mode as it
  // was.
  data->mode_configured = chosen->mode;
  data->tear_offset_configured = static_cast<int>(hundredths);
  return nullptr;
}

bool ShowLabelPage(pappl_client_t* client, void* data) {
  pappl_printer_t* printer = nullptr;
  const bool answered = PrinterForPage(client, data, &printer);
  // Without a printer, whatever PrinterForPage reported is this handler's answer.
  if (!printer) return answered;

  pappl_pr_driver_data_t driver;
  // The form edits this copy of the driver data, and papplPrinterSetDriverDefaults stores it only
  // when ApplyForm returned no error.
  papplPrinterGetDriverData(printer, &driver);
  const char* status = PostedForm(client, [&](int num, cups_option_t* form) -> const char* {
    if (const char* error = ApplyForm(num, form, &driver)) return error;
    return papplPrinterSetDriverDefaults(printer, &driver, 0, nullptr) ? "Changes saved." : "Bad values.";
  });
  // After a posted form the data is read again, so the page shows what the printer holds rather
  // than a copy left half-edited by a refused form.
  if (status) papplPrinterGetDriverData(printer, &driver);

  papplClientHTMLPrinterHeader(client, printer, "Label", 0, nullptr, nullptr);
  if (status) papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", status);
  const std::string path = PagePath(printer);
  papplClientHTMLStartForm(client, path.c_str(), false);
  papplClientHTMLPuts(client,
                      "<table class=\"form\">\n<tbody>\n"
                      "<tr><th><label for=\"label-mode\">Label mode:</label></th><td>"
                      "<select name=\"label-mode\" id=\"label-mode\">");
  for (int i = 0; i < kLabelModeCount; ++i) {
    const LabelMode& m = kLabelModes[i];
    // This is the same filter ApplyForm applies, so the list offers only modes a post can set.
    if (m.mode != 0 && !(driver.mode_supported & m.mode)) continue;
    papplClientHTMLPrintf(client, "<option value=\"%s\"%s>%s</option>", m.keyword,
                          driver.mode_configured == m.mode ? " selected" : "", m.text);
  }
  // Hundredths are shown as millimetres with two decimals, matching step 0.01; a bound of 1500
  // shows as 15.00.
  papplClientHTMLPrintf(client,
                        "</select></td></tr>\n"
                        "<tr><th><label for=\"label-tear-offset\">Tear-off position:</label></th><td>"
                        "<input type=\"number\" name=\"label-tear-offset\" id=\"label-tear-offset\" "
                        "min=\"%.2f\" max=\"%.2f\" step=\"0.01\" value=\"%.2f\"> mm "
                        "(0 keeps the printer's own)</td></tr>\n"
                        "<tr><th></th><td><input type=\"submit\" value=\"Save Changes\"></td></tr>\n"
                        "</tbody>\n</table>\n</form>\n",
                        driver.tear_offset_supported[0] / 100.0, driver.tear_offset_supported[1] / 100.0,
                        driver.tear_offset_configured / 100.0);
  papplClientHTMLPrinterFooter(client);
  return true;
}

}  // namespace

void AddLabelPage(pappl_printer_t* printer) {
  const std::string path = PagePath(printer);
  // An empty path adds neither the resource nor the link.
  if (path.empty()) return;
  AddPrinterPageResource(printer, path, ShowLabelPage);
  papplPrinterAddLink(printer, "Label", path.c_str(), PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_PRINTER);
}

/*
 * Serves a printer's "printer" web page: a table built from ReportFor's report and the driver
 * data, and two buttons whose posted forms queue either a test label or a ZPL calibration as an
 * ordinary job. Both actions write their ZPL into the printer's spool folder through
 * WriteSpoolFile, then QueueJob hands that file to papplJobCreateWithFile and removes it if no job
 * is created. A posted action is handled before the page is drawn, so its outcome shows as a
 * banner in the same response. WriteTestLabel makes the same label for PAPPL's own test page,
 * taking the address from the system instead of a client.
 */
#include "app/printer_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/printer_monitor.h"
#include "app/printer_web_page.h"
#include "app/test_label.h"

namespace {

// AddPrinterPage registers the page under this name, and the buttons post to the same path, so a
// form comes back to this page.
constexpr char kPage[] = "printer";
// ZPL's media calibration: the printer feeds labels until it has measured
// them.
constexpr char kCalibrate[] = "~JC\r\n";
constexpr char kFormat[] = "application/vnd.zebra-zpl";

// The printer's IPP address as a client on `host`:`port` reaches it.
std::string PrinterUri(pappl_printer_t* printer, const std::string& host, int port) {
  return "ipp://" + host + ":" + std::to_string(port) + "/ipp/print" + PrinterPagePath(printer, nullptr);
}

std::string TestLabelFor(pappl_printer_t* printer, const std::string& uri) {
  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(printer, &driver);
  TestLabelFacts facts;
  facts.name = papplPrinterGetName(printer);
  facts.uri = uri;
  facts.model = driver.make_and_model;
  // A driver that reports no horizontal resolution is drawn for 203 dpi.
  facts.dpi = driver.x_default > 0 ? driver.x_default : 203;
  // The first ready media is used when it has a width; otherwise the driver's default media is
  // used.
  const pappl_media_col_t& media = driver.media_ready[0].size_width > 0 ? driver.media_ready[0] : driver.media_default;
  // Media sizes are in hundredths of a millimetre, 2540 to the inch: a 100 mm width (10000) at 203
  // dpi gives 10000 * 203 / 2540 = 799 dots, with the fraction dropped.
  facts.widthDots = static_cast<int>(media.size_width * static_cast<long>(facts.dpi) / 2540);
  facts.lengthDots = static_cast<int>(media.size_length * static_cast<long>(facts.dpi) / 2540);
  return TestLabelZpl(facts);
}

// Writes a job's document into the spool folder under a name of its own.
bool WriteSpoolFile(pappl_printer_t* printer, const char* what, const std::string& bytes, char* path, size_t size) {
  // The counter is shared by every call and every thread, so with the process id each call gets a
  // name of its own.
  static std::atomic<unsigned> counter{0};
  const std::string name = std::string(what) + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  const int fd = papplPrinterOpenFile(printer, path, size, nullptr, name.c_str(), "zpl", "w");
  if (fd < 0) return false;
  // A short write counts as a failure, and the partial file is removed.
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!ok) unlink(path);
  return ok;
}

bool QueueJob(pappl_client_t* client, pappl_printer_t* printer, const char* name, const std::string& zpl) {
  char path[1024];
  if (!WriteSpoolFile(printer, name, zpl, path, sizeof path)) return false;
  const char* user = papplClientGetUsername(client);
  // A client without a user name queues the job as "guest".
  if (papplJobCreateWithFile(printer, user && *user ? user : "guest", kFormat, name, 0, nullptr, path)) return true;
  unlink(path);
  return false;
}

// Returns a fixed message for the banner; string literals stay valid after the call.
const char* DoAction(pappl_client_t* client, pappl_printer_t* printer, const char* action) {
  if (std::strcmp(action, "test-label") == 0) {
    // The address uses the host and port this client reached, so the label's QR code holds an
    // address that works from where it was asked.
    const std::string uri = PrinterUri(printer, papplClientGetHostName(client), papplClientGetHostPort(client));
    return QueueJob(client, printer, "Test label", TestLabelFor(printer, uri)) ? "Test label queued."
                                                                                : "Unable to queue the test label.";
  }
  if (std::strcmp(action, "calibrate") == 0)
    return QueueJob(client, printer, "Calibrate", kCalibrate) ? "Calibration queued."
                                                              : "Unable to queue the calibration.";
  return "Unknown action.";
}

void Row(pappl_client_t* client, const char* label, const std::string& value) {
  papplClientHTMLPrintf(client, "<tr><th>%s</th><td>", label);
  // The value is escaped, because conditions and levels come from the printer's own replies.
  papplClientHTMLEscape(client, value.c_str(), 0);
  papplClientHTMLPuts(client, "</td></tr>\n");
}

void Button(pappl_client_t* client, const std::string& path, const char* action, const char* label) {
  papplClientHTMLStartForm(client, path.c_str(), false);
  papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"action\" value=\"%s\"><input type=\"submit\" value=\"%s\">"
                        "</form>\n", action, label);
}

bool ShowPrinterPage(pappl_client_t* client, void* data) {
  pappl_printer_t* printer = nullptr;
  const bool answered = PrinterForPage(client, data, &printer);
  // With no printer, PrinterForPage's result is returned as is and nothing else is drawn.
  if (!printer) return answered;

  const char* status = PostedForm(client, [&](int num, cups_option_t* form) -> const char* {
    const char* action = cupsGetOption("action", num, form);
    return action ? DoAction(client, printer, action) : "Missing action.";
  });

  papplClientHTMLPrinterHeader(client, printer, "Printer", 0, nullptr, nullptr);
  // A null status means there is no message, and no banner is drawn.
  if (status) papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", status);
  const PrinterReport r = ReportFor(printer);
  std::string state;
  // The checks go from least to most known: an unreachable printer shows its conditions as the
  // reason, and a printer that answers with no conditions shows "Ready".
  if (!r.asked)
    state = "Not asked yet";
  else if (!r.reachable)
    state = "Not reachable: " + r.conditions;
  else if (!r.answers)
    state = "Reachable; it does not answer status queries";
  else
    state = r.conditions.empty() ? "Ready" : r.conditions;
  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(printer, &driver);
  std::string length = "not measured";
  // Without a vertical resolution no millimetres are computed: 400 dots at 203 dpi gives 400 *
  // 25.4 / 203 = 50.0 mm.
  if (r.labelLengthDots > 0 && driver.y_default > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%d dots (%.1f mm)", r.labelLengthDots, r.labelLengthDots * 25.4 / driver.y_default);
    length = text;
  }
  papplClientHTMLPuts(client, "<table class=\"form\">\n<tbody>\n");
  Row(client, "The printer reports:", state);
  Row(client, "Labels:", r.labels);
  Row(client, "Ribbon:", r.ribbon);
  Row(client, "Label length it measured:", length);
  papplClientHTMLPuts(client, "</tbody>\n</table>\n<div class=\"btn\">");
  const std::string path = PrinterPagePath(printer, kPage);
  Button(client, path, "test-label", "Print Test Label");
  Button(client, path, "calibrate", "Calibrate");
  papplClientHTMLPuts(client,
                      "</div>\n<p>The test label shows the printer's name, resolution and label size, a millimetre "
                      "ruler, a Code 128 of its name and a QR code of its address. Calibration feeds labels until "
                      "the printer has measured them.</p>\n");
  papplClientHTMLPrinterFooter(client);
  return true;
}

}  // namespace

void AddPrinterPage(pappl_printer_t* printer) {
  const std::string path = PrinterPagePath(printer, kPage);
  // A printer with no page path gets no page and no links.
  if (path.empty()) return;
  AddPrinterPageResource(printer, path, ShowPrinterPage);
  papplPrinterAddLink(printer, "Printer", path.c_str(), PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_PRINTER);
  papplPrinterAddLink(printer, "Test Label & Calibration", path.c_str(), PAPPL_LOPTIONS_STATUS);
}

const char* WriteTestLabel(pappl_printer_t* printer, char* buffer, size_t bufsize) {
  pappl_system_t* system = papplPrinterGetSystem(printer);
  char host[256];
  // When the system's host name cannot be read, the label points at localhost.
  const std::string uri = PrinterUri(printer, papplSystemGetHostName(system, host, sizeof host) ? host : "localhost",
                                     papplSystemGetHostPort(system));
  // On success the path written into `buffer` is returned; on failure no file is left behind.
  return WriteSpoolFile(printer, "testlabel", TestLabelFor(printer, uri), buffer, bufsize) ? buffer : nullptr;
}

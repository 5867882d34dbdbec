/*
 * Builds a printer's page paths, registers each page with the printer's numeric id as its callback
 * data, and turns that id back into the printer on every request. PostedForm checks a POST's form
 * before the page's apply step sees it.
 */
#include "app/printer_web_page.h"

#include <cstdint>

std::string PrinterPagePath(pappl_printer_t* printer, const char* name) {
  char path[1024];
  return papplPrinterGetPath(printer, name, path, sizeof path) ? path : "";
}

void AddPrinterPageResource(pappl_printer_t* printer, const std::string& path,
                            bool (*show)(pappl_client_t* client, void* data)) {
  // The id, not the printer pointer, is stored, so a deleted printer is looked up again rather
  // than used.
  void* id = reinterpret_cast<void*>(static_cast<intptr_t>(papplPrinterGetID(printer)));
  papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path.c_str(), "text/html", show, id);
}

bool PrinterForPage(pappl_client_t* client, void* data, pappl_printer_t** printer) {
  const int id = static_cast<int>(reinterpret_cast<intptr_t>(data));
  // Looked up on every request: the printer may have been deleted since.
  *printer = papplSystemFindPrinter(papplClientGetSystem(client), nullptr, id, nullptr);
  // Returns the response's result with *printer null, so the page stops.
  if (!*printer) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  if (!papplClientHTMLAuthorize(client)) *printer = nullptr;
  return true;
}

const char* PostedForm(pappl_client_t* client, const std::function<const char*(int num, cups_option_t* form)>& apply) {
  if (papplClientGetMethod(client) != HTTP_STATE_POST) return nullptr;
  cups_option_t* form = nullptr;
  const int num = papplClientGetForm(client, &form);
  const char* status;
  if (num == 0)
    status = "Invalid form data.";
  else if (!papplClientIsValidForm(client, num, form))
    status = "Invalid form submission.";
  else
    status = apply(num, form);
  // Freed after apply returns: apply must not keep pointers into form.
  cupsFreeOptions(num, form);
  return status;
}

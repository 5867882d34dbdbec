// What the application's own pages of one printer share (the Label, Media
// and Printer pages, printer_web_page.cpp): their address under the
// printer's, the printer a request is for, and PAPPL's protection of a
// posted form.
#pragma once

#include <pappl/pappl.h>

#include <functional>
#include <string>

// The page `name` under the printer's own path, as PAPPL names its pages;
// empty when the printer has no path.
std::string PrinterPagePath(pappl_printer_t* printer, const char* name);

// Serves `path` with `show`; the request's data is the printer's id, which
// PrinterForPage turns back into the printer.
void AddPrinterPageResource(pappl_printer_t* printer, const std::string& path,
                            bool (*show)(pappl_client_t* client, void* data));

// The printer a request to one of its pages is for, once the client is let
// in. *printer is null when the request has been answered already (the
// printer was deleted since, or the client must log in first); the page
// then returns this function's value.
bool PrinterForPage(pappl_client_t* client, void* data, pappl_printer_t** printer);

// A posted form, checked against PAPPL's form protection: `apply` sees only
// a valid form and returns the banner's text. Null for a request that posts
// nothing.
const char* PostedForm(pappl_client_t* client, const std::function<const char*(int num, cups_option_t* form)>& apply);

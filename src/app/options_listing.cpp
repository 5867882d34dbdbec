// PAPPL's options subcommand lists the standard attributes only. The
// executable defines PAPPL 1.3's internal function of that subcommand, as
// pappl_guards.cpp does for its checks: PAPPL's listing runs first, then the
// printer's own settings follow, with their values and the printer's
// defaults, asked of the server the way PAPPL's listing asks.
#include "app/options_listing.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include <pappl/pappl.h>

#include "app/label_options.h"

extern "C" {
int _papplMainloopShowOptions(const char* base_name, int num_options, cups_option_t* options);
http_t* _papplMainloopConnect(const char* base_name, bool auto_start);
http_t* _papplMainloopConnectURI(const char* base_name, const char* printer_uri, char* resource, size_t rsize);
char* _papplMainloopGetDefaultPrinter(http_t* http, char* buffer, size_t bufsize);
void _papplMainloopAddPrinterURI(ipp_t* request, const char* printer_name, char* resource, size_t rsize);
}

namespace {

using ShowOptionsFn = int (*)(const char*, int, cups_option_t*);

ShowOptionsFn PapplShowOptions() {
  static const auto real = reinterpret_cast<ShowOptionsFn>(dlsym(RTLD_NEXT, "_papplMainloopShowOptions"));
  return real;
}

// The printer's attributes, asked of the server as PAPPL's subcommands
// ask: by the -u address, else by the -d name or the default printer. Null
// when there is no answer.
ipp_t* PrinterAttributes(const char* base_name, int num_options, cups_option_t* options) {
  const char* uri = cupsGetOption("printer-uri", num_options, options);
  const char* name = cupsGetOption("printer-name", num_options, options);
  char resource[1024] = "/ipp/print", fallback[256];
  http_t* http = uri ? _papplMainloopConnectURI(base_name, uri, resource, sizeof resource)
                     : _papplMainloopConnect(base_name, false);
  if (!http) return nullptr;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  if (uri) {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  } else {
    if (!name) name = _papplMainloopGetDefaultPrinter(http, fallback, sizeof fallback);
    if (!name) {
      ippDelete(request);
      httpClose(http);
      return nullptr;
    }
    _papplMainloopAddPrinterURI(request, name, resource, sizeof resource);
  }
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t* response = cupsDoRequest(http, request, resource);
  httpClose(http);
  if (response && ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
    ippDelete(response);
    return nullptr;
  }
  return response;
}

}  // namespace

bool HasOptionsListing() { return PapplShowOptions() != nullptr; }

extern "C" int _papplMainloopShowOptions(const char* base_name, int num_options, cups_option_t* options) {
  const ShowOptionsFn real = PapplShowOptions();
  const int status = real ? real(base_name, num_options, options) : 1;
  // Only after PAPPL's listing answered: the printer exists and the server
  // runs.
  if (status != 0) return status;
  ipp_t* attrs = PrinterAttributes(base_name, num_options, options);
  if (!attrs) return status;
  std::fputs(("\n" + VendorOptionsListing(attrs)).c_str(), stdout);
  ippDelete(attrs);
  return status;
}

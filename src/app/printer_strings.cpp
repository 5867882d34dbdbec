// The texts of the printers' own settings (label_options.cpp has them) as a
// strings file: PAPPL's Printing Defaults page labels each setting and value
// with them, and IPP clients find them through printer-strings-uri.
//
// PAPPL 1.3 answers with one printer-strings-languages-supported attribute
// per strings resource, so that a single file already repeats it, which
// IPP does not allow. The executable defines PAPPL's internal function that
// copies a printer's attributes into a response, as pappl_guards.cpp does
// for its checks: PAPPL's own runs, then the repeats are merged into one.
#include "app/printer_strings.h"

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/label_options.h"

extern "C" void _papplPrinterCopyAttributesNoLock(pappl_printer_t* printer, pappl_client_t* client, cups_array_t* ra,
                                                  const char* format);

namespace {

constexpr char kLanguages[] = "printer-strings-languages-supported";

// Every value of the attribute once, in the first of its attributes.
void MergeRepeats(ipp_t* response) {
  std::vector<ipp_attribute_t*> found;
  for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response))
    if (ippGetName(a) && std::string(ippGetName(a)) == kLanguages) found.push_back(a);
  if (found.size() < 2) return;
  std::vector<std::string> values;
  for (ipp_attribute_t* a : found)
    for (int i = 0; i < ippGetCount(a); ++i) {
      const char* v = ippGetString(a, i, nullptr);
      if (v && std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
    }
  ipp_attribute_t* first = found[0];
  for (size_t i = 1; i < found.size(); ++i) ippDeleteAttribute(response, found[i]);
  for (size_t i = 0; i < values.size(); ++i) ippSetString(response, &first, static_cast<int>(i), values[i].c_str());
}

}  // namespace

void AddPrinterStrings(pappl_system_t* system) {
  // PAPPL keeps the pointer: the text lives as long as the program.
  static const std::string strings = LabelStringsData();
  papplSystemAddStringsData(system, "/en.strings", "en", strings.c_str());
}

extern "C" void _papplPrinterCopyAttributesNoLock(pappl_printer_t* printer, pappl_client_t* client, cups_array_t* ra,
                                                  const char* format) {
  using Fn = void (*)(pappl_printer_t*, pappl_client_t*, cups_array_t*, const char*);
  static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "_papplPrinterCopyAttributesNoLock"));
  if (!real) return;
  real(printer, client, ra, format);
  MergeRepeats(papplClientGetResponse(client));
}

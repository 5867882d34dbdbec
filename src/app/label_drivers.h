// The drivers of the printer application: ZPL label printers at 203, 300 and
// 600 dpi with a 4 in print head, at 203 dpi with a 2 in one and at 203 and
// 300 dpi with a 6 in one, and the choice of one for a discovered printer.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>

extern pappl_pr_driver_t kLabelDrivers[];
extern const int kLabelDriverCount;

// The dots a printer of the driver prints across: its print head's width;
// 0 for a name that is none of the drivers.
uint32_t HeadWidthDots(const char* driverName);
// Whether a label of that width (hundredths of a millimetre) fits the print
// head of the driver's printers.
bool LabelFitsHead(const char* driverName, int widthHundredthsMm);

bool LabelDriverSetup(pappl_system_t* system, const char* driver_name, const char* device_uri,
                      const char* device_id, pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);

// Identify-Printer: the printer feeds one blank label.
void LabelIdentify(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message);

// Called for every new printer: sets what PAPPL cannot learn from the driver.
void LabelPrinterCreated(pappl_printer_t* printer, void* data);

// The driver for a printer whose IEEE 1284 device id names ZPL among its
// command sets; null for any other printer.
const char* LabelAutoAdd(const char* device_info, const char* device_uri, const char* device_id, void* data);

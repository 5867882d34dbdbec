// The drivers of the printer application: ZPL label printers at 203, 300 and
// 600 dpi, and the choice of one for a discovered printer.
#pragma once

#include <pappl/pappl.h>

extern pappl_pr_driver_t kLabelDrivers[];
extern const int kLabelDriverCount;

bool LabelDriverSetup(pappl_system_t* system, const char* driver_name, const char* device_uri,
                      const char* device_id, pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);

// Identify-Printer: the printer feeds one blank label.
void LabelIdentify(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message);

// Called for every new printer: sets what PAPPL cannot learn from the driver.
void LabelPrinterCreated(pappl_printer_t* printer, void* data);

// The driver for a printer whose IEEE 1284 device id names ZPL among its
// command sets; null for any other printer.
const char* LabelAutoAdd(const char* device_info, const char* device_uri, const char* device_id, void* data);

// Filling the settings records from the marked PPD options and the first
// page header. Run once per job, on the first page.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include "settings/option_values.h"
#include "settings/settings_records.h"

// Clears *cfg and runs every option reader in its fixed order. Does nothing
// when cfg or ppd is null.
void InitalizeOemCfg(tagOEMCFG* cfg, ppd_file_t* ppd, const cups_page_header2_t* header);

// InitalizeOemCfg over any source of values, with the same rules, defaults
// and range checks.
void InitalizeOemCfgFrom(tagOEMCFG* cfg, const OptionValueSource& values, const cups_page_header2_t* header);

// Output resolution from the PPD's OutputDPI keyword, the same value for both
// directions; 0 when the PPD has none (the driver then falls back).
void InitOutputDpi(tagOEMCFG* cfg, const cups_page_header2_t* header);

// Print method from the page's MediaType text: "Thermal" 2, "Direct" 1.
void InitPrintMethod(tagOEMCFG* cfg, const cups_page_header2_t* header);

// Resolution, orientation and collation of the first page.
void InitDevmode(_DEVMODE* devmode, const cups_page_header2_t* header);

// Bitmap geometry, copies and counters of the first page.
void InitOemPDEV(_OEMPDEV* pdev, const cups_page_header2_t* header);

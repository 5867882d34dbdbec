// The printer's "Printer" web page (printer_page.cpp): what the printer
// reports of itself (conditions, labels, ribbon, the label length it
// measured), and two buttons, "Print Test Label" and "Calibrate", each a
// form posted with PAPPL's session check. Both queue a job, so that they
// wait for a printer that cannot print and never land between the labels
// of another job.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>

// Adds the page and its links (in the printer's status box and its
// navigation) to a new printer's web interface.
void AddPrinterPage(pappl_printer_t* printer);

// PAPPL's own "Print Test Page" button: the test label, as a new file in
// the spool folder that its job removes when it ends. Null on failure.
const char* WriteTestLabel(pappl_printer_t* printer, char* buffer, size_t bufsize);

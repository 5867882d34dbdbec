// The printer's "Label" web page, for the label mode and the tear-off
// position (label_page.cpp).
#pragma once

#include <pappl/pappl.h>

// Adds the page and its link to a new printer's web interface.
void AddLabelPage(pappl_printer_t* printer);

// The printer's "Media" web page (media_page.cpp), in place of PAPPL's.
#pragma once

#include <pappl/pappl.h>

// Puts the page at the path of PAPPL's own Media page of a new printer, so
// that PAPPL's links to it lead here.
void ReplaceMediaPage(pappl_printer_t* printer);

// The texts of the printers' own settings for web pages and clients
// (printer_strings.cpp).
#pragma once

#include <pappl/pappl.h>

// Gives the system the texts, served as its strings file for clients and
// used by its web pages.
void AddPrinterStrings(pappl_system_t* system);

// What a client may set, checked against what the printers advertise
// (attribute_rules.cpp): the values of IPP requests before PAPPL acts on
// them, the printer settings PAPPL is about to store, and the values of a
// state file. One set of rules for all three, so that nothing a client can
// store is refused only at a later start, or taken only once.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <string>
#include <vector>

// Text a client may store: UTF-8 of at most maxBytes without control
// characters (a line break would start a new line of the state file).
bool CleanText(const char* text, size_t maxBytes);
constexpr size_t kMaxTextBytes = 1023;
constexpr size_t kMaxNameBytes = 255;

// A printer name: clean text of at most 127 bytes that PAPPL can make a
// resource path of.
bool CleanPrinterName(const char* name);
// A device address of a scheme the application prints to, without blanks
// or control characters.
bool CleanDeviceUri(const char* uri);
// One of the application's drivers.
bool KnownDriver(const char* name);

// Printer settings about to be stored: null when every value is one the
// printer offers (`offered` is its driver data), else the first that is not.
// `vendor` holds vendor attribute names (without "-default") and values.
const char* RefusedDriverSetting(const pappl_pr_driver_data_t& offered, const pappl_pr_driver_data_t& settings,
                                 int numVendor, const cups_option_t* vendor);

// The attributes of a request that a client may not send as they are: any
// string value that is not clean text, vendor attributes of another type or
// outside their values, media and contact collections whose members PAPPL
// would misread, a geo-location that is no URI, a label mode the printer does
// not offer, and for Create-Printer a name, device or driver the
// application does not take.
std::vector<ipp_attribute_t*> RefusedRequestAttributes(ipp_t* request);

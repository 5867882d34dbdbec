// Finding printers on any machine (device_discovery.cpp). PAPPL's DNS-SD
// browser stops the whole program on an assertion when no mDNS daemon
// runs; here it is used only when the daemon answers, and USB and SNMP
// are searched either way. Printers found by SNMP are given as
// socket://host addresses where their name resolves, so that their jobs go
// through the application's own network device.
#pragma once

#include <string>

// True when the mDNS daemon answers.
bool DnsSdAvailable();

// The `devices` subcommand: every printer found, one address a line (with
// its description and device id when `verbose`); says so when none was
// found or DNS-SD could not be searched. Its exit status: 0.
int ListDevices(bool verbose);

// The network half of the `autoadd` subcommand: every ZPL printer SNMP
// finds is added by running `program add` (which also starts a server
// when none runs); a printer of that name that exists already stays as it
// is. The number of printers added.
int AutoAddNetworkPrinters(const std::string& program);

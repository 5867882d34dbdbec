// Network label printers on socket://host[:port] (port 9100), in place of
// PAPPL's own scheme of that name: a printer that stops taking data is found
// within a time limit instead of holding the job forever, and the end of a
// job waits until the printer has taken every byte (socket_device.cpp).
#pragma once

#include <pappl/pappl.h>

// Registers the scheme; the limit is how long a printer may take no data.
void AddSocketDevices(int timeoutSeconds);

// For a device of this scheme: waits until the printer has acknowledged all
// data sent, within the time limit; false when it has not. Other devices
// return true at once.
bool WaitForPrinterToTakeAll(pappl_device_t* device);

// Network label printers on socket://host[:port] (port 9100), in place of
// PAPPL's own scheme of that name (socket_device.cpp). Opening only notes
// the address: the connection is made on first use, outside PAPPL's printer
// lock, so that a printer whose address does not answer holds up no request
// and no cancel. Every wait is limited by silence (the printer takes no
// data at all), never by the length of a job, and ends within a fraction of
// a second when the job using the device is to stop.
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

#include <functional>
#include <string>

// Registers the scheme; the limit is how long a printer may take no data.
void AddSocketDevices(int timeoutSeconds);

// True when the job using a device is to stop (cancelled, server stopping);
// asked a few times a second while the device waits for the printer.
using StopCheck = std::function<bool()>;
// Sets (or, with an empty check, clears) what ends the device's waits.
void SetDeviceStop(pappl_device_t* device, StopCheck stop);

// Makes sure a device of this scheme is connected to a printer that still
// holds its end: a device not yet connected connects within `limitMs`, a
// connection the printer closed is made anew only when `limitMs` is not 0
// (what was sent on it may be lost). False with `*error` when not
// connected. Devices of other schemes are always connected.
bool ConnectPrinter(pappl_device_t* device, int limitMs, std::string* error);

// Closes a device's connection, if it has one; the device stays open and
// connects anew when next used. Devices of other schemes are left as they
// are.
void HangUpPrinter(pappl_device_t* device);

// What the printer sent, waiting at most `waitMs`: the bytes read, 0 when
// nothing came, less than 0 when the connection is broken. Devices of other
// schemes read as PAPPL reads them, with their own wait.
ssize_t ReadFromPrinter(pappl_device_t* device, void* buffer, size_t bytes, int waitMs);
// Drops what the printer sent earlier, so that a late answer is not taken
// for the next one. Devices of other schemes keep theirs.
void DiscardPrinterInput(pappl_device_t* device);

enum class Delivery {
  kTaken,    // the printer acknowledged every byte
  kStalled,  // it took nothing for the whole time limit
  kBroken,   // the connection was closed or reset
  kStopped,  // the job is to stop
};
// Waits as long as the printer keeps taking data, until it has
// acknowledged all sent. Other devices: kTaken at once.
Delivery WaitForPrinterToTakeAll(pappl_device_t* device);
// Bytes handed to the device's connection, and of those the bytes the
// printer has acknowledged; for devices of other schemes, both are the
// bytes written to them.
unsigned long long BytesSent(pappl_device_t* device);
unsigned long long BytesTaken(pappl_device_t* device);

// A connection of its own to the printer at a socket:// address, for a
// look at the printer outside any job: its descriptor (non-blocking, the
// caller closes it), or -1 with `*error`.
int ConnectSocketAddress(const char* uri, int limitMs, const StopCheck& stop, std::string* error);
bool IsSocketAddress(const char* uri);

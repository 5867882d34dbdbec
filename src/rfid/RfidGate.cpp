#include "rfid/RfidGate.h"

// Placeholder until the title parser lands: no RFID data, print every page.
bool HandleRfid(const char*) { return true; }

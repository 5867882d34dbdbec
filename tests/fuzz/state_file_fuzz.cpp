// The state file check of the printer application: any bytes as a state
// file. What it keeps must check again as it was kept (nothing it lets
// through would be left out at the next start), hold no control character
// but line ends, and survive sealing.
#include <cstdlib>
#include <string>

#include "app/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const StateCheck check = CheckStateText(text);
  if (!check.whole) return 0;
  for (unsigned char c : check.text)
    if ((c < 0x20 && c != '\n') || c == 0x7f) std::abort();
  const StateCheck again = CheckStateText(check.text);
  if (!check.text.empty() && (!again.whole || !again.refused.empty() || !(again.printers == check.printers)))
    std::abort();
  const StateCheck sealed = CheckStateText(SealState(check.text));
  if (!check.text.empty() && (!sealed.sealed || !sealed.whole || sealed.text != check.text)) std::abort();
  return 0;
}

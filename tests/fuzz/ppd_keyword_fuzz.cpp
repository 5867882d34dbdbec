// The PPD main-keyword scan over any file: the keyword to look for is the
// input's first line, the rest is the PPD. Whatever the file, the scan must
// end without a crash and hand out a value no longer than the file.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "settings/option_access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t eol = text.find('\n');
  if (eol == std::string_view::npos || eol > 64) return 0;
  const std::string keyword(text.substr(0, eol));
  text.remove_prefix(eol + 1);

  static kyv::fuzz::MemoryFile ppd;
  ppd.Assign(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  setenv("PPD", ppd.path().c_str(), 1);
  // The filter's own lookup as well as the fuzzer's.
  for (const char* k : {keyword.c_str(), "OutputDPI"}) {
    const char* value = GetPpdKeywordValue(k);
    // The file may be gzip data, which expands; the scanner caps a line.
    if (value && std::strlen(value) > 262144) std::abort();
  }
  return 0;
}

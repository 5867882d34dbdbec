// The PPD's readings over any file: the main-keyword scan, with the keyword
// to look for in the input's first line and the rest the PPD, and the
// option table over the same PPD as the PPD library reads it. Whatever the
// file, both must end without a crash; the scan hands out a value no longer
// than the file, and the darkness that reaches the printer is one it takes
// or the printer's own.
#include <cups/ppd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "settings/initalize_oem_cfg.h"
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

  ppd_file_t* file = ppdOpenFile(ppd.path().c_str());
  if (!file) return 0;
  ppdMarkDefaults(file);
  cups_page_header2_t header;
  std::memset(&header, 0, sizeof header);
  tagOEMCFG cfg;
  InitalizeOemCfg(&cfg, file, &header);
  ppdClose(file);
  if (cfg.bDensityDefault == 0 && (cfg.sDensity < 0 || cfg.sDensity > 30)) std::abort();
  return 0;
}

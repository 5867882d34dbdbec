// Fuzz entry for the configuration text: parsing and applying any text must
// neither crash nor register more loggers than the manager holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "log/log_config.h"
#include "log/loger_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  corvus::joblog::ParseConfigText(text);
  corvus::joblog::trimLogConfig(text, "[]");
  // Never started, so applying the text writes no files.
  corvus::joblog::LogerManager manager;
  manager.configFromString(text.c_str());
  if (manager.getStatusActiveLoggers() > corvus::joblog::LOG_MAX_LOGGERS) std::abort();
  return 0;
}

// Loggers by key, and the configuration text applied to them.
#include <cstring>
#include <string>

#include "log/log_config.h"
#include "log/loger_manager.h"

namespace corvus {
namespace joblog {

int LogerManager::findLogger(const char* key) {
  if (key == nullptr) return -1;
  std::lock_guard<std::mutex> registry(registryMutex_);
  const auto found = ids_.find(key);
  return found == ids_.end() ? -1 : found->second;
}

int LogerManager::createLogger(const char* key) {
  if (key == nullptr) return -1;
  const std::string trimmed = trimLogConfig(key);
  // The key is also the logger's file name: it must be a usable one.
  if (trimmed.empty() || trimmed.size() > LOG_MAX_NAME_LENGTH) return -1;
  std::lock_guard<std::mutex> registry(registryMutex_);
  const auto found = ids_.find(trimmed);
  if (found != ids_.end()) return found->second;
  const int id = lastId_.load() + 1;
  if (id >= LOG_MAX_LOGGERS) return -1;
  {
    LockGuard hold(logLock_);
    LoggerInfo& logger = loggers_[id];
    logger.key = trimmed;
    logger.name = trimmed;
    logger.enable = true;
  }
  ids_.emplace(trimmed, id);
  lastId_ = id;
  return id;
}

bool LogerManager::configFromStringImpl(const std::string& text, bool updateOnly) {
  {
    std::lock_guard<std::mutex> config(configMutex_);
    // The text itself is compared as well as its checksum: an edit that keeps
    // the byte sum (a digit swap such as limitsize 12 to 21) is still applied.
    const uint32_t checksum = ConfigChecksum(text);
    if (checksum == configChecksum_ && text == configText_) return true;
    configChecksum_ = checksum;
    configText_ = text;
  }
  const LogSectionMap sections = ParseConfigText(text);
  for (const auto& entry : sections) {
    const LogSectionConfig& section = entry.second;
    int id = findLogger(entry.first.c_str());
    if (id < 0) {
      if (updateOnly) continue;
      id = createLogger(entry.first.c_str());
      if (id < 0) continue;
    }
    enableLogger(id, section.enable);
    setLoggerName(id, section.name.c_str());
    setLoggerPath(id, section.path.c_str());
    setLoggerLevel(id, section.level);
    setLoggerFileLine(id, section.fileline);
    setLoggerDisplay(id, section.display);
    setLoggerOutFile(id, section.outfile);
    setLoggerLimitsize(id, section.limitsize);
    setLoggerMonthdir(id, section.monthdir);
    setLoggerReserveTime(id, section.reserve);
  }
  return true;
}

bool LogerManager::readConfigFile(const std::string& path, bool updateOnly) {
  JobLogFileHandler file;
  if (!file.openRead(path)) return false;
  std::string text;
  const bool complete = file.readContent(&text, kMaxConfigBytes);
  file.close();
  if (!complete) return false;
  return configFromStringImpl(text, updateOnly);
}

bool LogerManager::config(const char* configPath) {
  if (configPath == nullptr) return false;
  {
    std::lock_guard<std::mutex> config(configMutex_);
    if (!configPath_.empty()) return false;
    // Kept even when the file cannot be read yet, so that updateConfig can
    // pick it up once it exists.
    configPath_ = configPath;
  }
  return readConfigFile(configPath, false);
}

bool LogerManager::configFromString(const char* configText) {
  if (configText == nullptr) return false;
  return configFromStringImpl(configText, false);
}

bool LogerManager::updateConfig() {
  std::string path;
  {
    std::lock_guard<std::mutex> config(configMutex_);
    path = configPath_;
  }
  if (path.empty()) return false;
  return readConfigFile(path, true);
}

bool LogerManager::setAutoUpdate(int interval) {
  autoUpdateSeconds_ = interval < 0 ? 0 : interval;
  return true;
}

}  // namespace joblog
}  // namespace corvus

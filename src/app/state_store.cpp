#include "app/state_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/server_stop.h"
#include "app/state_file.h"
#include "common/now_ms.h"

namespace {

bool ReadWhole(const std::string& path, std::string* text, int* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  text->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : 0;
      close(fd);
      return n == 0;
    }
    text->append(buffer, static_cast<size_t>(n));
  }
}

// Writes the file and syncs it to the disk before it is named anywhere.
bool WriteSynced(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == text.size() && fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

// A rename is on the disk once its folder is.
void SyncFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

void LogRefused(pappl_system_t* system, const char* what, const std::vector<std::string>& refused) {
  for (const std::string& r : refused) papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s: %s", what, r.c_str());
}

std::vector<StatePrinter> PrintersInMemory(pappl_system_t* system) {
  std::vector<StatePrinter> printers;
  papplSystemIteratePrinters(
      system,
      [](pappl_printer_t* printer, void* data) {
        StatePrinter p;
        p.id = papplPrinterGetID(printer);
        p.name = papplPrinterGetName(printer);
        const char* uri = papplPrinterGetDeviceURI(printer);
        p.uri = uri ? uri : "";
        const char* driver = papplPrinterGetDriverName(printer);
        p.driver = driver ? driver : "";
        static_cast<std::vector<StatePrinter>*>(data)->push_back(p);
      },
      &printers);
  return printers;
}

bool ById(const StatePrinter& a, const StatePrinter& b) { return a.id < b.id; }

// Changes that come within this long of a save are saved together.
constexpr long long kSaveGapMs = 1000;

std::atomic<long long> g_savedAtMs{0};
std::atomic<bool> g_changed{false};

bool SaveWhenDue(pappl_system_t* system, void* path) {
  if (NowMs() - g_savedAtMs.load() < kSaveGapMs) {
    g_changed = true;
    return true;
  }
  return SaveCheckedState(system, path);
}

bool SaveChanged(pappl_system_t* system, void* path) {
  if (g_changed.load()) SaveCheckedState(system, path);
  return true;
}

}  // namespace

bool LoadCheckedState(pappl_system_t* system, const std::string& path) {
  const std::string backup = path + ".bak";
  std::string text;
  int error = 0;
  bool fromBackup = false;
  StateCheck check;
  if (ReadWhole(path, &text, &error)) {
    check = CheckStateText(text);
    if (!check.whole) {
      // The damaged file is kept for a look, never overwritten by a save.
      const std::string aside = path + ".damaged-" + std::to_string(std::time(nullptr));
      rename(path.c_str(), aside.c_str());
      papplLog(system, PAPPL_LOGLEVEL_ERROR, "The state file '%s' is damaged (%s); it was moved to '%s' and the "
               "last good state '%s' is used", path.c_str(), check.damage.c_str(), aside.c_str(), backup.c_str());
      fromBackup = true;
    }
  } else if (error != ENOENT) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "The state file '%s' cannot be read (%s); the last good state '%s' is used",
             path.c_str(), std::strerror(error), backup.c_str());
    fromBackup = true;
  } else if (access(backup.c_str(), F_OK) == 0) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "The state file '%s' is missing; the last good state '%s' is used",
             path.c_str(), backup.c_str());
    fromBackup = true;
  } else {
    return false;
  }
  if (fromBackup) {
    if (!ReadWhole(backup, &text, &error) || !(check = CheckStateText(text)).whole) {
      papplLog(system, PAPPL_LOGLEVEL_ERROR, "No good state is left ('%s' %s); the server starts without printers",
               backup.c_str(), error ? std::strerror(error) : check.damage.c_str());
      return false;
    }
  }
  LogRefused(system, "Left out of the state", check.refused);
  // PAPPL reads its state from a file: the checked lines only, with the
  // jobs an earlier run left processing ended.
  const std::string checked = path + ".load";
  if (!WriteSynced(checked, EndInterruptedJobs(check.text))) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to write '%s': %s", checked.c_str(), std::strerror(errno));
    return false;
  }
  const bool loaded = papplSystemLoadState(system, checked.c_str());
  unlink(checked.c_str());
  // The last good copy takes the damaged file's place at once, so that the
  // next start finds a good state file whether or not anything changes.
  const std::string fresh = path + ".new";
  if (fromBackup && WriteSynced(fresh, SealState(check.text)) && rename(fresh.c_str(), path.c_str()) == 0)
    SyncFolder(path);
  return loaded;
}

bool SaveCheckedState(pappl_system_t* system, void* data) {
  // What is written now holds every change so far, whether it takes.
  g_changed = false;
  g_savedAtMs = NowMs();
  const std::string path = static_cast<const char*>(data);
  const std::string fresh = path + ".new";
  std::string text;
  int error = 0;
  if (!papplSystemSaveState(system, fresh.c_str()) || !ReadWhole(fresh, &text, &error)) {
    unlink(fresh.c_str());
    return false;
  }
  // What PAPPL wrote goes through the rules it is loaded with; the printers
  // must be those in memory, or a value has added lines of its own.
  StateCheck check = CheckStateText(text);
  std::vector<StatePrinter> memory = PrintersInMemory(system);
  std::sort(memory.begin(), memory.end(), ById);
  std::sort(check.printers.begin(), check.printers.end(), ById);
  if (!check.whole || check.printers != memory) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "The state was not saved: what was written %s; '%s' keeps the state before",
             check.whole ? "names other printers than the server has" : check.damage.c_str(), path.c_str());
    unlink(fresh.c_str());
    return false;
  }
  LogRefused(system, "Not saved", check.refused);
  if (!WriteSynced(fresh, SealState(check.text))) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to write '%s': %s", fresh.c_str(), std::strerror(errno));
    unlink(fresh.c_str());
    return false;
  }
  // The state being replaced was good: it becomes the last good copy, put
  // in place whole by a rename as well.
  const std::string backup = path + ".bak", backupFresh = path + ".bak.new";
  unlink(backupFresh.c_str());
  if (link(path.c_str(), backupFresh.c_str()) == 0) rename(backupFresh.c_str(), backup.c_str());
  if (rename(fresh.c_str(), path.c_str()) != 0) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to replace '%s': %s", path.c_str(), std::strerror(errno));
    unlink(fresh.c_str());
    return false;
  }
  SyncFolder(path);
  return true;
}

void SaveStateOnChange(pappl_system_t* system, const char* path) {
  void* data = const_cast<char*>(path);
  papplSystemSetSaveCallback(system, SaveWhenDue, data);
  papplSystemAddTimerCallback(system, 0, 1, SaveChanged, data);
}

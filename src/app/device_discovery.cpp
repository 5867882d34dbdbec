/*
 * Finds printers through PAPPL's device search. It either prints their addresses as a listing, or
 * adds the SNMP-found printers that a label driver claims by running the program's own `add`
 * command in a child process under a time limit. DNS-SD is searched only when an Avahi client can
 * be made; otherwise the user is told why it is left out. Every found address passes through
 * PlainAddress first.
 */
#include "app/device_discovery.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <pappl/pappl.h>

#ifdef KYV_HAVE_AVAHI
#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>
#endif

#include "app/label_drivers.h"

extern char** environ;

namespace {

constexpr char kAppName[] = "kyvzplapp";
constexpr char kSnmpScheme[] = "snmp://";
constexpr int kDefaultPort = 9100;
// One `add`: it may start a server first, which PAPPL gives ten seconds.
constexpr int kAddLimitMs = 30000;

struct Found {
  std::string info, uri, id;
};

// An SNMP printer's address names the printer by its system name, and
// opening it searches the network again for 30 seconds: a name that
// resolves is given as a plain network address.
std::string PlainAddress(const std::string& uri) {
  // sizeof kSnmpScheme - 1 is the scheme's length without its nul, 7; any other scheme is returned
  // unchanged.
  if (uri.compare(0, sizeof kSnmpScheme - 1, kSnmpScheme) != 0) return uri;
  const std::string host = uri.substr(sizeof kSnmpScheme - 1);
  if (host.empty() || host.find_first_of("/:@?# ") != std::string::npos) return uri;
  http_addrlist_t* list = httpAddrGetList(host.c_str(), AF_UNSPEC, std::to_string(kDefaultPort).c_str());
  if (!list) return uri;
  httpAddrFreeList(list);
  return "socket://" + host;
}

bool Collect(const char* info, const char* uri, const char* id, void* data) {
  if (uri) static_cast<std::vector<Found>*>(data)->push_back({info ? info : "", PlainAddress(uri), id ? id : ""});
  // Returning false lets PAPPL's search go on, so every device is gathered.
  return false;
}

void ShowError(const char* message, void*) { std::fprintf(stderr, "%s: %s\n", kAppName, message); }

std::vector<Found> Search(pappl_devtype_t types) {
  std::vector<Found> found;
  papplDeviceList(types, Collect, &found, ShowError, nullptr);
  return found;
}

void SayNoDnsSd() {
  std::fprintf(stderr,
               "%s: Network discovery by DNS-SD is unavailable (no mDNS daemon, such as avahi-daemon, answers); "
               "USB and SNMP are searched.\n",
               kAppName);
}

// A printer name from the device: its model and address, letters, digits
// and underscores only.
std::string NameFor(const Found& f) {
  cups_option_t* pairs = nullptr;
  const int n = papplDeviceParseID(f.id.c_str(), &pairs);
  const char* model = cupsGetOption("MODEL", n, pairs);
  if (!model) model = cupsGetOption("MDL", n, pairs);
  std::string name = std::string(model ? model : "ZPL") + "_" + f.uri.substr(f.uri.find("://") + 3);
  cupsFreeOptions(n, pairs);
  for (char& c : name)
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) c = '_';
  // 127 bytes is the printer name limit that CleanPrinterName enforces.
  return name.substr(0, 127);
}

// Runs the program with arguments, within a time limit; its exit status, or
// -1 when it could not run or was stopped.
int RunWithin(const std::vector<std::string>& args, int limitMs) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  int status = 0;
  // Polls every 50 ms. On timeout the child is killed and then reaped, so no zombie is left.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool DnsSdAvailable() {
#ifdef KYV_HAVE_AVAHI
  // With no flags, avahi_client_new fails when no daemon answers, so its success is the test; the
  // client is freed at once.
  AvahiSimplePoll* poll = avahi_simple_poll_new();
  if (!poll) return false;
  int error = 0;
  AvahiClient* client =
      avahi_client_new(avahi_simple_poll_get(poll), static_cast<AvahiClientFlags>(0), nullptr, nullptr, &error);
  const bool available = client != nullptr;
  if (client) avahi_client_free(client);
  avahi_simple_poll_free(poll);
  return available;
#else
  return false;
#endif
}

int ListDevices(bool verbose) {
  const bool dnssd = DnsSdAvailable();
  if (!dnssd) SayNoDnsSd();
  const pappl_devtype_t all = PAPPL_DEVTYPE_ALL;
  const std::vector<Found> found = Search(dnssd ? all : static_cast<pappl_devtype_t>(all & ~PAPPL_DEVTYPE_DNS_SD));
  for (const Found& f : found) {
    std::printf("%s\n", f.uri.c_str());
    if (verbose && !f.info.empty()) std::printf("    %s\n", f.info.c_str());
    if (verbose && !f.id.empty()) std::printf("    %s\n", f.id.c_str());
  }
  if (found.empty()) std::fprintf(stderr, "%s: No printers were found.\n", kAppName);
  // Finding nothing is reported but still returns 0.
  return 0;
}

int AutoAddNetworkPrinters(const std::string& program) {
  if (!DnsSdAvailable()) SayNoDnsSd();
  int added = 0;
  for (const Found& f : Search(PAPPL_DEVTYPE_SNMP)) {
    const char* driver = LabelAutoAdd(f.info.c_str(), f.uri.c_str(), f.id.c_str(), nullptr);
    if (!driver) continue;
    const std::string name = NameFor(f);
    // Only an `add` that exits with 0 is printed and counted; a failed or killed one is passed
    // over.
    if (RunWithin({program, "add", "-d", name, "-v", f.uri, "-m", driver}, kAddLimitMs) == 0) {
      std::printf("%s\n", name.c_str());
      ++added;
    }
  }
  return added;
}

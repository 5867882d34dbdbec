// The server's system: where its state and spool live, where it listens and
// logs. Run as root it keeps to the places of a system service; run as a
// user, to the user's own state folder. Every place can be chosen with -o.
#include "app/printer_app.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pappl/pappl.h>

#include "app/device_discovery.h"
#include "app/document_wait.h"
#include "app/held_jobs.h"
#include "app/job_claim.h"
#include "app/label_drivers.h"
#include "app/options_listing.h"
#include "app/pappl_guards.h"
#include "app/pdf_input.h"
#include "app/picture_input.h"
#include "app/printer_monitor.h"
#include "app/printer_strings.h"
#include "app/raster_input.h"
#include "app/server_stop.h"
#include "app/socket_device.h"
#include "app/state_store.h"
#include "log/joblog.h"

#ifndef KYV_APP_VERSION
#define KYV_APP_VERSION "0.0.0"
#endif

namespace {

constexpr char kAppName[] = "kyvzplapp";

// A job's pages and the renderer's buffers are a few megabytes, taken and
// given back by every job. Left to the allocator's defaults they go back to
// the kernel at each job's end and come back as fresh pages, zeroed one
// fault at a time, at the next: kept instead, up to a bound, for the jobs
// that follow. Larger buffers still come from and go back to the kernel.
constexpr int kKeptForNextJobBytes = 32 << 20;
constexpr int kOwnMappingBytes = 16 << 20;

void KeepJobMemory() {
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptForNextJobBytes);
}
// 16384 dots are 27 in at 600 dpi; 256 MiB hold a 16384 x 16384 gray picture.
constexpr size_t kMaxImageBytes = size_t{256} << 20;
constexpr int kMaxImageSide = 16384;

// The state file name outlives the system: PAPPL saves through it on every
// change until the server stops.
std::string g_stateFile;

// PAPPL creates a system for the server and for the driver listing alike;
// only the server may create folders, load state or listen.
bool g_runsServer = false;

std::string UserStateDir() {
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return std::string(xdg) + "/" + kAppName;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/state/" + kAppName;
}

// Creates a folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string& path, mode_t mode) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Dirname(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

pappl_loglevel_t LogLevel(const char* name) {
  static const struct {
    const char* name;
    pappl_loglevel_t level;
  } kLevels[] = {{"debug", PAPPL_LOGLEVEL_DEBUG}, {"info", PAPPL_LOGLEVEL_INFO},   {"warn", PAPPL_LOGLEVEL_WARN},
                 {"error", PAPPL_LOGLEVEL_ERROR}, {"fatal", PAPPL_LOGLEVEL_FATAL}};
  for (const auto& l : kLevels)
    if (name && std::strcmp(name, l.name) == 0) return l.level;
  return PAPPL_LOGLEVEL_INFO;
}

// The renderer's and the settings' own log lines go to PAPPL's log, after
// the record's time and thread, which PAPPL writes itself.
void ToPapplLog(void* context, int level, const char* text, size_t length) {
  const char* end = text + length;
  const char* body = static_cast<const char*>(std::memchr(text, ']', length));
  body = body ? body + 1 : text;
  while (body < end && *body == ' ') ++body;
  while (body < end && *body != ' ') ++body;  // the level's name
  while (body < end && *body == ' ') ++body;
  static const pappl_loglevel_t kLevels[] = {PAPPL_LOGLEVEL_DEBUG, PAPPL_LOGLEVEL_DEBUG, PAPPL_LOGLEVEL_INFO,
                                             PAPPL_LOGLEVEL_WARN,  PAPPL_LOGLEVEL_ERROR, PAPPL_LOGLEVEL_INFO,
                                             PAPPL_LOGLEVEL_FATAL};
  const pappl_loglevel_t to = level >= 0 && level <= 6 ? kLevels[level] : PAPPL_LOGLEVEL_INFO;
  papplLog(static_cast<pappl_system_t*>(context), to, "%.*s", static_cast<int>(end - body), body);
}

// The filter's debug log file is not used here; below PAPPL's debug level
// the debug statements are not even formatted.
void ForwardJobLog(pappl_system_t* system, pappl_loglevel_t level) {
  corvus::joblog::IJobLogManager* log = corvus::joblog::IJobLogManager::getInstance();
  log->setLoggerOutFile(0, false);
  log->setLoggerLevel(0, level <= PAPPL_LOGLEVEL_DEBUG ? LOG_DEBUG : LOG_INFO);
  log->setRecordSink(ToPapplLog, system);
  log->start();
}

const char* ProbeImageMime(const unsigned char* header, size_t size, void*) {
  // Printer commands start with a format or a control command.
  size_t i = 0;
  while (i < size && (header[i] == '\r' || header[i] == '\n' || header[i] == ' ' || header[i] == '\t')) ++i;
  if (i + 2 < size && (header[i] == '^' || header[i] == '~') && header[i + 1] >= 'A' && header[i + 1] <= 'Z')
    return "application/vnd.zebra-zpl";
  return nullptr;
}

// A whole decimal option value within [lo, hi] into *value; an absent option
// leaves *value. False, with a message, for anything else.
bool IntOption(const char* name, const char* text, long lo, long hi, int* value) {
  if (!text) return true;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end || v < lo || v > hi) {
    std::fprintf(stderr, "%s: Bad '%s' value.\n", kAppName, name);
    return false;
  }
  *value = static_cast<int>(v);
  return true;
}

// An address of `host` (every address when null) at `port` that another
// program listens on; empty when there is none. PAPPL listens on the first
// address family of a name that it can have, so a port held on 127.0.0.1
// would leave a second server on ::1 alone, with its clients going to the
// first one.
std::string AddressInUse(const char* host, int port) {
  http_addrlist_t* list = httpAddrGetList(host, AF_UNSPEC, std::to_string(port).c_str());
  std::string busy;
  for (http_addrlist_t* a = list; a && busy.empty(); a = a->next) {
    const int family = httpAddrFamily(&a->addr);
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a->addr), static_cast<socklen_t>(httpAddrLength(&a->addr))) != 0 &&
        errno == EADDRINUSE) {
      char text[256];
      busy = httpAddrString(&a->addr, text, sizeof text);
    }
    close(fd);
  }
  httpAddrFreeList(list);
  return busy;
}

// The system of a listing subcommand: the drivers, nothing on disk. PAPPL
// makes the spool folder it is given, which here already exists.
pappl_system_t* CreateListingSystem() {
  pappl_system_t* system = papplSystemCreate(PAPPL_SOPTIONS_MULTI_QUEUE, "KYV Label Printers", 0, nullptr,
                                             papplGetTempDir(), "-", PAPPL_LOGLEVEL_ERROR, nullptr, false);
  if (system)
    papplSystemSetPrinterDrivers(system, kLabelDriverCount, kLabelDrivers, LabelAutoAdd, LabelPrinterCreated,
                                 LabelDriverSetup, nullptr);
  return system;
}

pappl_system_t* CreateSystem(int num_options, cups_option_t* options, void*) {
  if (!g_runsServer) return CreateListingSystem();
  const bool root = getuid() == 0;
  const std::string userDir = UserStateDir();
  const char* state = cupsGetOption("state-file", num_options, options);
  const char* spool = cupsGetOption("spool-directory", num_options, options);
  const char* logFile = cupsGetOption("log-file", num_options, options);
  const char* level = cupsGetOption("log-level", num_options, options);
  const char* port = cupsGetOption("server-port", num_options, options);
  const char* host = cupsGetOption("listen-hostname", num_options, options);
  const char* name = cupsGetOption("server-name", num_options, options);
  const char* timeout = cupsGetOption("device-timeout", num_options, options);
  const bool privateServer = cupsGetOption("private-server", num_options, options) != nullptr;

  int portNumber = 0;  // PAPPL's choice
  int timeoutSeconds = 300;
  int idleSeconds = 30;
  int intervalSeconds = 5;
  int pdfPages = static_cast<int>(PdfJobLimits{}.maxPages);
  int pdfSeconds = PdfJobLimits{}.maxSeconds;
  int documentMiB = 256;
  if (!IntOption("server-port", port, 0, 65535, &portNumber) ||
      !IntOption("device-timeout", timeout, 1, 86400, &timeoutSeconds) ||
      !IntOption("document-idle-timeout", cupsGetOption("document-idle-timeout", num_options, options), 1, 3600,
                 &idleSeconds) ||
      !IntOption("document-max-mb", cupsGetOption("document-max-mb", num_options, options), 1, 65536,
                 &documentMiB) ||
      !IntOption("pdf-max-pages", cupsGetOption("pdf-max-pages", num_options, options), 1, 1000000, &pdfPages) ||
      !IntOption("pdf-max-seconds", cupsGetOption("pdf-max-seconds", num_options, options), 1, 7 * 86400, &pdfSeconds) ||
      !IntOption("status-interval", cupsGetOption("status-interval", num_options, options), 1, 3600,
                 &intervalSeconds))
    return nullptr;

  g_stateFile = state ? state : root ? std::string("/var/lib/") + kAppName + "/" + kAppName + ".state"
                                     : userDir + "/" + kAppName + ".state";
  const std::string spoolDir = spool ? spool : root ? std::string("/var/spool/") + kAppName : userDir + "/spool";
  if (!MakeDirs(Dirname(g_stateFile), 0755) || !MakeDirs(spoolDir, 0700)) {
    std::fprintf(stderr, "%s: Unable to create %s or %s: %s\n", kAppName, Dirname(g_stateFile).c_str(),
                 spoolDir.c_str(), std::strerror(errno));
    return nullptr;
  }
  AddSocketDevices(timeoutSeconds);
  SetDocumentIdleSeconds(idleSeconds);
  SetDocumentMaxBytes(uint64_t(documentMiB) << 20);
  SetPdfJobLimits(PdfJobLimits{static_cast<unsigned>(pdfPages), pdfSeconds});

  const pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                                    PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY;
  pappl_system_t* system =
      papplSystemCreate(soptions, name ? name : "KYV Label Printers", portNumber, "_print,_universal",
                        spoolDir.c_str(), logFile ? logFile : root ? "syslog" : "-", LogLevel(level), nullptr, false);
  if (!system) return nullptr;
  ForwardJobLog(system, LogLevel(level));
  // A server that cannot listen where it was asked to is of no use to the
  // clients that look for it there: it does not start. A private server,
  // started by a subcommand for itself, listens on its local socket only.
  const std::string busy = privateServer || portNumber == 0 ? "" : AddressInUse(host, portNumber);
  if (!privateServer && (!busy.empty() || !papplSystemAddListeners(system, host))) {
    std::fprintf(stderr, "%s: Unable to listen on %s port %s: %s\n", kAppName, host ? host : "every address",
                 port ? port : "(any)", busy.empty() ? "the address is not this machine's" : (busy + " is in use").c_str());
    papplSystemDelete(system);
    return nullptr;
  }
  papplSystemSetPrinterDrivers(system, kLabelDriverCount, kLabelDrivers, LabelAutoAdd, LabelPrinterCreated, LabelDriverSetup,
                               nullptr);
  papplSystemSetMIMECallback(system, ProbeImageMime, nullptr);
  // Every document the printers take is read by our own code, never by
  // PAPPL's picture or raster paths.
  static DriverFilter picture{PrintPictureJob}, raster{PrintRasterJob, true}, pdf{PrintPdfJob};
  papplSystemAddMIMEFilter(system, "image/png", "application/vnd.zebra-zpl", RunDriverFilter, &picture);
  papplSystemAddMIMEFilter(system, "image/jpeg", "application/vnd.zebra-zpl", RunDriverFilter, &picture);
  papplSystemAddMIMEFilter(system, "image/pwg-raster", "application/vnd.zebra-zpl", RunDriverFilter, &raster);
  papplSystemAddMIMEFilter(system, "image/urf", "application/vnd.zebra-zpl", RunDriverFilter, &raster);
  papplSystemAddMIMEFilter(system, "application/pdf", "application/vnd.zebra-zpl", RunDriverFilter, &pdf);
  papplSystemSetFooterHTML(system, "ZPL label printers over IPP Everywhere");
  AddPrinterStrings(system);
  pappl_version_t version{};
  std::snprintf(version.name, sizeof version.name, "%s", kAppName);
  std::snprintf(version.sversion, sizeof version.sversion, "%s", KYV_APP_VERSION);
  papplSystemSetVersions(system, 1, &version);
  if (!LoadCheckedState(system, g_stateFile)) papplSystemSetDNSSDName(system, name ? name : "KYV Label Printers");
  // PAPPL's own picture filters stay registered beneath ours; should one
  // ever be reached, it too refuses pictures beyond any label's size.
  papplSystemSetMaxImageSize(system, kMaxImageBytes, kMaxImageSide, kMaxImageSide);
  SaveStateOnChange(system, g_stateFile.c_str());
  WatchWaitingJobs(system);
  WatchHeldJobs(system);
  StartPrinterMonitor(system, intervalSeconds);
  StopServerOnRequest(system, [system] { SaveCheckedState(system, const_cast<char*>(g_stateFile.c_str())); });
  return system;
}

void Usage(void*) {
  std::printf(
      "Usage: %s SUB-COMMAND [OPTIONS] [FILES]\n"
      "Sub-commands:\n"
      "  server                 run the server\n"
      "  add, modify, delete    add, change or remove a printer (-d NAME -v DEVICE-URI -m DRIVER)\n"
      "  autoadd                add every printer found that speaks ZPL\n"
      "  devices, drivers       list the printers found and the drivers\n"
      "  printers, default      list the printers; show or set the default one\n"
      "  submit FILE...         print files (-d NAME, -o copies=N, -o media=..., -o cut-rhythm=...)\n"
      "  jobs, cancel           list or cancel jobs\n"
      "  pause, resume, options show or change a printer's state and settings\n"
      "  status, shutdown       show the server's state or stop it\n"
      "Server options (with -o NAME=VALUE):\n"
      "  state-file=PATH        printers and settings (default /var/lib/%s/%s.state as root,\n"
      "                         else $XDG_STATE_HOME/%s or ~/.local/state/%s)\n"
      "  spool-directory=PATH   jobs waiting to print (default /var/spool/%s as root)\n"
      "  server-port=N          IPP and web port (default: chosen by the server)\n"
      "  listen-hostname=NAME   listen on this address only (default: all)\n"
      "  log-file=PATH|-|syslog log destination (default syslog as root, else standard error)\n"
      "  log-level=LEVEL        debug, info, warn, error or fatal (default info)\n"
      "  device-timeout=SECONDS how long a network printer may take no data before\n"
      "                         its job stops with printer-stopped (default 300)\n"
      "  document-idle-timeout=SECONDS  how long a client sending a document may\n"
      "                         send nothing before its job fails (default 30)\n"
      "  document-max-mb=N      MiB any other document may have once received,\n"
      "                         compression undone (default 256)\n"
      "  pdf-max-pages=N        pages of one PDF job (default 1000)\n"
      "  pdf-max-seconds=N      time one PDF job may take to print (default 600)\n"
      "  status-interval=SECONDS how often an idle printer is asked for its state\n"
      "                         (default 5)\n",
      kAppName, kAppName, kAppName, kAppName, kAppName, kAppName);
}

}  // namespace

int RunPrinterApp(int argc, char** argv) {
  // Finding printers goes around PAPPL's DNS-SD browser, which stops the
  // program where no mDNS daemon runs.
  const char* subcommand = argc > 1 ? argv[1] : "";
  if (std::strcmp(subcommand, "devices") == 0) {
    bool verbose = false;
    for (int i = 2; i + 1 < argc; ++i)
      if (std::strcmp(argv[i], "-o") == 0 && std::strncmp(argv[i + 1], "verbose", 7) == 0) verbose = true;
    return ListDevices(verbose);
  }
  if (std::strcmp(subcommand, "autoadd") == 0) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    AutoAddNetworkPrinters(n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv[0]));
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "server") == 0) g_runsServer = true;
    if (std::strcmp(argv[i], "server") == 0 || std::strcmp(argv[i], "drivers") == 0) break;
  }
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "options") == 0 && !HasOptionsListing())
      std::fprintf(stderr, "%s: this PAPPL's options listing was not found; the printers' own settings are not "
                   "listed\n", kAppName);
  if (g_runsServer) {
    KeepJobMemory();
    const std::string missing = InstallPapplGuards();
    if (!missing.empty())
      std::fprintf(stderr, "%s: this PAPPL lacks %s; the checks in front of them are missing\n", kAppName,
                   missing.c_str());
  }
  return papplMainloop(argc, argv, KYV_APP_VERSION, nullptr, kLabelDriverCount, kLabelDrivers, LabelAutoAdd,
                       LabelDriverSetup, nullptr, nullptr, CreateSystem, Usage, nullptr);
}

#include "app/pappl_guards.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <pappl/pappl.h>

#include "app/attribute_rules.h"
#include "app/label_drivers.h"
#include "app/label_options.h"
#include "app/document_spool.h"
#include "app/document_wait.h"
#include "app/held_jobs.h"

// PAPPL 1.3's internal functions that are guarded or called here; the
// library exports them for its own use.
extern "C" {
bool _papplJobValidateDocumentAttributes(pappl_client_t* client);
void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job);
void _papplJobSubmitFile(pappl_job_t* job, const char* filename);
void _papplClientFlushDocumentData(pappl_client_t* client);
bool _papplClientHaveDocumentData(pappl_client_t* client);
bool _papplPrinterIsAuthorized(pappl_client_t* client);
bool _papplJobHoldNoLock(pappl_job_t* job, const char* username, const char* until, time_t until_time);
void _papplJobReleaseNoLock(pappl_job_t* job, const char* username);
const char* _papplJobReasonString(pappl_jreason_t reason);
}

namespace {

std::atomic<int> g_idleSeconds{30};
// Beyond any label job: 4 GiB of raster pages.
constexpr uint64_t kMaxRasterDocumentBytes = uint64_t{4} << 30;
std::atomic<uint64_t> g_maxDocumentBytes{uint64_t{256} << 20};

bool IsRasterFormat(const char* format) {
  return format && (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0);
}

// PAPPL's own definition of a function this file also defines.
template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

const char* const kGuarded[] = {
    "papplClientIsAuthorized",      "papplPrinterSetDriverDefaults",      "papplPrinterCreate",
    "_papplJobValidateDocumentAttributes", "_papplJobCopyDocumentData", "_papplPrinterIsAuthorized",
    "_papplJobHoldNoLock",          "_papplJobReleaseNoLock",
    "papplPrinterSetLocation",      "papplPrinterSetOrganization",        "papplPrinterSetOrganizationalUnit",
    "papplPrinterSetGeoLocation",   "papplPrinterSetDNSSDName",           "papplPrinterSetPrintGroup",
    "papplPrinterSetContact",       "papplSystemSetLocation",             "papplSystemSetOrganization",
    "papplSystemSetOrganizationalUnit", "papplSystemSetGeoLocation",      "papplSystemSetDNSSDName",
    "papplSystemSetContact",        "papplSystemSetAdminGroup",           "papplSystemSetDefaultPrintGroup",
    "papplSystemSetPassword",
};

// Set by the check of a request that changes printers or the system, for
// the rest of that request's handling on this thread: PAPPL 1.3 creates a
// printer before it looks at the request's status.
thread_local bool t_requestRefused = false;

bool RefuseRequestValues(pappl_client_t* client) {
  ipp_t* request = papplClientGetRequest(client);
  if (!request) return false;
  const std::vector<ipp_attribute_t*> refused = RefusedRequestAttributes(request);
  // PAPPL reads some values (media collections) while it checks them, even
  // after the response carries an error: a refused value is taken away.
  for (ipp_attribute_t* a : refused) {
    papplClientRespondIPPUnsupported(client, a);
    ippDeleteAttribute(request, a);
  }
  return !refused.empty();
}

// Far beyond any job a client means: PAPPL keeps every attribute of a job's
// request for as long as it keeps the job, the last hundred that ended
// among them, and a request of a hundred thousand made it keep megabytes.
constexpr int kMaxJobRequestAttributes = 1000;
constexpr size_t kMaxJobRequestBytes = 256 << 10;

bool RefuseOversizedRequest(pappl_client_t* client) {
  ipp_t* request = papplClientGetRequest(client);
  if (!request) return false;
  int count = 0;
  for (ipp_attribute_t* a = ippFirstAttribute(request); a; a = ippNextAttribute(request)) ++count;
  const size_t bytes = ippLength(request);
  if (count <= kMaxJobRequestAttributes && bytes <= kMaxJobRequestBytes) return false;
  papplClientRespondIPP(client, IPP_STATUS_ERROR_REQUEST_ENTITY,
                        "The request has %d attributes of %lu bytes; a job takes at most %d of %lu bytes.", count,
                        static_cast<unsigned long>(bytes), kMaxJobRequestAttributes,
                        static_cast<unsigned long>(kMaxJobRequestBytes));
  return true;
}

// A new job for a printer that has as many unfinished as it keeps.
bool RefuseFullQueue(pappl_client_t* client) {
  ipp_t* request = papplClientGetRequest(client);
  pappl_printer_t* printer = papplClientGetPrinter(client);
  const int op = request ? ippGetOperation(request) : IPP_OP_CUPS_NONE;
  if (!printer || (op != IPP_OP_PRINT_JOB && op != IPP_OP_CREATE_JOB)) return false;
  const int waiting = papplPrinterGetNumberOfActiveJobs(printer);
  if (waiting < kMaxWaitingJobs) return false;
  papplClientRespondIPP(client, IPP_STATUS_ERROR_BUSY,
                        "The printer has %d jobs to print, as many as it keeps; send this one when some have printed.",
                        waiting);
  return true;
}

// A job whose label is wider than the printer's print head is refused when
// it is sent, saying so: PAPPL refuses a size it does not list without a
// reason, and prints on the printer's own media when it ignores one.
bool RefuseWiderThanHead(pappl_client_t* client) {
  pappl_printer_t* printer = papplClientGetPrinter(client);
  ipp_t* request = papplClientGetRequest(client);
  if (!printer || !request) return false;
  ipp_attribute_t* media = ippFindAttribute(request, "media", IPP_TAG_ZERO);
  ipp_attribute_t* mediaCol = ippFindAttribute(request, "media-col", IPP_TAG_BEGIN_COLLECTION);
  const std::optional<NamedSize> size = SizeOfMedia(media, mediaCol);
  const char* driver = papplPrinterGetDriverName(printer);
  if (!size || LabelFitsHead(driver, size->width)) return false;
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  char why[256];
  std::snprintf(why, sizeof why, "The label %s (%.2f in wide) is wider than the printer's print head (%.2f in).",
                size->name.c_str(), size->width / 2540.0, HeadWidthDots(driver) / double(data.x_default));
  for (ipp_attribute_t* named : {media, mediaCol})
    if (named) papplClientRespondIPPUnsupported(client, named);
  papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "%s", why);
  ipp_t* response = papplClientGetResponse(client);
  if (ipp_attribute_t* message = ippFindAttribute(response, "status-message", IPP_TAG_TEXT))
    ippSetString(response, &message, 0, why);
  // PAPPL checks the media after this, and would put a reason of its own
  // ("unsupported") in place of this one.
  for (ipp_attribute_t* named : {media, mediaCol})
    if (named) ippDeleteAttribute(request, named);
  return true;
}

// PAPPL 1.3 reads ipp-attribute-fidelity after the checks above and, when
// it is true, takes the request for valid whatever they found: the job was
// then made and printed while its client was told it was refused. A refused
// request loses the attribute before PAPPL sees it; one that is not a single
// boolean is refused itself, as PAPPL only says it is and goes on.
ipp_attribute_t* Fidelity(pappl_client_t* client) {
  ipp_t* request = papplClientGetRequest(client);
  return request ? ippFindAttribute(request, "ipp-attribute-fidelity", IPP_TAG_ZERO) : nullptr;
}

bool RefuseMalformedFidelity(pappl_client_t* client) {
  ipp_attribute_t* fidelity = Fidelity(client);
  if (!fidelity || (ippGetCount(fidelity) == 1 && ippGetValueTag(fidelity) == IPP_TAG_BOOLEAN)) return false;
  papplClientRespondIPPUnsupported(client, fidelity);
  return true;
}

bool KeepRefused(pappl_client_t* client) {
  if (ipp_attribute_t* fidelity = Fidelity(client)) ippDeleteAttribute(papplClientGetRequest(client), fidelity);
  return false;
}

bool CleanContact(const pappl_contact_t* c) {
  return !c || (CleanText(c->name, sizeof c->name) && CleanText(c->email, sizeof c->email) &&
                CleanText(c->telephone, sizeof c->telephone));
}

void LogNotStored(pappl_printer_t* printer, const char* what) {
  papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "A %s value with control characters or broken UTF-8 was not stored",
                  what);
}
void LogNotStored(pappl_system_t* system, const char* what) {
  papplLog(system, PAPPL_LOGLEVEL_ERROR, "A %s value with control characters or broken UTF-8 was not stored", what);
}

// A free-text setter: the value is stored only when it is clean text.
template <typename Object, typename Value>
void SetIfClean(void (*real)(Object*, Value), Object* object, Value value, bool clean, const char* what) {
  if (!real) return;
  if (!clean) {
    LogNotStored(object, what);
    return;
  }
  real(object, value);
}

bool CleanOrNull(const char* text) { return !text || CleanText(text, kMaxTextBytes); }

const char* StateMessage(ipp_jstate_t state) {
  switch (state) {
    case IPP_JSTATE_PENDING: return "Job pending.";
    case IPP_JSTATE_HELD: return "Job held.";
    case IPP_JSTATE_PROCESSING: return "Job printing.";
    case IPP_JSTATE_STOPPED: return "Job stopped.";
    case IPP_JSTATE_CANCELED: return "Job canceled.";
    case IPP_JSTATE_ABORTED: return "Job aborted.";
    case IPP_JSTATE_COMPLETED: return "Job completed.";
  }
  return "";
}

// The answer to a request that brought a document: the job's identity and
// state. The job's lock is PAPPL's own: its state and reasons are read as
// single words, and the message is the state's, never the job's text, which
// the job's thread may be replacing.
void RespondWithJob(pappl_client_t* client, pappl_job_t* job, const std::string& uri) {
  ipp_t* response = papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
  const ipp_jstate_t state = papplJobGetState(job);
  const pappl_jreason_t reasons = papplJobGetReasons(job);
  ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", papplJobGetID(job));
  ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", state);
  ippAddString(response, IPP_TAG_JOB, IPP_TAG_TEXT, "job-state-message", nullptr, StateMessage(state));
  std::vector<const char*> words;
  for (unsigned bit = PAPPL_JREASON_ABORTED_BY_SYSTEM; bit <= PAPPL_JREASON_WARNINGS_DETECTED; bit <<= 1) {
    const char* word = (reasons & bit) ? _papplJobReasonString(static_cast<pappl_jreason_t>(bit)) : nullptr;
    if (word) words.push_back(word);
  }
  if (words.empty()) words.push_back("none");
  ippAddStrings(response, IPP_TAG_JOB, IPP_CONST_TAG(IPP_TAG_KEYWORD), "job-state-reasons",
                static_cast<int>(words.size()), nullptr, words.data());
  if (!uri.empty()) ippAddString(response, IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
}

}  // namespace

std::string InstallPapplGuards() {
  std::string missing;
  for (const char* name : kGuarded)
    if (!dlsym(RTLD_NEXT, name)) missing += std::string(missing.empty() ? "" : ", ") + name;
  return missing;
}

void SetDocumentIdleSeconds(int seconds) {
  if (seconds > 0) g_idleSeconds = seconds;
}

void SetDocumentMaxBytes(uint64_t bytes) {
  if (bytes > 0) g_maxDocumentBytes = bytes;
}

extern "C" {

http_status_t papplClientIsAuthorized(pappl_client_t* client) {
  static const auto real = Next<http_status_t (*)(pappl_client_t*)>("papplClientIsAuthorized");
  const http_status_t status = real ? real(client) : HTTP_STATUS_FORBIDDEN;
  t_requestRefused = false;
  if (status != HTTP_STATUS_CONTINUE) return status;
  // Set-Printer-Attributes, Create-Printer and Set-System-Attributes apply
  // nothing once the response carries an error.
  ipp_t* request = papplClientGetRequest(client);
  // Held as a number: a request may carry any 16-bit operation code.
  const int op = request ? ippGetOperation(request) : IPP_OP_CUPS_NONE;
  if (op == IPP_OP_SET_PRINTER_ATTRIBUTES || op == IPP_OP_CREATE_PRINTER || op == IPP_OP_SET_SYSTEM_ATTRIBUTES)
    t_requestRefused = RefuseRequestValues(client);
  return status;
}

// PAPPL marks a job aborted when a Send-Document brings no document, and
// leaves it among the unfinished jobs for good: it counted as a job about
// to print, kept the printer's connection open and its status unasked.
// Such a job is aborted here as a job that ends, with the reason.
bool _papplPrinterIsAuthorized(pappl_client_t* client) {
  static const auto real = Next<bool (*)(pappl_client_t*)>("_papplPrinterIsAuthorized");
  if (!real || !real(client)) return false;
  pappl_job_t* job = papplClientGetJob(client);
  if (!job || papplClientGetOperation(client) != IPP_OP_SEND_DOCUMENT) return true;
  // Only a request PAPPL goes on with: one that says whether it is the last.
  ipp_attribute_t* last = ippFindAttribute(papplClientGetRequest(client), "last-document", IPP_TAG_ZERO);
  if (last && ippGetGroupTag(last) == IPP_TAG_OPERATION && ippGetValueTag(last) == IPP_TAG_BOOLEAN &&
      ippGetCount(last) == 1 && !_papplClientHaveDocumentData(client))
    AbortWaitingJob(job, "The job's Send-Document came without a document.");
  return true;
}

// Every hold is noted, and PAPPL's releases go through MayRelease: PAPPL
// released a job held until later whenever it looked for the next job.
bool _papplJobHoldNoLock(pappl_job_t* job, const char* username, const char* until, time_t until_time) {
  static const auto real =
      Next<bool (*)(pappl_job_t*, const char*, const char*, time_t)>("_papplJobHoldNoLock");
  if (!real || !real(job, username, until, until_time)) return false;
  NoteHold(job, until, until_time);
  return true;
}

void _papplJobReleaseNoLock(pappl_job_t* job, const char* username) {
  static const auto real = Next<void (*)(pappl_job_t*, const char*)>("_papplJobReleaseNoLock");
  if (real && MayRelease(job, username)) real(job, username);
}

bool _papplJobValidateDocumentAttributes(pappl_client_t* client) {
  static const auto real = Next<bool (*)(pappl_client_t*)>("_papplJobValidateDocumentAttributes");
  if (RefuseOversizedRequest(client) || RefuseFullQueue(client)) return KeepRefused(client);
  bool valid = real && real(client);
  if (RefuseRequestValues(client)) valid = false;
  if (RefuseWiderThanHead(client)) valid = false;
  if (RefuseMalformedFidelity(client)) valid = false;
  return valid || KeepRefused(client);
}

bool papplPrinterSetDriverDefaults(pappl_printer_t* printer, pappl_pr_driver_data_t* data, int num_vendor,
                                   cups_option_t* vendor) {
  static const auto real = Next<bool (*)(pappl_printer_t*, pappl_pr_driver_data_t*, int, cups_option_t*)>(
      "papplPrinterSetDriverDefaults");
  if (!real || !printer || !data) return false;
  pappl_pr_driver_data_t offered;
  papplPrinterGetDriverData(printer, &offered);
  if (const char* refused = RefusedDriverSetting(offered, *data, num_vendor, vendor)) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Refused a value of %s that the printer does not offer", refused);
    return false;
  }
  return real(printer, data, num_vendor, vendor);
}

pappl_printer_t* papplPrinterCreate(pappl_system_t* system, int printer_id, const char* printer_name,
                                    const char* driver_name, const char* device_id, const char* device_uri) {
  static const auto real =
      Next<pappl_printer_t* (*)(pappl_system_t*, int, const char*, const char*, const char*, const char*)>(
          "papplPrinterCreate");
  if (!real) return nullptr;
  if (t_requestRefused || !CleanPrinterName(printer_name) || !CleanDeviceUri(device_uri) || !KnownDriver(driver_name) ||
      !CleanOrNull(device_id)) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Refused to add a printer whose name, device or driver is not one the "
             "application takes");
    errno = EINVAL;
    return nullptr;
  }
  return real(system, printer_id, printer_name, driver_name, device_id, device_uri);
}

// PAPPL receives a document itself and aborts the job of one it cannot
// take (a read that fails, a raster that comes while another job prints)
// while it holds the printer's lock, and then asks for the system's: the
// opposite order to everything that looks over the printers (the state
// save, the job clean-up, the status watch), and the whole server stops
// for good when the two meet. Here nothing is aborted while a document
// arrives. Every document is spooled, within an idle limit and a bound of
// bytes counted after any compression is undone (200 KB of gzip once became
// 220 MB on the disk), and its job queued like any other; a document that
// did not come whole fails its job, with the reason, when it is processed.
// Raster is spooled too rather than printed while the client sends it,
// which would hold the printer for as long as the client takes.
void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job) {
  // PAPPL looks for a job's earlier document before it calls here, but a
  // document on its way here has left no trace yet: two at once were both
  // submitted.
  const DocumentClaim claim = ClaimDocument(job);
  if (claim != DocumentClaim::kTaken) {
    if (claim == DocumentClaim::kHasDocument)
      papplClientRespondIPP(client, IPP_STATUS_ERROR_MULTIPLE_JOBS_NOT_SUPPORTED, "The job has its document already.");
    else
      papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_POSSIBLE, "The job no longer waits for a document.");
    _papplClientFlushDocumentData(client);
    return;
  }
  const bool raster = IsRasterFormat(papplJobGetFormat(job));
  std::string uri;
  if (ipp_attribute_t* a = papplJobGetAttribute(job, "job-uri")) uri = ippGetString(a, 0, nullptr);
  // The job stays held, as PAPPL made it, until its file is submitted.
  char filename[1024] = "";
  const int fd = papplJobOpenFile(job, filename, sizeof filename, nullptr, nullptr, "w");
  http_t* http = papplClientGetHTTP(client);
  std::string why;
  if (fd < 0) {
    why = "the spool cannot take the document";
  } else if (!SpoolDocument(http, fd, g_idleSeconds.load(),
                            raster ? kMaxRasterDocumentBytes : g_maxDocumentBytes.load(), &why)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Document cut short: %s", why.c_str());
    // The rest of a request that is still coming is read and dropped, so
    // that the client gets the answer rather than a reset connection; a
    // client that went silent is not waited for again.
    if (httpWait(http, 0)) _papplClientFlushDocumentData(client);
  }
  if (fd >= 0) close(fd);
  if (papplJobGetState(job) != IPP_JSTATE_HELD) {
    // Cancelled while its document came: submitted, it would turn pending
    // again among the ended jobs.
    unlink(filename);
  } else {
    // A job without a file would wait for one forever: a document that is
    // cut short, or missing, fails when its job is processed.
    if (!why.empty()) RememberCutDocument(filename, why);
    _papplJobSubmitFile(job, filename);
    if (TakeReleaseBeforeDocument(job)) papplJobRelease(job, papplClientGetUsername(client));
  }
  ReleaseDocument(job);
  RespondWithJob(client, job, uri);
}

void papplPrinterSetLocation(pappl_printer_t* p, const char* v) {
  static const auto real = Next<void (*)(pappl_printer_t*, const char*)>("papplPrinterSetLocation");
  SetIfClean(real, p, v, CleanOrNull(v), "printer-location");
}
void papplPrinterSetOrganization(pappl_printer_t* p, const char* v) {
  static const auto real = Next<void (*)(pappl_printer_t*, const char*)>("papplPrinterSetOrganization");
  SetIfClean(real, p, v, CleanOrNull(v), "printer-organization");
}
void papplPrinterSetOrganizationalUnit(pappl_printer_t* p, const char* v) {
  static const auto real = Next<void (*)(pappl_printer_t*, const char*)>("papplPrinterSetOrganizationalUnit");
  SetIfClean(real, p, v, CleanOrNull(v), "printer-organizational-unit");
}
void papplPrinterSetGeoLocation(pappl_printer_t* p, const char* v) {
  static const auto real = Next<void (*)(pappl_printer_t*, const char*)>("papplPrinterSetGeoLocation");
  SetIfClean(real, p, v, CleanOrNull(v), "printer-geo-location");
}
void papplPrinterSetDNSSDName(pappl_printer_t* p, const char* v) {
  static const auto real = Next<void (*)(pappl_printer_t*, const char*)>("papplPrinterSetDNSSDName");
  SetIfClean(real, p, v, CleanOrNull(v), "printer-dns-sd-name");
}
void papplPrinterSetPrintGroup(pappl_printer_t* p, const char* v) {
  static const auto real = Next<void (*)(pappl_printer_t*, const char*)>("papplPrinterSetPrintGroup");
  SetIfClean(real, p, v, CleanOrNull(v), "print group");
}
void papplPrinterSetContact(pappl_printer_t* p, pappl_contact_t* v) {
  static const auto real = Next<void (*)(pappl_printer_t*, pappl_contact_t*)>("papplPrinterSetContact");
  SetIfClean(real, p, v, CleanContact(v), "printer-contact-col");
}
void papplSystemSetLocation(pappl_system_t* s, const char* v) {
  static const auto real = Next<void (*)(pappl_system_t*, const char*)>("papplSystemSetLocation");
  SetIfClean(real, s, v, CleanOrNull(v), "system-location");
}
void papplSystemSetOrganization(pappl_system_t* s, const char* v) {
  static const auto real = Next<void (*)(pappl_system_t*, const char*)>("papplSystemSetOrganization");
  SetIfClean(real, s, v, CleanOrNull(v), "system-organization");
}
void papplSystemSetOrganizationalUnit(pappl_system_t* s, const char* v) {
  static const auto real = Next<void (*)(pappl_system_t*, const char*)>("papplSystemSetOrganizationalUnit");
  SetIfClean(real, s, v, CleanOrNull(v), "system-organizational-unit");
}
void papplSystemSetGeoLocation(pappl_system_t* s, const char* v) {
  static const auto real = Next<void (*)(pappl_system_t*, const char*)>("papplSystemSetGeoLocation");
  SetIfClean(real, s, v, CleanOrNull(v), "system-geo-location");
}
void papplSystemSetDNSSDName(pappl_system_t* s, const char* v) {
  static const auto real = Next<void (*)(pappl_system_t*, const char*)>("papplSystemSetDNSSDName");
  SetIfClean(real, s, v, CleanOrNull(v), "system-dns-sd-name");
}
void papplSystemSetContact(pappl_system_t* s, pappl_contact_t* v) {
  static const auto real = Next<void (*)(pappl_system_t*, pappl_contact_t*)>("papplSystemSetContact");
  SetIfClean(real, s, v, CleanContact(v), "system-contact-col");
}
void papplSystemSetAdminGroup(pappl_system_t* s, const char* v) {
  static const auto real = Next<void (*)(pappl_system_t*, const char*)>("papplSystemSetAdminGroup");
  SetIfClean(real, s, v, CleanOrNull(v), "admin group");
}
void papplSystemSetDefaultPrintGroup(pappl_system_t* s, const char* v) {
  static const auto real = Next<void (*)(pappl_system_t*, const char*)>("papplSystemSetDefaultPrintGroup");
  SetIfClean(real, s, v, CleanOrNull(v), "print group");
}
void papplSystemSetPassword(pappl_system_t* s, const char* v) {
  static const auto real = Next<void (*)(pappl_system_t*, const char*)>("papplSystemSetPassword");
  SetIfClean(real, s, v, CleanOrNull(v), "password hash");
}

}  // extern "C"

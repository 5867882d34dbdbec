// Documents received from a client into the spool, with a limit on how
// long the client may send nothing and on the document's size
// (document_spool.cpp). A document cut short is remembered, so that its job
// fails with the reason once it is processed.
#pragma once

#include <cups/http.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <set>
#include <string>

// Copies the request's document from http to fd. False, with the reason in
// *why, when the client went silent for idleSeconds, the connection failed,
// or the document grew beyond maxBytes.
bool SpoolDocument(http_t* http, int fd, int idleSeconds, uint64_t maxBytes, std::string* why);

// A spooled document that was cut short, and why; TakeCutReason returns
// the reason once (empty for a whole document).
void RememberCutDocument(const std::string& filename, const std::string& why, time_t now = std::time(nullptr));
std::string TakeCutReason(const std::string& filename);

// Forgets the documents cut short whose job ended before it was processed
// (cancelled while held): those not among `unfinished`, the documents of
// the unfinished jobs, that are at least kJobRecordGraceSeconds old.
// Returns how many are still remembered.
size_t ForgetCutDocumentsOfEndedJobs(const std::set<std::string>& unfinished, time_t now);

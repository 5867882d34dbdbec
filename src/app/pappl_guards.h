// Checks PAPPL 1.3 does not make, put in front of its own functions
// (pappl_guards.cpp). The executable defines functions of the same names as
// PAPPL's; the dynamic linker binds PAPPL's internal calls to them, and each
// does its check and hands on to PAPPL's own definition:
// - requests that set printer, system or job values: every string is clean
//   text and every vendor value one the printers offer, refused with
//   client-error-attributes-or-values-not-supported otherwise;
// - printer settings about to be stored, new printers and free-text values
//   from any source (IPP, the web pages, the state file);
// - a job (Print-Job, Create-Job) whose label is wider than the printer's
//   print head, refused with that reason rather than PAPPL's "unsupported";
// - a refused job request stays refused when it asks for
//   ipp-attribute-fidelity (PAPPL made and printed its job);
// - every document: received here rather than by PAPPL, within an idle
//   limit and (raster aside) a bound of bytes counted after any
//   compression is undone; its job is queued even when it did not come
//   whole, and fails then with the reason: PAPPL's own abort of such a job
//   takes its locks in an order that can stop the whole server. Raster is
//   spooled too rather than printed while the client sends it.
#pragma once

#include <cstdint>
#include <string>

// Finds PAPPL's own definitions of every guarded function. Empty when all
// were found, else the names of those that were not (the checks in front of
// them are then missing, for example with another PAPPL version).
std::string InstallPapplGuards();

// How long a client sending a document may send nothing.
void SetDocumentIdleSeconds(int seconds);

// The most bytes a document other than raster may have once received.
void SetDocumentMaxBytes(uint64_t bytes);

// RFID data carried in the job title.
#pragma once

#include <cstdio>

class ParseJobName;

// Why a title passes or ends the job. Every refusal is one the printer would
// otherwise receive as a corrupt or unintended tag write.
enum class RfidVerdict {
  kNotRfid,      // an ordinary title: print, send nothing
  kValid,        // send the record, then print
  kBadArea,      // only save area 01 is written
  kBadType,      // data type neither 1 nor 2
  kNoData,
  kControlByte,  // bytes below 0x20 or 0x7F would reach the printer raw
  kCommandChar,  // ^ and ~ start printer commands wherever they arrive
  kNotHex,       // data type 2 carries hexadecimal digits only
  kTooLong,      // the record's one-byte lengths cannot count it
};

RfidVerdict CheckRfid(const ParseJobName& job);

// Called once per page before it is printed. Writes the page's RFID record to
// standard output when the title asks for one; false ends the page loop.
bool HandleRfid(const char* jobTitle);

// The same with its streams named: the record goes to `out` in one write, the
// reason for a refusal to `err` as an "ERROR:" line.
bool HandleRfid(const char* jobTitle, std::FILE* out, std::FILE* err);

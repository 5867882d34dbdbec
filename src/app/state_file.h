// The state file PAPPL writes (printers, their settings, the jobs kept),
// read line by line as PAPPL reads it and checked with the rules for what a
// client may set (state_file.cpp). A file written by this application ends
// in a seal line with its length and checksum, so that a file cut short or
// changed on its way to the disk is told from a whole one.
#pragma once

#include <string>
#include <vector>

struct StatePrinter {
  int id = 0;
  std::string name, uri, driver;
  bool operator==(const StatePrinter& o) const {
    return id == o.id && name == o.name && uri == o.uri && driver == o.driver;
  }
};

struct StateCheck {
  // The file ends where it should: its seal matches, or, for a file without
  // a seal, every printer block is closed and the last line ended.
  bool whole = false;
  bool sealed = false;
  std::string damage;                  // why it is not whole
  std::vector<std::string> refused;    // one line each: what was left out, and why
  std::vector<StatePrinter> printers;  // those kept
  std::string text;                    // the lines kept, without the seal
};

// Checks a state file's text. Every line PAPPL would read goes through the
// rules; a line that breaks one is left out of `text` (a printer line: the
// whole printer), and said so in `refused`.
StateCheck CheckStateText(const std::string& text);

// The text with its seal line appended.
std::string SealState(const std::string& text);

// What a ZPL printer does with the status queries in the data it reads
// (printer_status_answers.cpp): it answers ~HQES and ~HS at once on the
// same connection, and the queries are part of no label. The stand-in
// printers of the tests use it to report conditions on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kyv {
namespace integration {

struct PrinterCondition {
  // The ~HQES flags of group 1: 0x1 media out, 0x2 ribbon out, 0x4 head
  // open, 0x8 cutter fault, ...; warnings 0x8 labels low, ...
  uint32_t errors = 0;
  uint32_t warnings = 0;
  bool paused = false;         // paused at the panel: ~HS tells it
  int labelLengthDots = 1218;  // what ~HS reports as measured
  bool thermalTransfer = true;
  enum Answers { kBoth, kHostStatusOnly, kNone } answers = kBoth;
};

class StatusQueries {
 public:
  // Bytes read from a connection: returns those that are job data and adds
  // the printer's answers to `*reply`. A query cut between two reads is
  // held until the rest comes.
  std::string Take(const char* data, size_t size, const PrinterCondition& condition, std::string* reply);
  // At the end of a connection: bytes held back that never became a query.
  std::string Rest();
  // Whether the connection carried any query.
  bool asked() const { return asked_; }

 private:
  std::string carry_;
  int skipLineEnd_ = 0;  // 1: a query just ended, 2: its \r too
  bool asked_ = false;
};

// The answers themselves, as a printer frames them.
std::string ErrorStatusAnswer(const PrinterCondition& condition);
std::string HostStatusAnswer(const PrinterCondition& condition);

}  // namespace integration
}  // namespace kyv

// The job title's RFID syntax: prefix_wwRFID_<area><type><data>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ParseJobName {
 public:
  static const std::string S_RFID_FLAG;

  // A null title reads as an empty one: not an RFID title.
  explicit ParseJobName(const char* title);

  void Parse();
  bool IsRfid() const;
  // 1 or 3 for the codes "01" and "03"; 4 for anything else and for a title that is not RFID.
  int SaveArea() const;
  // 1 ASCII text, 2 hexadecimal text, 3 invalid.
  int DataType() const;
  // The field from its fourth character on; empty when the field is shorter.
  std::string DataAscii() const;

  // The byte-coded record that precedes a page: FF len 60 area type FF len FF 01 data...
  // The lengths are one byte each, so the caller must keep the data under kMaxRfidData bytes.
  static std::vector<uint8_t> GetRfidCmd(const ParseJobName& job);

  std::string strJobName;
  std::string strPrefix;
  std::string strFlag;
  std::string strRfidField;
  int nSaveArea = 4;
};

// The largest data that both one-byte lengths of the record can still count (249 + 6 = 255).
constexpr size_t kMaxRfidData = 249;

/*
 * Splits a job title at its first two underscores into a prefix, a flag and the RFID field, then
 * reads the save area, data type and data from the field's leading characters. Parsing runs once
 * in the constructor, and the accessors only read what it stored. GetRfidCmd packs those readings
 * into the byte record.
 */
#include "rfid/parse_job_name.h"

#include <algorithm>
#include <iterator>

const std::string ParseJobName::S_RFID_FLAG = "wwRFID";

ParseJobName::ParseJobName(const char* title) : strJobName(title ? title : "") { Parse(); }

void ParseJobName::Parse() {
  const size_t first = strJobName.find('_');
  if (first == std::string::npos) return;
  strPrefix = strJobName.substr(0, first);
  const size_t second = strJobName.find('_', first + 1);
  // With no underscore, or only one, the flag stays empty, so IsRfid is false and every accessor
  // gives its non-RFID value.
  if (second == std::string::npos) return;
  strFlag = strJobName.substr(first + 1, second - first - 1);
  // Later underscores belong to the data.
  strRfidField = strJobName.substr(second + 1);
  const std::string area = strRfidField.substr(0, 2);
  // A field shorter than two characters yields a shorter area string and reads as 4.
  nSaveArea = area == "01" ? 1 : area == "03" ? 3 : 4;
}

bool ParseJobName::IsRfid() const { return strFlag == S_RFID_FLAG; }

int ParseJobName::SaveArea() const { return IsRfid() ? nSaveArea : 4; }

int ParseJobName::DataType() const {
  if (!IsRfid() || strRfidField.size() <= 2) return 3;
  switch (strRfidField[2]) {
    case '1': return 1;
    case '2': return 2;
    default: return 3;
  }
}

std::string ParseJobName::DataAscii() const {
  return strRfidField.size() > 3 ? strRfidField.substr(3) : std::string();
}

std::vector<uint8_t> ParseJobName::GetRfidCmd(const ParseJobName& job) {
  const std::string data = job.DataAscii();
  const size_t n = data.size();
  // For the data "AB" (n = 2), the lengths are 8 and 3, and the record is 11 bytes long.
  const uint8_t head[] = {
      0xFF, static_cast<uint8_t>(n + 6), 0x60, static_cast<uint8_t>(job.SaveArea()),
      static_cast<uint8_t>(job.DataType()), 0xFF, static_cast<uint8_t>(n + 1), 0xFF, 0x01};
  std::vector<uint8_t> cmd(sizeof head + n);
  std::copy(std::begin(head), std::end(head), cmd.begin());
  std::copy(data.begin(), data.end(), cmd.begin() + sizeof head);
  return cmd;
}

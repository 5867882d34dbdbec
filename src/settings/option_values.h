// Option settings as values. The option table (option_table.cpp) holds the
// rules of every option: its field, default, range and refusal. Those rules
// apply to a typed value, whichever front end chose it: the filter reads it
// from the PPD's marked choice, the printer application from a job's IPP
// attributes.
#pragma once

#include <map>
#include <string>

#include "settings/settings_records.h"

// The Halftone value of the "Automatic" method: gray regions screened, the
// rest thresholded.
constexpr int kAutomaticHalftone = 11;

// How an option's value is written where it is chosen; a PPD choice is read
// by it (option_table.cpp gives each option's form).
enum class ValueForm : unsigned char {
  kInteger,   // a whole number; -1 is "not chosen"
  kDecimal,   // a decimal number; -1 is "not chosen"
  kSpeed,     // inches per second, or -1 for the printer's own
  kTracking,  // 1 gaps, 2 marks, 3 continuous; unset: the printer's own
};

// What a job asks of one option.
struct OptionValue {
  enum class Kind : unsigned char { kUnset, kNumber, kNoValue };
  Kind kind = Kind::kUnset;
  double number = 0;
  std::string text;  // kNoValue: what was given in the value's place

  static OptionValue Number(double n) { return {Kind::kNumber, n, {}}; }
  static OptionValue NoValue(std::string given) { return {Kind::kNoValue, 0, std::move(given)}; }
};

// Where the option table finds each option's value.
class OptionValueSource {
 public:
  virtual ~OptionValueSource() = default;
  virtual OptionValue Value(const char* keyword, ValueForm form) const = 0;
};

// A job's own values by PPD option keyword. An option it does not set takes
// the printer descriptions' default, as a PPD's marked default does.
class OptionValues : public OptionValueSource {
 public:
  void Set(const std::string& keyword, double value) { values_[keyword] = value; }
  const std::map<std::string, double>& values() const { return values_; }
  OptionValue Value(const char* keyword, ValueForm form) const override;

 private:
  std::map<std::string, double> values_;
};

// The printer descriptions' default of an option: its value, kUnset for an
// option whose default chooses nothing (the printer's own tracking), or
// kNoValue for a keyword the descriptions do not have.
OptionValue DefaultOptionValue(const char* keyword);

// Clears *cfg and fills it from the values through the option table's
// rules; the output resolution is `dpi` in both directions, and `mediaType`
// ("Direct", "Thermal") sets the print method as a page header's MediaType
// does. Does nothing when cfg is null.
void InitalizeOemCfgFromValues(tagOEMCFG* cfg, const OptionValues& values, int dpi, const char* mediaType);

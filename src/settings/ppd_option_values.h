// The filter's option values: the marked choices of an open PPD, each read
// in its option's form.
#pragma once

#include <cups/ppd.h>

#include "settings/option_values.h"

class PpdOptionValues : public OptionValueSource {
 public:
  explicit PpdOptionValues(ppd_file_t* ppd) : ppd_(ppd) {}
  // The marked choice's code (whole or decimal numbers) or name (speeds,
  // tracking) as a value; a choice that is no value of its option, or a
  // default that names none of its choices (a hand-edited PPD), as kNoValue.
  OptionValue Value(const char* keyword, ValueForm form) const override;

 private:
  OptionValue Chosen(const char* keyword, ValueForm form) const;
  ppd_file_t* ppd_;
};

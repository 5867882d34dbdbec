// PPD choices to option values. A choice's code is a number for most
// options; speeds and media tracking are chosen by name.
#include "settings/ppd_option_values.h"

#include <cstdlib>
#include <cstring>

#include "settings/option_access.h"

OptionValue PpdOptionValues::Value(const char* keyword, ValueForm form) const {
  OptionValue v = Chosen(keyword, form);
  if (v.kind != OptionValue::Kind::kUnset) return v;
  // An option whose default names none of its choices has nothing marked.
  if (ppdFindMarkedChoice(ppd_, keyword)) return v;
  const ppd_option_t* option = ppdFindOption(ppd_, keyword);
  if (!option || ppdFindChoice(const_cast<ppd_option_t*>(option), option->defchoice)) return v;
  return OptionValue::NoValue(option->defchoice);
}

OptionValue PpdOptionValues::Chosen(const char* keyword, ValueForm form) const {
  switch (form) {
    case ValueForm::kInteger:
    case ValueForm::kDecimal: {
      const bool decimal = form == ValueForm::kDecimal;
      const char* code = GetOptionChoiceCode(keyword, ppd_);
      if (!code) return {};
      if (!IsChoiceNumber(code, decimal)) return OptionValue::NoValue(code);
      // Decimal codes are read in single precision.
      return OptionValue::Number(decimal ? static_cast<double>(ChoiceCodeValuef(code)) : ChoiceCodeValue(code));
    }
    case ValueForm::kSpeed: {
      const ppd_choice_t* marked = ppdFindMarkedChoice(ppd_, keyword);
      if (!marked) return {};
      const char* name = marked->choice;
      if (std::strcmp(name, "Default") == 0) return OptionValue::Number(-1);
      if (!IsChoiceNumber(name, false)) return OptionValue::NoValue(name);
      return OptionValue::Number(std::strtol(name, nullptr, 10));
    }
    case ValueForm::kTracking: {
      static const struct {
        const char* choice;
        int type;
      } kTracking[] = {{"Interval", 1}, {"Mark", 2}, {"Continuous", 3}};
      const ppd_choice_t* marked = ppdFindMarkedChoice(ppd_, keyword);
      for (const auto& t : kTracking)
        if (marked && std::strcmp(marked->choice, t.choice) == 0) return OptionValue::Number(t.type);
      return {};
    }
  }
  return {};
}

/*
 * Finds a PPD option's choice code, preferring the marked choice over the option's default, and
 * turns codes into numbers. The numeric readers pass a missing option through as -1.
 * IsChoiceNumber checks a code's whole text, which strtol and strtod do not.
 */
#include "settings/option_access.h"

#include <climits>
#include <cstdlib>

const char* GetOptionChoiceCode(const char* keyword, ppd_file_t* ppd) {
  if (!keyword || !ppd) return nullptr;
  // A marked choice wins, so the default is consulted only when nothing is marked.
  if (ppd_choice_t* marked = ppdFindMarkedChoice(ppd, keyword)) return marked->code;
  ppd_option_t* option = ppdFindOption(ppd, keyword);
  if (!option) return nullptr;
  ppd_choice_t* def = ppdFindChoice(option, option->defchoice);
  return def ? def->code : nullptr;
}

int GetOptionChoiceIndex(const char* keyword, ppd_file_t* ppd) {
  return ChoiceCodeValue(GetOptionChoiceCode(keyword, ppd));
}

float GetOptionChoiceIndexf(const char* keyword, ppd_file_t* ppd) {
  return ChoiceCodeValuef(GetOptionChoiceCode(keyword, ppd));
}

int ChoiceCodeValue(const char* code) {
  if (!code) return -1;
  // strtol skips leading blanks and stops at the first non-digit; a code too
  // large for an int is clamped rather than left to overflow.
  long v = std::strtol(code, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

float ChoiceCodeValuef(const char* code) {
  if (!code) return -1.0f;
  return static_cast<float>(std::strtod(code, nullptr));
}

bool IsChoiceNumber(const char* code, bool fraction) {
  if (!code) return false;
  const char* p = code;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+' || *p == '-') ++p;
  size_t digits = 0;
  while (*p >= '0' && *p <= '9') ++p, ++digits;
  if (fraction && *p == '.')
    for (++p; *p >= '0' && *p <= '9'; ++p) ++digits;
  while (*p == ' ' || *p == '\t') ++p;
  // With " -12 " there are two digits and the end is reached, so it is true. With "1.5" and no
  // fraction, parsing stops at the '.', so it is false. A lone "." counts no digits, so it is
  // false.
  return digits > 0 && *p == '\0';
}

// Reading the printer description: marked choices of the user options through
// the PPD library, and plain main keywords by scanning the PPD file itself.
#pragma once

#include <cups/ppd.h>

// Code string of the marked choice, else of the option's default choice; null
// when either argument is null or no such option or default choice exists.
// The string belongs to the PPD handle.
const char* GetOptionChoiceCode(const char* keyword, ppd_file_t* ppd);

// The choice code as a decimal integer; -1 when the option is missing. A code
// that is empty or not numeric reads as 0.
int GetOptionChoiceIndex(const char* keyword, ppd_file_t* ppd);
// The same readings of a code already found; null is a missing option.
int ChoiceCodeValue(const char* code);
float ChoiceCodeValuef(const char* code);
// Whether a code is a number and nothing else (blanks around it allowed):
// decimal digits with an optional sign, and with `fraction` a decimal point.
// A code that is not is no value of its option at all.
bool IsChoiceNumber(const char* code, bool fraction);

// The choice code as a decimal number; -1.0 when the option is missing.
float GetOptionChoiceIndexf(const char* keyword, ppd_file_t* ppd);

// Value of the first line of the file named by $PPD whose main keyword is
// `keyword` (without the asterisk), quotes removed; null when there is none or
// the file breaks the line rules. The string lives until the process ends.
const char* GetPpdKeywordValue(const char* keyword);

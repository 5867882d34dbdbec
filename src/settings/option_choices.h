// Filling tagOEMCFG from option choices given by name, for a front end that
// has no PPD: the printer application. The choices are the PPD's choice names
// of the same options, so one job gives the same record either way.
#pragma once

#include <functional>

#include "settings/settings_records.h"

// The choice a job made for a PPD option keyword, or null when it made none.
// The string must stay valid until FillOemCfgFromChoices returns.
using ChoiceLookup = std::function<const char*(const char* keyword)>;

// The PPD's default choice of an option keyword; null for a keyword the
// printer descriptions do not have.
const char* PpdDefaultChoice(const char* keyword);

// Clears *cfg and sets every option field from the lookup's choice, or from
// the PPD default choice where the lookup gives none; the output resolution
// is `dpi` in both directions, and `mediaType` ("Direct", "Thermal") sets the
// print method as a page header's MediaType does. Does nothing when cfg is
// null.
void FillOemCfgFromChoices(tagOEMCFG* cfg, const ChoiceLookup& choice, int dpi, const char* mediaType);

// The age text: how old someone born on one day number is on another.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// Width of the text given when no age can be worked out.
inline constexpr int kAgeUnknownWidth = 255;

// "n DAYS" up to 60 days, "n MOS" up to 24 months, otherwise "n YRS". A birth later than
// the base is taken a hundred years earlier; if it is still later (or that date does not
// exist) the text is 255 asterisks, as it is for day numbers outside the calendar.
// A birth of 0 (no date of birth) gives an empty text: no age is shown.
// REQUIRES: base is a day number (the caller puts today in place of "no base").
std::string age_text(int32_t birth, int32_t base);

// Width of the age slots that are followed by the label "yrs" (the subject list, the header
// of contact processing, the subject list print-out).
inline constexpr size_t kAgeYearsWidth = 2;

// The age for such a slot: the whole years, 0 to 99, left-aligned ("7 ", "34"; an infant
// is "0 "); "**" from 100 years on and where age_text gives asterisks; blank for a birth of
// 0. Always kAgeYearsWidth characters. REQUIRES: as age_text.
std::string age_years_slot(int32_t birth, int32_t base);

}  // namespace corvane

#include "runtime/age.h"

#include <gtest/gtest.h>

#include "base/dates.h"

namespace corvane {
namespace {

int32_t day(int y, int m, int d) { return dates::day_number(y, m, d); }

TEST(Age, DaysMonthsAndYears) {
  struct Case {
    int32_t birth, base;
    const char* text;
  };
  const Case cases[] = {
      {day(1990, 3, 1), day(1990, 3, 1), "0 DAYS"},
      {day(1990, 3, 1), day(1990, 4, 30), "60 DAYS"},
      {day(1990, 3, 1), day(1990, 5, 1), "2 MOS"},
      {day(1990, 1, 31), day(1990, 4, 30), "2 MOS"},  // day of the base below the birth day
      {day(1990, 1, 1), day(1992, 1, 1), "24 MOS"},
      {day(1990, 1, 1), day(1992, 2, 1), "2 YRS"},
      {day(1970, 6, 15), day(1991, 6, 14), "20 YRS"},
      {day(1970, 6, 15), day(1991, 6, 15), "21 YRS"},
      {day(1970, 6, 15), day(1991, 5, 30), "20 YRS"},
      {day(1887, 1, 1), day(1991, 6, 1), "104 YRS"},
      {day(1995, 6, 10), day(1991, 6, 1), "95 YRS"},  // taken as 1895
  };
  for (const Case& c : cases)
    EXPECT_EQ(age_text(c.birth, c.base), c.text) << c.birth << " " << c.base;
}

// The two positions before "yrs": whole years, never the first two characters of the text.
TEST(Age, WholeYearsForATwoPositionSlot) {
  const int32_t today = day(2026, 12, 22);
  struct Case {
    int32_t birth;
    const char* slot;
  };
  const Case cases[] = {
      {day(1992, 6, 15), "34"},
      {day(2019, 1, 1), "7 "},
      {day(2026, 12, 1), "0 "},  // 21 days
      {day(2026, 9, 22), "0 "},  // 3 months
      {day(2025, 6, 22), "1 "},  // 18 months
      {day(1927, 12, 23), "98"},
      {day(1927, 12, 22), "99"},
      {day(1926, 12, 22), "**"},    // 100 years
      {day(1922, 3, 1), "**"},      // 104 years
      {dates::kLastDay + 1, "**"},  // no age can be worked out
      {0, "  "},                    // no date of birth
  };
  for (const Case& c : cases) EXPECT_EQ(age_years_slot(c.birth, today), c.slot) << c.birth;
}

TEST(Age, NoDateOfBirthGivesNoAge) { EXPECT_EQ(age_text(0, day(2026, 12, 22)), ""); }

TEST(Age, UnknownAgesAreAsterisks) {
  const std::string stars(kAgeUnknownWidth, '*');
  struct Case {
    int32_t birth, base;
  };
  const Case cases[] = {
      {day(2099, 1, 1), day(1990, 1, 1)},   // still later a hundred years earlier
      {day(2000, 2, 29), day(1999, 1, 1)},  // 29 February 1900 does not exist
      {day(1850, 1, 1), day(1801, 6, 1)},   // 1750 is before the calendar
      {-3, day(1990, 1, 1)},
      {dates::kLastDay + 1, day(1990, 1, 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(age_text(c.birth, c.base), stars) << c.birth;
}

}  // namespace
}  // namespace corvane

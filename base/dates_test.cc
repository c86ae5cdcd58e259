/*
 * Checks the calendar functions against hand-picked days and then against each other over the
 * whole range. The fixed table pins the numbering to known dates, which a round trip alone could
 * not do, since two conversions shifted by the same amount would still agree. The other cases
 * cover leap years, rejected dates, clamping and two-digit years.
 */
#include "base/dates.h"

#include <gtest/gtest.h>

namespace corvane::dates {
namespace {

TEST(Dates, DayNumbersOfKnownDays) {
  struct Case {
    int y, m, d;
    int32_t n;
  };
  const Case cases[] = {
      {1801, 1, 1, 4},     {1801, 12, 31, 368},      {1900, 2, 28, 36221},
      {1900, 3, 1, 36222},  // 1900 has no 29 February
      {1990, 1, 1, 69035}, {1991, 3, 5, 69463},      {2000, 2, 29, 72746},
      {2000, 3, 1, 72747}, {2099, 12, 31, kLastDay},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(day_number(c.y, c.m, c.d), c.n) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(from_day_number(c.n), (Ymd{c.y, c.m, c.d})) << c.n;
  }
}

// Every day of the range goes to a valid date one day after the previous one and back.
TEST(Dates, WholeRangeRoundTripsDayByDay) {
  Ymd prev = from_day_number(kFirstDay);
  EXPECT_EQ(prev, (Ymd{1801, 1, 1}));
  for (int32_t n = kFirstDay + 1; n <= kLastDay; ++n) {
    const Ymd d = from_day_number(n);
    // Validity is asserted first because day_number indexes its year table without a check. ASSERT
    // also leaves the test at the first bad day instead of reporting thousands.
    ASSERT_TRUE(valid(d.year, d.month, d.day)) << n;
    ASSERT_EQ(day_number(d.year, d.month, d.day), n);
    const bool next_day = d.year == prev.year && d.month == prev.month && d.day == prev.day + 1;
    const bool next_month = d.year == prev.year && d.month == prev.month + 1 && d.day == 1 &&
                            prev.day == days_in_month(prev.year, prev.month);
    // With the two cases above, this allows a step of exactly one calendar day, so no date can be
    // skipped or repeated.
    const bool next_year =
        d.year == prev.year + 1 && d.month == 1 && d.day == 1 && prev.month == 12 && prev.day == 31;
    ASSERT_TRUE(next_day || next_month || next_year) << n;
    prev = d;
  }
}

TEST(Dates, LeapYearsAndValidity) {
  EXPECT_FALSE(leap(1900));
  EXPECT_TRUE(leap(1904));
  EXPECT_TRUE(leap(2000));
  EXPECT_FALSE(leap(1991));
  struct Case {
    int y, m, d;
    bool ok;
  };
  const Case cases[] = {
      {1800, 12, 31, false}, {1801, 1, 1, true},  {2099, 12, 31, true}, {2100, 1, 1, false},
      {1900, 2, 29, false},  {1996, 2, 29, true}, {1991, 4, 31, false}, {1991, 13, 1, false},
      {1991, 0, 1, false},   {1991, 1, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(valid(c.y, c.m, c.d), c.ok) << c.y << "-" << c.m << "-" << c.d;
}

TEST(Dates, NumbersOutsideTheRangeStayInsideTheCalendar) {
  EXPECT_EQ(from_day_number(0), (Ymd{1801, 1, 1}));
  EXPECT_EQ(from_day_number(-5), (Ymd{1801, 1, 1}));
  EXPECT_EQ(from_day_number(kLastDay + 1000), (Ymd{2099, 12, 31}));
}

TEST(Dates, TwoDigitYearsFallInTheHundredEndingThreeYearsAhead) {
  struct Case {
    int yy, current, year;
  };
  // For 95 in 1991 the window ends in 1994; (1994 - 95) % 100 is 99, and 1994 - 99 gives 1895.
  const Case cases[] = {
      {30, 2026, 1930}, {99, 2026, 1999}, {0, 2026, 2000},  {29, 2026, 2029},
      {91, 1991, 1991}, {94, 1991, 1994}, {95, 1991, 1895},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand_two_digit_year(c.yy, c.current), c.year) << c.yy << " in " << c.current;
  }
}

}  // namespace
}  // namespace corvane::dates

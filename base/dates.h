// Day numbers and the calendar, in one place.
//
// A day number counts days since 28 December 1800: 1 January 1801 is 4, 1 January 1990 is
// 69035; 0 is no date. Valid dates run from 1 January 1801 (4) to 31 December 2099 (109211).
// A year is a leap year when divisible by 4, except 1900.
#pragma once

#include <cstdint>

namespace corvane::dates {

inline constexpr int32_t kFirstDay = 4;
inline constexpr int32_t kLastDay = 109211;

struct Ymd {
  int year, month, day;
  bool operator==(const Ymd&) const = default;
};

bool leap(int year);
int days_in_month(int year, int month);
bool valid(int year, int month, int day);  // 1801-2099
// REQUIRES: valid(y, m, d).
int32_t day_number(int year, int month, int day);
// REQUIRES: kFirstDay <= n <= kLastDay.
Ymd from_day_number(int32_t n);
// A two-digit year typed into a date field: the year among the hundred that end three
// years after `current_year` (in 2026: 30-99 are 1930-1999, 00-29 are 2000-2029).
int expand_two_digit_year(int yy, int current_year);
// A two-digit year of a date of birth, which is never in the future: the latest year ending
// in `yy` that puts month/day on or before `today` (on 22 December 2026: 05/15/25 is 2025,
// 05/15/28 is 1928, 12/23/26 is 1926, 12/22/26 is 2026).
int expand_birth_year(int yy, int month, int day, const Ymd& today);
// True when the date falls after `today`.
bool after(int year, int month, int day, const Ymd& today);

}  // namespace corvane::dates

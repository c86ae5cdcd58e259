#include "base/dates.h"

#include <algorithm>
#include <array>

namespace corvane::dates {
namespace {

constexpr int kFirstYear = 1801;
constexpr int kLastYear = 2099;
constexpr int kYears = kLastYear - kFirstYear + 1;
// The one century year inside the range, which is not a leap year.
constexpr int kNonLeapCentury = 1900;

constexpr bool is_leap(int year) { return year % 4 == 0 && year != kNonLeapCentury; }

constexpr std::array<int, 13> kMonthDays = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Day number of 1 January of each year of the range.
constexpr std::array<int32_t, kYears> kYearStart = [] {
  std::array<int32_t, kYears> starts{};
  int32_t day = kFirstDay;
  for (int i = 0; i < kYears; ++i) {
    starts[i] = day;
    day += is_leap(kFirstYear + i) ? 366 : 365;
  }
  return starts;
}();

static_assert(kYearStart[1990 - kFirstYear] == 69035);

// Days before the first of `month` in `year`. REQUIRES: 1 <= month <= 12.
int days_before_month(int year, int month) {
  int days = 0;
  for (int m = 1; m < month; ++m) days += days_in_month(year, m);
  return days;
}

}  // namespace

bool leap(int year) { return is_leap(year); }

int days_in_month(int year, int month) {
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap(year)) return 29;
  return kMonthDays[month];
}

bool valid(int year, int month, int day) {
  return year >= kFirstYear && year <= kLastYear && day >= 1 && day <= days_in_month(year, month);
}

int32_t day_number(int year, int month, int day) {
  return kYearStart[year - kFirstYear] + days_before_month(year, month) + day - 1;
}

Ymd from_day_number(int32_t n) {
  // Out-of-range numbers (damaged files) are held to the range rather than read past it.
  n = std::clamp(n, kFirstDay, kLastDay);
  // The last year whose 1 January is not after n.
  auto it = std::upper_bound(kYearStart.begin(), kYearStart.end(), n);
  int index = static_cast<int>(it - kYearStart.begin()) - 1;
  int year = kFirstYear + index;
  int rest = n - kYearStart[index];  // 0-based day of the year
  int month = 1;
  while (month < 12 && rest >= days_in_month(year, month)) rest -= days_in_month(year, month++);
  return {year, month, rest + 1};
}

int expand_two_digit_year(int yy, int current_year) {
  const int window_end = current_year + 3;  // last year of the hundred
  int year = window_end - ((window_end - yy) % 100 + 100) % 100;
  return year;
}

bool after(int year, int month, int day, const Ymd& today) {
  if (year != today.year) return year > today.year;
  if (month != today.month) return month > today.month;
  return day > today.day;
}

int expand_birth_year(int yy, int month, int day, const Ymd& today) {
  int year = today.year - ((today.year - yy) % 100 + 100) % 100;
  if (after(year, month, day, today)) year -= 100;
  return year;
}

}  // namespace corvane::dates

#include "runtime/age.h"

#include "base/dates.h"

namespace corvane {
namespace {

constexpr int kMaxDays = 60;     // up to this many days the age is given in days
constexpr int kMaxMonths = 24;   // up to this many months, in months
constexpr int kCentury = 100;

bool in_calendar(int32_t n) { return n >= dates::kFirstDay && n <= dates::kLastDay; }

std::string unknown() { return std::string(kAgeUnknownWidth, '*'); }

}  // namespace

std::string age_text(int32_t birth, int32_t base) {
  if (birth == 0) return "";
  if (!in_calendar(birth) || !in_calendar(base)) return unknown();
  dates::Ymd b = dates::from_day_number(birth);
  const dates::Ymd t = dates::from_day_number(base);
  if (birth > base) {
    b.year -= kCentury;
    if (!dates::valid(b.year, b.month, b.day)) return unknown();
    birth = dates::day_number(b.year, b.month, b.day);
    if (birth > base) return unknown();
  }
  const int32_t days = base - birth;
  if (days <= kMaxDays) return std::to_string(days) + " DAYS";
  int months = 12 * (t.year - b.year) + (t.month - b.month);
  if (t.day < b.day) --months;
  if (months <= kMaxMonths) return std::to_string(months) + " MOS";
  int years = t.year - b.year;
  if (t.month < b.month || (t.month == b.month && t.day < b.day)) --years;
  return std::to_string(years) + " YRS";
}

}  // namespace corvane

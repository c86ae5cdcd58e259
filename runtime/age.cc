#include "runtime/age.h"

#include <algorithm>
#include <optional>

#include "base/dates.h"

namespace corvane {
namespace {

constexpr int kMaxDays = 60;    // up to this many days the age is given in days
constexpr int kMaxMonths = 24;  // up to this many months, in months
constexpr int kCentury = 100;

bool in_calendar(int32_t n) { return n >= dates::kFirstDay && n <= dates::kLastDay; }

std::string unknown() { return std::string(kAgeUnknownWidth, '*'); }

// The age in days, months and whole years; nullopt where it cannot be worked out.
struct Age {
  int32_t days;
  int months, years;
};
std::optional<Age> age_of(int32_t birth, int32_t base) {
  if (!in_calendar(birth) || !in_calendar(base)) return std::nullopt;
  dates::Ymd b = dates::from_day_number(birth);
  const dates::Ymd t = dates::from_day_number(base);
  if (birth > base) {
    b.year -= kCentury;
    if (!dates::valid(b.year, b.month, b.day)) return std::nullopt;
    birth = dates::day_number(b.year, b.month, b.day);
    if (birth > base) return std::nullopt;
  }
  int months = 12 * (t.year - b.year) + (t.month - b.month);
  if (t.day < b.day) --months;
  int years = t.year - b.year;
  if (t.month < b.month || (t.month == b.month && t.day < b.day)) --years;
  return Age{base - birth, months, years};
}

}  // namespace

std::string age_text(int32_t birth, int32_t base) {
  if (birth == 0) return "";
  const std::optional<Age> a = age_of(birth, base);
  if (!a) return unknown();
  if (a->days <= kMaxDays) return std::to_string(a->days) + " DAYS";
  if (a->months <= kMaxMonths) return std::to_string(a->months) + " MOS";
  return std::to_string(a->years) + " YRS";
}

std::string age_years_slot(int32_t birth, int32_t base) {
  constexpr int kTooOld = 100;  // three digits do not fit the slot
  if (birth == 0) return std::string(kAgeYearsWidth, ' ');
  const std::optional<Age> a = age_of(birth, base);
  if (!a || a->years >= kTooOld) return std::string(kAgeYearsWidth, '*');
  std::string s = std::to_string(std::max(a->years, 0));
  s.resize(kAgeYearsWidth, ' ');
  return s;
}

}  // namespace corvane

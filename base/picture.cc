// Pictures: the fixed-width text a value shows as, and the value a shown text stands for.
//
// Shown forms (every one exactly picture.width characters):
//   S n      the first n characters of the text, blank padded.
//   D1       "mm/dd/yy"; a month below 10 shows a blank first digit; 0 shows "  /  /  ".
//   T4       "hh:mm:ss" of (time number - 1) hundredths since midnight; an hour below 10
//            shows a blank first digit; midnight shows "24:00:00"; 0 shows "  :  :  ".
//   pattern  the template with its # positions filled from the right by the digits of the
//            integer part, the rest 0; more digits than positions shows all asterisks.
#include "base/picture.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/dates.h"
#include "base/text.h"

namespace corvane {
namespace {

constexpr char kDigitPosition = '#';
constexpr std::string_view kNoDate = "  /  /  ";
constexpr std::string_view kNoTime = "  :  :  ";
constexpr std::string_view kBadDate = "**/**/**";
constexpr int64_t kHundredthsPerDay = 8640000;
constexpr int64_t kHundredthsPerSecond = 100;
constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;
constexpr int kMidnightHour = 24;
// Beyond this no pattern of the program has room for the digits anyway.
constexpr double kPatternLimit = 1e18;

// Two digits of v (0-99); a leading zero becomes a blank when blank_zero is set.
void put2(std::string& out, int v, bool blank_zero) {
  out += (v / 10 == 0 && blank_zero) ? ' ' : static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

std::string format_date(double number) {
  if (!std::isfinite(number)) return std::string(kBadDate);
  if (number == 0) return std::string(kNoDate);
  double whole = std::trunc(number);
  if (whole < dates::kFirstDay || whole > dates::kLastDay) return std::string(kBadDate);
  dates::Ymd d = dates::from_day_number(static_cast<int32_t>(whole));
  std::string s;
  put2(s, d.month, true);
  s += '/';
  put2(s, d.day, false);
  s += '/';
  put2(s, d.year % 100, false);
  return s;
}

std::string format_time(double number) {
  if (!std::isfinite(number) || number < 1) return std::string(kNoTime);
  // Past the last hundredth of a day the time runs round again.
  const auto t = static_cast<int64_t>(std::fmod(std::trunc(number) - 1, double(kHundredthsPerDay)));
  int seconds = static_cast<int>(t / kHundredthsPerSecond);
  int h = seconds / kSecondsPerHour;
  int m = seconds % kSecondsPerHour / kSecondsPerMinute;
  int s = seconds % kSecondsPerMinute;
  if (seconds == 0) h = kMidnightHour;
  std::string out;
  put2(out, h, true);
  out += ':';
  put2(out, m, false);
  out += ':';
  put2(out, s, false);
  return out;
}

std::string format_pattern(std::string_view tmpl, double number) {
  std::string out(tmpl);
  size_t positions = 0;
  for (char c : tmpl) positions += c == kDigitPosition;
  double whole = std::isfinite(number) ? std::trunc(std::fabs(number)) : kPatternLimit;
  std::string digits;
  if (whole >= kPatternLimit) {
    digits.assign(positions + 1, '9');  // overflows every pattern
  } else {
    auto v = static_cast<uint64_t>(whole);
    while (v > 0) {
      digits.insert(digits.begin(), static_cast<char>('0' + v % 10));
      v /= 10;
    }
  }
  if (digits.size() > positions) return std::string(tmpl.size(), '*');
  size_t next = digits.size();
  for (size_t i = out.size(); i-- > 0;) {
    if (out[i] != kDigitPosition) continue;
    out[i] = next > 0 ? digits[--next] : '0';
  }
  return out;
}

}  // namespace

std::string format(const Picture& p, double number) {
  switch (p.kind) {
    case Picture::Kind::Date: return format_date(number);
    case Picture::Kind::Time: return format_time(number);
    case Picture::Kind::Pattern: return format_pattern(p.pattern, number);
    case Picture::Kind::String:
    case Picture::Kind::None: break;
  }
  // A number in a string picture: its plain decimal text, cut or padded.
  std::string text;
  if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < kPatternLimit) {
    text = std::to_string(static_cast<int64_t>(number));
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", number);
    text = buf;
  }
  return format(p, std::string_view(text));
}

std::string format(const Picture& p, std::string_view text) {
  if (p.kind != Picture::Kind::String && p.kind != Picture::Kind::None) {
    // A digit picture given text: the number the text spells (blank is 0).
    char* end = nullptr;
    std::string t(text);
    double v = std::strtod(t.c_str(), &end);
    return format(p, std::isfinite(v) ? v : 0.0);
  }
  std::string out(text.substr(0, p.width));
  out.resize(p.width, ' ');
  return out;
}

}  // namespace corvane

namespace corvane {
namespace {

constexpr std::string_view kDateTemplate = "##/##/##";
constexpr std::string_view kTimeTemplate = "##:##:##";
constexpr int kMaxMonth = 12;
constexpr int kMaxMinute = 59;

// The digits at the digit positions of `shown`, blanks as 0; -1 for a character that is
// neither (cannot happen for text the editors produce, but shown text may come from anywhere).
std::vector<int> digits_of(std::string_view tmpl, std::string_view shown, bool* all_blank) {
  std::vector<int> out;
  *all_blank = true;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != kDigitPosition) continue;
    char c = i < shown.size() ? shown[i] : ' ';
    if (c >= '0' && c <= '9') {
      out.push_back(c - '0');
      *all_blank = false;
    } else {
      out.push_back(0);
    }
  }
  return out;
}

}  // namespace

bool is_digit_picture(const Picture& p) {
  return p.kind == Picture::Kind::Date || p.kind == Picture::Kind::Time ||
         p.kind == Picture::Kind::Pattern;
}

std::string digit_template(const Picture& p) {
  switch (p.kind) {
    case Picture::Kind::Date: return std::string(kDateTemplate);
    case Picture::Kind::Time: return std::string(kTimeTemplate);
    case Picture::Kind::Pattern: return std::string(p.pattern);
    default: return {};
  }
}

std::optional<double> parse(const Picture& p, std::string_view shown, const dates::Ymd& today,
                            int full_year) {
  std::string tmpl = digit_template(p);
  bool blank = true;
  std::vector<int> d = digits_of(tmpl, shown, &blank);
  switch (p.kind) {
    case Picture::Kind::Date: {
      if (blank && full_year == 0) return 0.0;
      int month = d[0] * 10 + d[1], day = d[2] * 10 + d[3];
      const int yy = d[4] * 10 + d[5];
      int year = full_year != 0 ? full_year
                 : p.birth      ? dates::expand_birth_year(yy, month, day, today)
                                : dates::expand_two_digit_year(yy, today.year);
      if (month < 1 || month > kMaxMonth || !dates::valid(year, month, day)) return std::nullopt;
      if (p.birth && dates::after(year, month, day, today)) return std::nullopt;
      return static_cast<double>(dates::day_number(year, month, day));
    }
    case Picture::Kind::Time: {
      if (blank) return 0.0;
      int h = d[0] * 10 + d[1], m = d[2] * 10 + d[3], s = d[4] * 10 + d[5];
      if (m > kMaxMinute || s > kMaxMinute || h > kMidnightHour) return std::nullopt;
      if (h == kMidnightHour) {
        if (m != 0 || s != 0) return std::nullopt;
        h = 0;
      }
      return static_cast<double>(
          (h * kSecondsPerHour + m * kSecondsPerMinute + s) * kHundredthsPerSecond + 1);
    }
    case Picture::Kind::Pattern: {
      double v = 0;
      for (int x : d) v = v * 10 + x;
      return v;
    }
    default: return std::nullopt;
  }
}

std::string plain_number(double number) {
  return std::string(trim_right(format(Picture::S(32), number)));
}

double number_in(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return std::isfinite(v) ? v : 0.0;
}

}  // namespace corvane

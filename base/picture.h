// Formatting values by pictures: S n (string), D1 (date), T4 (time) and digit patterns.
// The same pictures drive the screens and the print-outs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/dates.h"

namespace corvane {

// A picture: how a value is shown (and typed) in a field or printed.
struct Picture {
  enum class Kind : uint8_t { None, String, Date, Time, Pattern };
  Kind kind = Kind::None;
  uint8_t width = 0;
  std::string_view pattern{};  // Pattern only: the template, # = digit position
  // Date only: a date of birth, never in the future; a two-digit year typed into it takes
  // the latest century that puts the date on or before today. Shown as any D1 date.
  bool birth = false;

  static constexpr Picture S(int n) { return {Kind::String, static_cast<uint8_t>(n), {}, false}; }
  static constexpr Picture D1() { return {Kind::Date, 8, {}, false}; }
  static constexpr Picture T4() { return {Kind::Time, 8, {}, false}; }
  static constexpr Picture P(std::string_view t) {
    return {Kind::Pattern, static_cast<uint8_t>(t.size()), t, false};
  }
  // This date picture, for a date of birth.
  constexpr Picture birth_date() const {
    Picture p = *this;
    p.birth = true;
    return p;
  }
  constexpr bool none() const { return kind == Kind::None; }
};

// The digit pictures of telephone numbers, ZIP codes and social security numbers, as the
// forms, the tables and Find show them.
inline constexpr Picture kPhonePicture = Picture::P("(###) ###-####");
inline constexpr Picture kZipPicture = Picture::P("#####-####");
inline constexpr Picture kSsnPicture = Picture::P("###-##-####");

// The value formatted by the picture; always exactly picture.width characters.
//   D1: " 3/05/91" (a month below 10 shows a blank first digit); 0 shows "  /  /  ".
//   T4: time number (hundredths since midnight + 1); hour below 10 blank first digit;
//       midnight shows 24:00:00.
//   Pattern: digits of the integer part fill the # positions from the right, the rest 0;
//       more digits than positions shows asterisks in every position of the picture.
std::string format(const Picture& p, double number);
// String pictures: the first n characters, blank padded.
std::string format(const Picture& p, std::string_view text);

// A number as plain decimal text (as a string variable takes it).
std::string plain_number(double number);
// A text read as a number: its leading decimal, 0 when there is none.
double number_in(const std::string& text);

// Digit pictures (D1, T4, patterns) are edited by digit position.
bool is_digit_picture(const Picture& p);
// The shape of a digit picture: '#' at every digit position, the literals elsewhere
// ("##/##/##" for D1, "##:##:##" for T4, the template of a pattern); empty otherwise.
std::string digit_template(const Picture& p);
// The value a shown text of a digit picture stands for; a blank digit position counts as 0.
//   D1: all six digit positions blank is 0 (no date); a two-digit year is the year among the
//       hundred ending three years after today's year (a date of birth: the latest that puts
//       the date on or before today); `full_year`, when not 0, is the year typed in four
//       digits and stands in for the two shown; nothing when the digits form no valid date
//       (month 1-12, a day of that month, 1801-2099) or a date of birth falls after today.
//   T4: all blank is 0; 24:00:00 is midnight (1); nothing when the digits form no time.
//   Pattern: the digits read as a whole number.
// REQUIRES: is_digit_picture(p). `shown` shorter than the picture counts as blank-padded.
std::optional<double> parse(const Picture& p, std::string_view shown, const dates::Ymd& today,
                            int full_year = 0);

}  // namespace corvane

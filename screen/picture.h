// Formatting values by pictures: S n (string), D1 (date), T4 (time) and digit patterns.
// The same pictures drive the screens and the print-outs.
#pragma once

#include <string>
#include <string_view>

#include "screen/description.h"

namespace corvane::screen {

// The value formatted by the picture; always exactly picture.width characters.
//   D1: " 3/05/91" (a month below 10 shows a blank first digit); 0 shows "  /  /  ".
//   T4: time number (hundredths since midnight + 1); hour below 10 blank first digit;
//       midnight shows 24:00:00.
//   Pattern: digits of the integer part fill the # positions from the right, the rest 0;
//       more digits than positions shows asterisks in every position of the picture.
std::string format(const Picture& p, double number);
// String pictures: the first n characters, blank padded.
std::string format(const Picture& p, std::string_view text);

}  // namespace corvane::screen

// Tests of blank-padded text shared by the screen layer and the procedures: field values,
// memo lines, error texts and help topics are all padded with spaces.
#pragma once

#include <string_view>

namespace corvane {

// True when `s` is empty or holds nothing but spaces.
constexpr bool all_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace corvane

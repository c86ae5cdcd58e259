// Tests of blank-padded text shared by the screen layer and the procedures: field values,
// memo lines, error texts and help topics are all padded with spaces.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace corvane {

// True when `s` is empty or holds nothing but spaces.
constexpr bool all_blank(std::string_view s) {
  return s.find_first_not_of(' ') == std::string_view::npos;
}

// `text` as a field of width `n` holds it: cut, or padded with spaces.
inline std::string fit(std::string_view text, size_t n) {
  std::string t(text.substr(0, std::min(n, text.size())));
  t.resize(n, ' ');
  return t;
}

}  // namespace corvane

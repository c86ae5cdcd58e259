// Blank-padded text shared by every layer: field values, memo lines, error texts and help
// topics are all padded with spaces; names compare with a-z as A-Z; paths of files in a folder.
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

// `s` without its trailing spaces.
constexpr std::string_view trim_right(std::string_view s) {
  const size_t end = s.find_last_not_of(' ');
  return s.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// `c` with a-z as A-Z; every other byte (the letters above 127 too) as it is. Names and
// case-insensitive keys compare so.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
inline std::string ascii_upper(std::string s) {
  for (char& c : s) c = ascii_upper(c);
  return s;
}

// The path of the file `name` in the folder `dir`: "dir/name", or `name` alone when dir is
// empty (the current folder).
inline std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace corvane

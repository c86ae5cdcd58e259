// Frame lines of windows, in the run-length coding of text items, for the constant screen
// descriptions of the menus and forms.
//
// A coded line is five bytes: left character, FF, fill character, count, right character,
// standing for the left character, `count` copies of the fill and the right character.
// A fill of 00 makes the inside transparent, so a side line leaves the window's contents
// alone. Box characters are code page 437.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace corvane::screen {

// The characters of one style of frame.
struct FrameStyle {
  char top_left, top_right, bottom_left, bottom_right;
  char side;                 // the left and right sides
  char rule;                 // the top and bottom lines and the dividers
  char tee_left, tee_right;  // the ends of a divider
  char thin_rule;            // a thin divider, between
  char thin_tee_left, thin_tee_right;
};

// ╔═╗ ║ ╠═╣ ╚═╝, thin divider ╟─╢
inline constexpr FrameStyle kDoubleLines{'\xC9', '\xBB', '\xC8', '\xBC', '\xBA', '\xCD',
                                         '\xCC', '\xB9', '\xC4', '\xC7', '\xB6'};
// ╒═╕ │ ╞═╡ ╘═╛: single sides, double top, bottom and dividers; thin divider ├─┤
inline constexpr FrameStyle kSingleSides{'\xD5', '\xB8', '\xD4', '\xBE', '\xB3', '\xCD',
                                         '\xC6', '\xB5', '\xC4', '\xC3', '\xB4'};

inline constexpr char kRunMarkChar = '\xFF';  // FF c n: n copies of c
inline constexpr char kTransparentChar = '\x00';

// One coded frame line, or a piece of one (a run with one end or none, where the rest of
// the line is left to other items). REQUIRES: it lives in static storage while its view is in
// use.
struct CodedLine {
  std::array<char, 5> bytes{};
  size_t size = 5;
  constexpr std::string_view view() const { return {bytes.data(), size}; }
};

// left, `inner` copies of fill, right. REQUIRES: 1 <= inner <= 78.
constexpr CodedLine coded_line(char left, char fill, int inner, char right) {
  return {{left, kRunMarkChar, fill, static_cast<char>(inner), right}};
}
// `count` copies of fill alone. REQUIRES: 1 <= count <= 80.
constexpr CodedLine coded_run(char fill, int count) {
  return {{kRunMarkChar, fill, static_cast<char>(count)}, 3};
}
// left, then `count` copies of fill. REQUIRES: 1 <= count <= 79.
constexpr CodedLine coded_start(char left, char fill, int count) {
  return {{left, kRunMarkChar, fill, static_cast<char>(count)}, 4};
}
// `count` copies of fill, then right. REQUIRES: 1 <= count <= 79.
constexpr CodedLine coded_end(char fill, int count, char right) {
  return {{kRunMarkChar, fill, static_cast<char>(count), right}, 4};
}

// The lines of a frame around a window `width` columns wide: top, side (transparent
// inside), divider and thin divider across the window, bottom.
struct Frame {
  CodedLine top, side, divider, thin_divider, bottom;
};

constexpr Frame frame(int width, const FrameStyle& s = kDoubleLines) {
  return {coded_line(s.top_left, s.rule, width - 2, s.top_right),
          coded_line(s.side, kTransparentChar, width - 2, s.side),
          coded_line(s.tee_left, s.rule, width - 2, s.tee_right),
          coded_line(s.thin_tee_left, s.thin_rule, width - 2, s.thin_tee_right),
          coded_line(s.bottom_left, s.rule, width - 2, s.bottom_right)};
}

}  // namespace corvane::screen

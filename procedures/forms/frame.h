// Frame lines of the form windows, in the run-length text coding of text items.
//
// A coded line is five bytes: left character, FF, fill character, count, right character,
// standing for the left character, `count` copies of the fill and the right character.
// A fill of 00 makes the inside transparent, so a side line leaves the window's contents
// alone. Box characters are code page 437.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace corvane::forms {

namespace box {
inline constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8',
                      kBottomRight = '\xBC', kVertical = '\xBA', kHorizontal = '\xCD',
                      kTeeLeft = '\xCC', kTeeRight = '\xB9', kSingleHorizontal = '\xC4';
inline constexpr char kRun = '\xFF';         // FF c n: n copies of c
inline constexpr char kTransparent = '\x00';
}  // namespace box

// One coded frame line. REQUIRES: it lives in static storage while its view is in use.
struct CodedLine {
  std::array<char, 5> bytes{};
  constexpr std::string_view view() const { return {bytes.data(), bytes.size()}; }
};

// left, `inner` copies of fill, right. REQUIRES: 1 <= inner <= 78.
constexpr CodedLine coded_line(char left, char fill, int inner, char right) {
  return {{left, box::kRun, fill, static_cast<char>(inner), right}};
}

// The three lines of a double frame around a window `width` columns wide.
struct Frame {
  CodedLine top, side, bottom;
};

constexpr Frame double_frame(int width) {
  return {coded_line(box::kTopLeft, box::kHorizontal, width - 2, box::kTopRight),
          coded_line(box::kVertical, box::kTransparent, width - 2, box::kVertical),
          coded_line(box::kBottomLeft, box::kHorizontal, width - 2, box::kBottomRight)};
}

// ╠═…═╣ across a window `width` columns wide.
constexpr CodedLine double_divider(int width) {
  return coded_line(box::kTeeLeft, box::kHorizontal, width - 2, box::kTeeRight);
}

}  // namespace corvane::forms

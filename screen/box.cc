/*
 * Composes the lines of a framed box as whole strings and writes them into the screen cells. draw
 * builds the top, middle and bottom lines, and put_centred works out where a line starts. Both
 * pass their lines to put_text, which does the clipping cell by cell.
 */
#include "screen/box.h"

#include <string>

namespace corvane::screen::box {

void put_text(platform::CellGrid& g, int row, int col, std::string_view text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int c = col + static_cast<int>(i);
    // Skips the cell rather than stopping, so text that starts left of the screen still shows the
    // part that reaches it.
    if (!platform::CellGrid::inside(row, c)) continue;
    g.at(row, c) = {static_cast<uint8_t>(text[i]), attr};
  }
}

void draw(platform::CellGrid& g, int row, int col, int rows, int cols, uint8_t attr,
          std::string_view title) {
  // A smaller size would make inner negative, and the cast to size_t below would ask for a huge
  // string.
  if (rows < 2 || cols < 2) return;
  const int inner = cols - 2;
  std::string top(static_cast<size_t>(inner), static_cast<char>(kHorizontal));
  if (!title.empty()) {
    // Room is kept for the two blanks: with cols 20, inner is 18, and "Program Stop" gives a label
    // of 14 at offset (18 - 14) / 2 = 2.
    std::string label = " " + std::string(title.substr(0, inner > 2 ? inner - 2 : 0)) + " ";
    if (static_cast<int>(label.size()) <= inner) {
      top.replace(static_cast<size_t>((inner - static_cast<int>(label.size())) / 2), label.size(),
                  label);
    }
  }
  put_text(g, row, col,
           std::string(1, static_cast<char>(kTopLeft)) + top + static_cast<char>(kTopRight), attr);
  const std::string middle =
      static_cast<char>(kVertical) + std::string(inner, ' ') + static_cast<char>(kVertical);
  for (int r = row + 1; r < row + rows - 1; ++r) put_text(g, r, col, middle, attr);
  put_text(g, row + rows - 1, col,
           static_cast<char>(kBottomLeft) + std::string(inner, static_cast<char>(kHorizontal)) +
               static_cast<char>(kBottomRight),
           attr);
}

void put_centred(platform::CellGrid& g, int row, int col, int cols, std::string_view text,
                 uint8_t attr) {
  const int inner = cols - 2;
  if (static_cast<int>(text.size()) > inner) text = text.substr(0, inner);
  // An odd blank goes to the right: 5 characters in 10 columns start at offset 2.
  const int left = (inner - static_cast<int>(text.size())) / 2;
  put_text(g, row, col + 1 + left, text, attr);
}

}  // namespace corvane::screen::box

// Where windows open: a screen beside the last output, a help window beside its field.
#include "screen/layer_internal.h"

#include <algorithm>

namespace corvane::screen {

// A given row or column replaces the last output, with its width taken as 0. The window goes below
// that row if it fits, else above, else in the middle. With 25 rows, output in row 20 and height
// 10, only 5 rows remain below, so it covers rows 10 to 19.
Placement place_window(int out_row, int out_col, int out_width, int height, int width, int row,
                       int col) {
  int r = out_row, c = out_col, w = out_width;
  if (row > 0) {
    r = row - 1;
    w = 0;
  }
  if (col > 0) {
    c = col;
    w = 0;
  }
  Placement p{};
  if (platform::kRows - r >= height) p.row = r + 1;
  else if (r - 1 < height) p.row = (platform::kRows - height) / 2 + 1;
  else p.row = r - height;
  c = std::clamp(c, 1, platform::kCols);
  if (platform::kCols + 1 - c - w >= width) p.col = c + w;
  else if (c < width) p.col = (platform::kCols - width) / 2 + 1;
  else p.col = c - width + 1;
  return p;
}

// Tries right of the field, then left, then the middle; likewise below, above, middle.
Placement place_help(int row, int col, int field_width, int height, int width) {
  Placement p{};
  if (col + field_width + width - 1 <= platform::kCols) p.col = col + field_width;
  else if (col - width < 1) p.col = 41 - width / 2;
  else p.col = col - width;
  if (row + height <= platform::kRows) p.row = row + 1;
  else if (row - height < 1) p.row = 13 - height / 2;
  else p.row = row - height;
  return p;
}

}  // namespace corvane::screen

// Where items and the copies of a repeat group stand on the screen, and how wide they are.
#include "screen/layer_internal.h"

#include <algorithm>

namespace corvane::screen {

// Works out screen positions, counted from 1, and widths from the item descriptions. copies
// decides whether an item belongs to a repeat group; item_row and item_col shift copy k (from 0)
// by the group's steps, filling downwards first, and selected_copy turns the group's index
// variable into such a k. cell is the bounds check for a position.
int Impl::copies(const OpenScreen& s, int item) {
  const Item& it = s.desc->items[item];
  if (it.owner < 0 || static_cast<size_t>(it.owner) >= s.desc->items.size()) return 1;
  const Item& g = s.desc->items[it.owner];
  if (g.kind != Kind::Repeat) return 1;
  return std::max(1, int(g.down) * int(g.across));
}

int Impl::item_row(const OpenScreen& s, int item, int k) {
  const Item& it = s.desc->items[item];
  int r = s.row + it.row - 1;
  if (copies(s, item) > 1) {
    const Item& g = s.desc->items[it.owner];
    // With 3 down and 2 across, copy 4 is moved by 4 % 3 = 1 row step and 4 / 3 = 1 column step.
    r += g.row_step * (k % std::max<int>(1, g.down));
  }
  return r;
}

int Impl::item_col(const OpenScreen& s, int item, int k) {
  const Item& it = s.desc->items[item];
  int c = s.col + it.col - 1;
  if (copies(s, item) > 1) {
    const Item& g = s.desc->items[it.owner];
    c += g.col_step * (k / std::max<int>(1, g.down));
  }
  return c;
}

platform::Cell* Impl::cell(platform::CellGrid& g, int row, int col) {
  return platform::CellGrid::inside(row, col) ? &g.at(row, col) : nullptr;
}

int Impl::selected_copy(const OpenScreen& s, int item) const {
  int n = copies(s, item);
  if (n <= 1) return 0;
  const Item& g = s.desc->items[s.desc->items[item].owner];
  if (g.row_index.none()) return 0;
  double v = get_num(s, g.row_index);
  if (!(v >= 1 && v <= n)) return 0;
  return static_cast<int>(v) - 1;
}

size_t Impl::width(const OpenScreen& s, int item) const {
  const Item& it = s.desc->items[item];
  switch (it.kind) {
    case Kind::Display: return it.picture.none() ? it.length : it.picture.width;
    case Kind::Entry:
    case Kind::Menu: {
      if (it.picture.none()) return 0;
      if (it.picture.kind == Picture::Kind::String && !it.var.none() && !numeric(s, it.var)) {
        // A string variable shorter than its picture narrows the field, so the field is no wider
        // than what the variable holds.
        return std::min<size_t>(it.picture.width, capacity(s, it.var));
      }
      return it.picture.width;
    }
    case Kind::Pause: return decode_text(it.text).size();
    case Kind::Point:
    case Kind::TextBox: return it.cols;
    default: return 0;
  }
}

}  // namespace corvane::screen

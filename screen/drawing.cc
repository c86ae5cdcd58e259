// Drawing into the cells: text, colour, fields, choices and display fields.
#include "screen/layer_internal.h"

namespace corvane::screen {

// Turns fields, choices and displays into characters and attributes in rt.cells. draw_field,
// draw_choice and draw_display take the place from item_row and item_col and the colour from the
// screen's normal or selected table, then hand the text to write. write and paint go through cell,
// which gives null off the screen, so whatever hangs over an edge is cut off and the rest still
// appears.
void Impl::write(int row, int col, std::string_view text, uint8_t attr, bool transparent) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (transparent && static_cast<uint8_t>(text[i]) == kTransparent) continue;
    if (platform::Cell* c = cell(rt.cells, row, col + static_cast<int>(i))) {
      c->ch = static_cast<uint8_t>(text[i]);
      c->attr = attr;
    }
  }
}

void Impl::paint(int row, int col, int rows, int cols, uint8_t attr) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      if (platform::Cell* p = cell(rt.cells, r, c)) p->attr = attr;
}

// Cells off the screen count as blank, as do cells holding 0. The attribute is not looked at, so a
// coloured but empty area is still blank.
bool Impl::area_blank(int row, int col, int rows, int cols) const {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      if (platform::CellGrid::inside(r, c) && rt.cells.at(r, c).ch != ' ' &&
          rt.cells.at(r, c).ch != 0)
        return false;
  return true;
}

void Impl::draw_field(const OpenScreen& s, int field, int copy, bool selected) {
  const FieldState& f = s.fields[field - 1];
  const Item& it = s.desc->items[f.item];
  uint8_t attr = selected ? s.selected[f.item] : s.normal[f.item];
  int r = item_row(s, f.item, copy), c = item_col(s, f.item, copy);
  const std::string& value = f.value[static_cast<size_t>(copy) < f.value.size() ? copy : 0];
  if (it.kind == Kind::TextBox) {
    for (int line = 0; line < it.rows; ++line) {
      size_t from = static_cast<size_t>(line) * it.cols;
      write(r + line, c,
            fit(from < value.size() ? std::string_view(value).substr(from) : "", it.cols), attr);
    }
    return;
  }
  write(r, c, fit(value, width(s, f.item)), attr);
}

void Impl::draw_choice(const OpenScreen& s, int choice_item, bool selected) {
  const Item& it = s.desc->items[choice_item];
  uint8_t attr = selected ? s.selected[choice_item] : s.normal[choice_item];
  write(item_row(s, choice_item, 0), item_col(s, choice_item, 0), decode_text(it.text), attr, true);
}

void Impl::draw_display(const OpenScreen& s, int display, int copy) {
  const DisplayState& d = s.displays[display];
  write(item_row(s, d.item, copy), item_col(s, d.item, copy), fit(d.value[copy], width(s, d.item)),
        s.normal[d.item]);
}

}  // namespace corvane::screen

// Screen descriptions: constant data, one line per item, read like the screen tables.
//
// A description is a header (colour, size, optional position, help id) and an ordered list
// of items. Rows and columns of items are relative to the window (1,1 = its top-left).
// Items owned by a repeat group name the group by its index in the item list.
// Text of text and choice items is coded: FF c n stands for n copies of c; 00 is a
// transparent cell that keeps what is already on the screen.
//
// Variables of fields are named by Var: a record field (SUB.NAME), a memo (CON.TEXT), a
// program-wide variable, or a local of the procedure bound when the screen is opened.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/picture.h"
#include "storage/declarations.h"

namespace corvane::screen {

enum class Global : uint8_t { ACTION, MESSAGE, PAGE_NO, LINE_NO, CURRENT_SUBJECT };

// A procedure's own variable, bound to a Var::local slot when its screen opens.
using LocalRef = std::variant<int32_t*, double*, std::string*>;

struct Var {
  enum class Kind : uint8_t { None, Field, Memo, Global, Local };
  Kind kind = Kind::None;
  storage::FieldId field{};
  storage::MemoId memo{};
  Global global{};
  uint8_t local = 0;

  constexpr Var() = default;
  constexpr Var(storage::FieldId f) : kind(Kind::Field), field(f) {}  // NOLINT: reads as SUB.NAME
  constexpr Var(storage::MemoId m) : kind(Kind::Memo), memo(m) {}     // NOLINT
  constexpr Var(Global g) : kind(Kind::Global), global(g) {}          // NOLINT
  static constexpr Var Local(uint8_t slot) {
    Var v;
    v.kind = Kind::Local;
    v.local = slot;
    return v;
  }
  constexpr bool none() const { return kind == Kind::None; }
};

enum class Kind : uint8_t {
  ColourArea,
  Text,
  Display,
  Repeat,
  Entry,
  Menu,
  Choice,
  Pause,
  Point,
  TextBox
};

// Item option bits (low byte of the options word).
namespace opt {
inline constexpr uint16_t kCellColour = 0x01;  // colour from the screen cell under the item
inline constexpr uint16_t kBlink = 0x02;
inline constexpr uint16_t kReverse = 0x04;
inline constexpr uint16_t kBright = 0x08;
inline constexpr uint16_t kOwnText = 0x20;
inline constexpr uint16_t kSelReverse = 0x40;  // selected colour is the reverse of the normal
inline constexpr uint16_t kRunLength = 0x80;
inline constexpr uint16_t kStandard = kCellColour | kSelReverse;  // every item but colour areas
}  // namespace opt

// The reverse of an attribute: the low three bits of the foreground change places with the
// background; intensity (0x08) and blink (0x80) stay.
constexpr uint8_t reverse(uint8_t a) {
  return static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
}

// Field options (high byte of a field's options word), given here without the shift.
namespace fopt {
inline constexpr uint8_t kRequired = 0x01;  // menu fields: wrap around
inline constexpr uint8_t kUpper = 0x02;
inline constexpr uint8_t kLeftJustify = 0x04;
inline constexpr uint8_t kNumLock = 0x08;
inline constexpr uint8_t kAutoAdvance = 0x10;  // menu fields: a letter that moves also chooses
inline constexpr uint8_t kOverwrite = 0x20;
inline constexpr uint8_t kInsert = 0x40;
}  // namespace fopt

struct Item {
  Kind kind = Kind::Text;
  uint16_t options = opt::kStandard;  // low byte item options; high byte field options
  uint8_t colour = 0;                 // own colour (colour areas; items without kCellColour)
  uint8_t row = 1, col = 1;
  int16_t owner = -1;  // index of the owning repeat group item, -1 none
  uint8_t tag = 0;     // display fields: the id procedures assign by (0 none)

  std::string_view text{};  // Text, Choice: coded text; Pause: prompt
  Picture picture{};        // Display, Entry, Menu
  uint8_t length = 0;       // plain Display field length
  Var var{};                // Entry, Menu, Point (row index), TextBox
  uint8_t sel_colour = 0;   // selected colour when kSelReverse is not set
  std::string_view help{};  // help id of a field or choice
  int8_t esc_target = 0;    // offset from this field to the field Esc leads to; 0 none
  // String entry fields: the value shown is one the program offers (a subject's name). The
  // first character typed before any other key replaces it instead of going in front of it
  // or over its first letters; a cursor key or an edit first keeps it for editing.
  bool offers = false;

  // Repeat group
  uint8_t down = 1, across = 1, row_step = 1, col_step = 1;
  Var row_index{};
  uint8_t first_field = 0, last_field = 0, owned = 0;
  // Menu: number of choice items that follow; Choice: hot key (0 none)
  uint8_t choices = 0;
  uint8_t hot_key = 0;
  // ColourArea, Point, TextBox: rectangle
  uint8_t rows = 1, cols = 1;

  uint8_t field_options() const { return static_cast<uint8_t>(options >> 8); }
  bool is_field() const {
    return kind == Kind::Entry || kind == Kind::Menu || kind == Kind::Pause ||
           kind == Kind::Point || kind == Kind::TextBox;
  }
  bool is_stop() const { return kind == Kind::Entry && picture.none() && var.none(); }

  // Modifiers, so that descriptions read one item a line.
  constexpr Item in(int16_t repeat_index) const {
    Item i = *this;
    i.owner = repeat_index;
    return i;
  }
  constexpr Item id(uint8_t t) const {
    Item i = *this;
    i.tag = t;
    return i;
  }
  constexpr Item with(uint16_t item_opts) const {
    Item i = *this;
    i.options |= item_opts;
    return i;
  }
  constexpr Item own_colour(uint8_t c) const {
    Item i = *this;
    i.options &= static_cast<uint16_t>(~opt::kCellColour);
    i.colour = c;
    return i;
  }
  constexpr Item helps(std::string_view h) const {
    Item i = *this;
    i.help = h;
    return i;
  }
  constexpr Item esc(int8_t offset) const {
    Item i = *this;
    i.esc_target = offset;
    return i;
  }
  constexpr Item offered() const {
    Item i = *this;
    i.offers = true;
    return i;
  }
  constexpr Item hot(char k) const {
    Item i = *this;
    i.hot_key = static_cast<uint8_t>(k);
    return i;
  }
};

constexpr uint16_t field_opts(uint8_t f) {
  return static_cast<uint16_t>(opt::kStandard | (f << 8));
}

// ---- Builders ----
constexpr Item area(int row, int col, int rows, int cols, uint8_t colour) {
  Item i;
  i.kind = Kind::ColourArea;
  i.options = 0;
  i.colour = colour;
  i.row = uint8_t(row);
  i.col = uint8_t(col);
  i.rows = uint8_t(rows);
  i.cols = uint8_t(cols);
  return i;
}
constexpr Item text(int row, int col, std::string_view coded) {
  Item i;
  i.kind = Kind::Text;
  i.options = opt::kStandard | opt::kOwnText | opt::kRunLength;
  i.row = uint8_t(row);
  i.col = uint8_t(col);
  i.text = coded;
  return i;
}
constexpr Item display(int row, int col, int length) {
  Item i;
  i.kind = Kind::Display;
  i.row = uint8_t(row);
  i.col = uint8_t(col);
  i.length = uint8_t(length);
  return i;
}
constexpr Item display(int row, int col, Picture p) {
  Item i;
  i.kind = Kind::Display;
  i.row = uint8_t(row);
  i.col = uint8_t(col);
  i.picture = p;
  return i;
}
// A repeat group of `down` copies, `row_step` rows apart, owning the next `owned` items.
constexpr Item repeat(int row, int col, int down, int row_step, Var row_index, int first_field,
                      int last_field, int owned) {
  Item i;
  i.kind = Kind::Repeat;
  i.row = uint8_t(row);
  i.col = uint8_t(col);
  i.down = uint8_t(down);
  i.row_step = uint8_t(row_step);
  i.row_index = row_index;
  i.first_field = uint8_t(first_field);
  i.last_field = uint8_t(last_field);
  i.owned = uint8_t(owned);
  return i;
}
constexpr Item stop(int row, int col) {
  Item i;
  i.kind = Kind::Entry;
  i.row = uint8_t(row);
  i.col = uint8_t(col);
  return i;
}
constexpr Item entry(int row, int col, Picture p, Var v, uint8_t fopts = 0) {
  Item i;
  i.kind = Kind::Entry;
  i.options = field_opts(fopts);
  i.row = uint8_t(row);
  i.col = uint8_t(col);
  i.picture = p;
  i.var = v;
  return i;
}
constexpr Item menu(int row, int col, Picture p, Var v, uint8_t fopts, int choices) {
  Item i;
  i.kind = Kind::Menu;
  i.options = field_opts(fopts);
  i.row = uint8_t(row);
  i.col = uint8_t(col);
  i.picture = p;
  i.var = v;
  i.choices = uint8_t(choices);
  return i;
}
constexpr Item choice(int row, int col, std::string_view coded) {
  Item i;
  i.kind = Kind::Choice;
  i.options = opt::kStandard | opt::kOwnText | opt::kRunLength;
  i.row = uint8_t(row);
  i.col = uint8_t(col);
  i.text = coded;
  return i;
}
constexpr Item pause(int row, int col, std::string_view prompt, uint8_t fopts = 0) {
  Item i;
  i.kind = Kind::Pause;
  i.options = field_opts(fopts);
  i.row = uint8_t(row);
  i.col = uint8_t(col);
  i.text = prompt;
  return i;
}
constexpr Item point(int row, int col, int rows, int cols, Var row_index) {
  Item i;
  i.kind = Kind::Point;
  i.row = uint8_t(row);
  i.col = uint8_t(col);
  i.rows = uint8_t(rows);
  i.cols = uint8_t(cols);
  i.var = row_index;
  i.esc_target = -1;
  return i;
}
constexpr Item textbox(int row, int col, int rows, int cols, Var v, uint8_t fopts = 0) {
  Item i;
  i.kind = Kind::TextBox;
  i.options = field_opts(fopts);
  i.row = uint8_t(row);
  i.col = uint8_t(col);
  i.rows = uint8_t(rows);
  i.cols = uint8_t(cols);
  i.var = v;
  return i;
}

// String literals keep their full length, so that transparent cells (00) inside them are
// not taken for the end of the text: text(2, 1, "\xBA\xFF\x00\x4E\xBA") is five bytes.
template <size_t N>
constexpr Item text(int row, int col, const char (&coded)[N]) {
  return text(row, col, std::string_view(coded, N - 1));
}
template <size_t N>
constexpr Item choice(int row, int col, const char (&coded)[N]) {
  return choice(row, col, std::string_view(coded, N - 1));
}

struct ScreenDesc {
  uint16_t options = opt::kStandard;
  uint8_t colour = 0x0F;
  uint8_t height = 25, width = 80;
  uint8_t row = 0, col = 0;  // 0 = placed by the placement rule
  std::string_view help{};
  std::span<const Item> items{};
};

}  // namespace corvane::screen

// Private to screen/ (as every *_internal.h is to its folder): the working parts of the
// screen layer, shared by its implementation files. Coded text (coded_text.cc), window
// placement (placement.cc), variables and screen values (variables.cc), geometry of items and
// their copies (geometry.cc), drawing (drawing.cc), and one visit of a field by its editor
// (visit.cc and the *_entry.cc editors).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/cells.h"
#include "screen/host.h"
#include "screen/open_screen_internal.h"
#include "screen/screen.h"
#include "base/picture.h"
#include "screen/state_internal.h"

namespace corvane::screen {

inline constexpr uint8_t kSolidBlock = 219;
inline constexpr uint8_t kTransparent = 0x00;
inline constexpr uint8_t kRunMark = 0xFF;

// Coded text decoded: FF c n becomes n copies of c; 00 (transparent) stays 00. A run mark
// without its two bytes stands for itself.
std::string decode_text(std::string_view coded);
// Decoded text without transparent cells and trailing blanks: the text a choice gives.
std::string choice_text(std::string_view coded);
// The choice (0-based) of menu field `fs` whose text is `value` without its trailing
// blanks, the first when several are; -1 when none is.
int choice_of_value(const OpenScreen& s, const FieldState& fs, std::string_view value);
// A letter in the other case (what Ctrl-Backslash makes of the character at the cursor);
// any other character as it is.
char other_case(char c);

struct Placement {
  int row, col;
};
// Where a window of height x width opens, given the last output position (row, col, width)
// and the description's explicit row and column (0 = none).
Placement place_window(int out_row, int out_col, int out_width, int height, int width, int row,
                       int col);
// Where a help window of height x width opens beside the field at (row, col) of `field_width`.
Placement place_help(int row, int col, int field_width, int height, int width);

// The working parts of the screen layer, over its host.
struct Impl {
  explicit Impl(ScreenLayer& l);

  Host& rt;  // the host: in the program, the program state object
  ScreenLayer& layer;
  ScreenLayer::State& st;

  // The top of the stack. REQUIRES: a screen is open.
  OpenScreen& top() { return *layer.stack_.back(); }
  bool any_open() const { return !layer.stack_.empty(); }

  // ---- Variables ----
  // Local variables are the screen's own; the host has the others.
  bool numeric(const OpenScreen& s, const Var& v) const;
  // Characters a string variable holds (0 for numbers and none).
  size_t capacity(const OpenScreen& s, const Var& v) const;
  std::string get_str(const OpenScreen& s, const Var& v) const;
  double get_num(const OpenScreen& s, const Var& v) const;
  void put(const OpenScreen& s, const Var& v, std::string_view text);
  void put(const OpenScreen& s, const Var& v, double number);
  dates::Ymd today() const { return rt.today(); }
  // A number as plain decimal text.
  static std::string get_str_of_number(double number) { return plain_number(number); }

  // ---- Geometry ----
  static int copies(const OpenScreen& s, int item);
  // Screen position of copy k of an item.
  static platform::Cell* cell(platform::CellGrid& g, int row, int col);
  static int item_row(const OpenScreen& s, int item, int k);
  static int item_col(const OpenScreen& s, int item, int k);
  // The copy (0-based) the owning repeat group's row index selects; 0 when none.
  int selected_copy(const OpenScreen& s, int item) const;
  // Width a field or display field occupies on the screen.
  size_t width(const OpenScreen& s, int item) const;

  // ---- Screen values ----
  // The variable's value as the field's screen value (text of its picture or plain text).
  std::string screen_value(const OpenScreen& s, int item) const;
  // Sets copy k of the field's screen value from its variable (and, for a digit picture,
  // the number it stands for).
  void take_variable(OpenScreen& s, FieldState& fs, int k) const;
  // Stores a screen value into the field's variable, converted to its type. A digit value
  // that still shows `held` stores that number exactly; one that forms no date or time
  // leaves the variable as it is.
  void store(const OpenScreen& s, int item, const std::string& value,
             std::optional<double> held = std::nullopt);

  // ---- Drawing ----
  void write(int row, int col, std::string_view text, uint8_t attr, bool transparent = false);
  void paint(int row, int col, int rows, int cols, uint8_t attr);
  void draw_field(const OpenScreen& s, int field, int copy, bool selected);
  void draw_choice(const OpenScreen& s, int choice_item, bool selected);
  void draw_display(const OpenScreen& s, int display, int copy);
  bool area_blank(int row, int col, int rows, int cols) const;

  // ---- Entry ----
  // Presents the screen and waits for a key, which becomes KEYCODE().
  uint16_t read_key() { return layer.read_key(); }
  // The key read last came from pasted text.
  bool pasted() const { return layer.key_pasted(); }
  // A key taken from elsewhere than the terminal becomes KEYCODE() as one read would.
  void set_keycode(uint16_t k) {
    layer.keycode_ = k;
    layer.pasted_ = false;
  }
  void beep() { rt.beep(); }
  bool alerted(uint16_t k) const;
  std::string help_topic(const OpenScreen& s, int field) const;
  void show_help(const OpenScreen& s, int field, int row, int col, int width);
  void set_cursor(int row, int col, bool insert);
  void hide_cursor();
};

enum class Outcome { Forward, Backward };

// One visit of one field by its editor.
struct Visit {
  Impl& im;
  OpenScreen& s;
  int field;  // 1-based
  int item;   // index into the description
  const Item& it;
  int copy;                         // 0-based copy of the owning repeat group
  int row, col;                     // screen position of this copy
  bool alert = false;               // an alert key ended the field
  std::optional<uint16_t> pending;  // a key already read, to be the next key
  bool pending_pasted = false;      // that key came from pasted text
  // The key key() gave last came from pasted text: a character, or Enter or Tab for a line
  // break or a tab of the text. Editors take it as text and never let it act: a pasted
  // Enter completes nothing, pasted characters do not auto-advance, and what a field cannot
  // take is refused with the bell (the terminal rings once for a whole paste).
  bool pasted = false;

  // Reads the next key as every field does: Enter in complete mode; help on F1 or Shift-F1
  // with a topic; Enter (and `alert`) for a key of the alert list (never a pasted key).
  uint16_t key();
  void beep();
  uint8_t fopts() const { return it.field_options(); }
  // The insert/overwrite mode this visit starts with.
  bool starting_insert() const;
  // Ins pressed: toggles the visit's mode, and the program-wide one for fields without their own.
  void toggle_insert(bool& insert);
  // Required field left blank: solid blocks over `rows` x `width` until a key, which
  // becomes `pending`.
  void refuse_blank(int width, int rows = 1);
};

Outcome edit_string(Visit& v);
Outcome edit_digits(Visit& v);
Outcome edit_menu(Visit& v);
Outcome edit_pause(Visit& v);
Outcome edit_point(Visit& v);
Outcome edit_textbox(Visit& v);

}  // namespace corvane::screen

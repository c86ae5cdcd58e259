// Geometry, variables, screen values and drawing of the screen layer.
#include "screen/impl.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "runtime/runtime.h"
#include "base/text.h"
#include "screen/picture.h"

namespace corvane::screen {
namespace {

// Moves values between variables, their text on the screen and the cells. get_str and get_num read
// a variable and the two put overloads write one, converting between text and number when the
// caller's form differs from the variable's. screen_value and store apply an item's picture on top
// of them, one in each direction. The drawing methods place text by item_row, item_col and width,
// and write clips it to the screen.
constexpr size_t kRunBytes = 3;  // FF c n

// A screen value read as a number: the decimal text, 0 when there is none.
double number_of(const std::string& text) {
  char* end = nullptr;
  // strtod skips leading blanks and stops at the first character that does not fit, so "12 AB"
  // gives 12 and text without a number gives 0. Infinity, also from overflow, and NaN become 0
  // below.
  double v = std::strtod(text.c_str(), &end);
  return std::isfinite(v) ? v : 0.0;
}

}  // namespace

// Expands runs and copies the other bytes: A, FF, -, 03, B becomes A---B.
std::string decode_text(std::string_view coded) {
  std::string out;
  for (size_t i = 0; i < coded.size(); ++i) {
    auto b = static_cast<uint8_t>(coded[i]);
    // The mark counts only if a character and a count follow; a cut-off run at the end is copied
    // as it stands, so nothing is read past the end.
    if (b == kRunMark && i + kRunBytes <= coded.size()) {
      out.append(static_cast<uint8_t>(coded[i + 2]), coded[i + 1]);
      i += kRunBytes - 1;
    } else {
      out += coded[i];
    }
  }
  return out;
}

std::string choice_text(std::string_view coded) {
  std::string t = decode_text(coded);
  // The transparent characters go before the trimming, so blanks in front of them at the end are
  // removed too. Leading blanks stay.
  std::erase(t, static_cast<char>(kTransparent));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The result is a position in fs.choices, not an item number; -1 means no match, and of two equal
// texts the first wins. Both sides lose their trailing blanks, so a value padded to its variable's
// length still finds its choice.
int choice_of_value(const OpenScreen& s, const FieldState& fs, std::string_view value) {
  const size_t end = value.find_last_not_of(' ');
  value = end == std::string_view::npos ? std::string_view() : value.substr(0, end + 1);
  for (size_t c = 0; c < fs.choices.size(); ++c)
    if (choice_text(s.desc->items[fs.choices[c]].text) == value) return int(c);
  return -1;
}

char other_case(char c) {
  // The character functions need an unsigned value; passing a negative char, as the upper half of
  // the code page can be, is undefined.
  auto u = static_cast<unsigned char>(c);
  if (std::islower(u)) return static_cast<char>(std::toupper(u));
  if (std::isupper(u)) return static_cast<char>(std::tolower(u));
  return c;
}

Placement place_window(int out_row, int out_col, int out_width, int height, int width, int row, int col) {
  int r = out_row, c = out_col, w = out_width;
  // A requested row becomes the line above it, so that r + 1 below gives the row itself when the
  // window fits. Either request drops the outer width, so no columns are skipped.
  if (row > 0) { r = row - 1; w = 0; }
  if (col > 0) { c = col; w = 0; }
  Placement p{};
  // Below if it fits, else above, else centred. With r = 20 and height 10 only 5 rows are left, so
  // the window takes rows 10 to 19.
  if (platform::kRows - r >= height) p.row = r + 1;
  else if (r - 1 < height) p.row = (platform::kRows - height) / 2 + 1;
  else p.row = r - height;
  c = std::clamp(c, 1, platform::kCols);
  // With c = 70, w = 5 and width 20 only 6 columns are left, so the window takes columns 51 to 70,
  // ending on c itself.
  if (platform::kCols + 1 - c - w >= width) p.col = c + w;
  else if (c < width) p.col = (platform::kCols - width) / 2 + 1;
  else p.col = c - width + 1;
  return p;
}

Placement place_help(int row, int col, int field_width, int height, int width) {
  Placement p{};
  // Right of the field, else left of it, else in the middle. A field at column 60, 10 wide, with
  // help 30 wide would reach column 99, so the help takes columns 30 to 59. Rows work alike: row
  // 23 with height 5 gives rows 18 to 22.
  if (col + field_width + width - 1 <= platform::kCols) p.col = col + field_width;
  else if (col - width < 1) p.col = 41 - width / 2;
  else p.col = col - width;
  if (row + height <= platform::kRows) p.row = row + 1;
  else if (row - height < 1) p.row = 13 - height / 2;
  else p.row = row - height;
  return p;
}

Impl::Impl(ScreenLayer& l) : rt(l.rt_), layer(l), st(*l.state_) {}

// ---- Variables ----

bool Impl::numeric(const OpenScreen& s, const Var& v) const {
  switch (v.kind) {
    case Var::Kind::Field: return storage::decl_of(v.field).type != storage::FieldType::String;
    case Var::Kind::Global: return v.global == Global::ACTION || v.global == Global::PAGE_NO || v.global == Global::LINE_NO;
    case Var::Kind::Local:
      return v.local < s.locals.size() && !std::holds_alternative<std::string*>(s.locals[v.local]);
    default: return false;
  }
}

size_t Impl::capacity(const OpenScreen& s, const Var& v) const {
  switch (v.kind) {
    case Var::Kind::Field:
      return numeric(s, v) ? 0 : storage::decl_of(v.field).width;
    case Var::Kind::Memo: return rt.db.memo(v.memo).length();
    case Var::Kind::Global:
      if (v.global == Global::MESSAGE) return rt.MESSAGE.size();
      if (v.global == Global::CURRENT_SUBJECT) return rt.CURRENT_SUBJECT.size();
      return 0;
    case Var::Kind::Local:
      if (v.local < s.locals.size()) {
        if (auto* p = std::get_if<std::string*>(&s.locals[v.local]); p && *p) return (*p)->size();
      }
      return 0;
    default: return 0;
  }
}

std::string Impl::get_str(const OpenScreen& s, const Var& v) const {
  switch (v.kind) {
    case Var::Kind::Field:
      if (numeric(s, v)) return get_str_of_number(rt.db.num(v.field));
      return rt.db.str(v.field);
    case Var::Kind::Memo: return rt.db.memo(v.memo).text();
    case Var::Kind::Global:
      if (v.global == Global::MESSAGE) return rt.MESSAGE;
      if (v.global == Global::CURRENT_SUBJECT) return rt.CURRENT_SUBJECT;
      break;
    case Var::Kind::Local:
      if (v.local < s.locals.size()) {
        if (auto* p = std::get_if<std::string*>(&s.locals[v.local]); p && *p) return **p;
      }
      break;
    default: return {};
  }
  // Number globals and locals that are no usable string end here; a local index out of range reads
  // as the number 0.
  return get_str_of_number(get_num(s, v));
}

double Impl::get_num(const OpenScreen& s, const Var& v) const {
  switch (v.kind) {
    case Var::Kind::Field:
      return numeric(s, v) ? rt.db.num(v.field) : number_of(rt.db.str(v.field));
    case Var::Kind::Global:
      switch (v.global) {
        case Global::ACTION: return rt.ACTION;
        case Global::PAGE_NO: return rt.PAGE_NO;
        case Global::LINE_NO: return rt.LINE_NO;
        case Global::MESSAGE: return number_of(rt.MESSAGE);
        case Global::CURRENT_SUBJECT: return number_of(rt.CURRENT_SUBJECT);
      }
      return 0;
    case Var::Kind::Local:
      if (v.local >= s.locals.size()) return 0;
      if (auto* p = std::get_if<int32_t*>(&s.locals[v.local]); p && *p) return **p;
      if (auto* p = std::get_if<double*>(&s.locals[v.local]); p && *p) return **p;
      if (auto* p = std::get_if<std::string*>(&s.locals[v.local]); p && *p) return number_of(**p);
      return 0;
    case Var::Kind::Memo: return number_of(rt.db.memo(v.memo).text());
    default: return 0;
  }
}

namespace {
// A number held in a short (ACTION, PAGE_NO, LINE_NO), saturated rather than wrapped.
int16_t to_short(double v) {
  if (!std::isfinite(v)) return 0;
  // The clamp comes before the cast because converting a double outside the target's range is
  // undefined. 40000.7 gives 32767 and -2.9 gives -2.
  return static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
}
int32_t to_long(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}
}  // namespace

void Impl::put(const OpenScreen& s, const Var& v, std::string_view text) {
  switch (v.kind) {
    case Var::Kind::Field:
      if (numeric(s, v)) rt.db.set(v.field, number_of(std::string(text)));
      else rt.db.set(v.field, text);
      return;
    case Var::Kind::Memo: rt.db.memo(v.memo).set_text(text); return;
    case Var::Kind::Global:
      // Fitting to the present size keeps the string's length, which capacity reports as the room
      // it has.
      if (v.global == Global::MESSAGE) { rt.MESSAGE = fit(text, rt.MESSAGE.size()); return; }
      if (v.global == Global::CURRENT_SUBJECT) { rt.CURRENT_SUBJECT = fit(text, rt.CURRENT_SUBJECT.size()); return; }
      put(s, v, number_of(std::string(text)));
      return;
    case Var::Kind::Local:
      if (v.local >= s.locals.size()) return;
      if (auto* p = std::get_if<std::string*>(&s.locals[v.local]); p && *p) {
        **p = fit(text, (*p)->size());
        return;
      }
      put(s, v, number_of(std::string(text)));
      return;
    default: return;
  }
}

void Impl::put(const OpenScreen& s, const Var& v, double number) {
  switch (v.kind) {
    case Var::Kind::Field:
      if (numeric(s, v)) rt.db.set(v.field, number);
      else rt.db.set(v.field, get_str_of_number(number));
      return;
    case Var::Kind::Global:
      switch (v.global) {
        case Global::ACTION: rt.ACTION = to_short(number); return;
        case Global::PAGE_NO: rt.PAGE_NO = to_short(number); return;
        case Global::LINE_NO: rt.LINE_NO = to_short(number); return;
        // The string globals take the number as text. The temporary string lives until the call
        // returns, so the view stays valid throughout.
        default: put(s, v, std::string_view(get_str_of_number(number))); return;
      }
    case Var::Kind::Local:
      if (v.local >= s.locals.size()) return;
      if (auto* p = std::get_if<int32_t*>(&s.locals[v.local]); p && *p) { **p = to_long(number); return; }
      if (auto* p = std::get_if<double*>(&s.locals[v.local]); p && *p) { **p = number; return; }
      put(s, v, std::string_view(get_str_of_number(number)));
      return;
    case Var::Kind::Memo: rt.db.memo(v.memo).set_text(get_str_of_number(number)); return;
    default: return;
  }
}

std::string Impl::get_str_of_number(double number) {
  std::string t = format(Picture::S(32), number);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

int Impl::current_year() const { return rt.clock().now().year; }

// ---- Geometry ----

int Impl::copies(const OpenScreen& s, int item) {
  const Item& it = s.desc->items[item];
  if (it.owner < 0 || static_cast<size_t>(it.owner) >= s.desc->items.size()) return 1;
  const Item& g = s.desc->items[it.owner];
  if (g.kind != Kind::Repeat) return 1;
  return std::max(1, int(g.down) * int(g.across));
}

int Impl::item_row(const OpenScreen& s, int item, int k) {
  const Item& it = s.desc->items[item];
  // Both rows count from 1, hence the - 1: item row 2 in a window at row 5 is screen row 6.
  int r = s.row + it.row - 1;
  // More than one copy also proves that owner is a valid index, so the lookup needs no check of
  // its own.
  if (copies(s, item) > 1) {
    const Item& g = s.desc->items[it.owner];
    r += g.row_step * (k % std::max<int>(1, g.down));
  }
  return r;
}

int Impl::item_col(const OpenScreen& s, int item, int k) {
  const Item& it = s.desc->items[item];
  int c = s.col + it.col - 1;
  if (copies(s, item) > 1) {
    const Item& g = s.desc->items[it.owner];
    // Copies run down a column before the next one starts: with 4 down, copy 5 stands one column
    // step right and one row step down.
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
  // Written so that NaN fails too. The variable counts from 1: 3 means copy 2, 2.7 is cut to 2 and
  // means copy 1, and a value out of range falls back to copy 0.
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
        return std::min<size_t>(it.picture.width, capacity(s, it.var));
      }
      return it.picture.width;
    }
    // The coded length would be too short: a run of 40 blanks takes three bytes but 40 columns.
    case Kind::Pause: return decode_text(it.text).size();
    case Kind::Point:
    case Kind::TextBox: return it.cols;
    default: return 0;
  }
}

// ---- Screen values ----

std::string Impl::screen_value(const OpenScreen& s, int item) const {
  const Item& it = s.desc->items[item];
  if (it.var.none()) return {};
  // A digit picture wins over the variable's type, so even a string variable is read as a number
  // here.
  if (is_digit_picture(it.picture)) return format(it.picture, get_num(s, it.var));
  if (it.kind == Kind::Entry && numeric(s, it.var)) {
    std::string t = get_str(s, it.var);
    return fit(t, it.picture.width);
  }
  return get_str(s, it.var);
}

void Impl::store(const OpenScreen& s, int item, const std::string& value) {
  const Item& it = s.desc->items[item];
  if (it.var.none()) return;
  if (is_digit_picture(it.picture)) {
    // Text that parse rejects leaves the variable as it was, whereas number_of below turns text
    // without a number into 0.
    if (auto v = parse(it.picture, value, current_year())) put(s, it.var, *v);
    return;
  }
  if (numeric(s, it.var)) put(s, it.var, number_of(value));
  else put(s, it.var, std::string_view(value));
}

// ---- Drawing ----

void Impl::write(int row, int col, std::string_view text, uint8_t attr, bool transparent) {
  for (size_t i = 0; i < text.size(); ++i) {
    // A skipped character still uses up its column, and the cell keeps both its character and its
    // colour.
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

bool Impl::area_blank(int row, int col, int rows, int cols) const {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      if (platform::CellGrid::inside(r, c) && rt.cells.at(r, c).ch != ' ' && rt.cells.at(r, c).ch != 0) return false;
  return true;
}

void Impl::draw_field(const OpenScreen& s, int field, int copy, bool selected) {
  // Fields count from 1 and copies from 0; field must lie between 1 and s.fields.size().
  const FieldState& f = s.fields[field - 1];
  const Item& it = s.desc->items[f.item];
  uint8_t attr = selected ? s.selected[f.item] : s.normal[f.item];
  int r = item_row(s, f.item, copy), c = item_col(s, f.item, copy);
  // A copy without a value of its own shows the first one, so f.value must not be empty.
  const std::string& value = f.value[static_cast<size_t>(copy) < f.value.size() ? copy : 0];
  if (it.kind == Kind::TextBox) {
    for (int line = 0; line < it.rows; ++line) {
      size_t from = static_cast<size_t>(line) * it.cols;
      // The value is cut every it.cols characters, without regard to words. The test on from keeps
      // substr from throwing when a line starts past the end.
      write(r + line, c, fit(from < value.size() ? std::string_view(value).substr(from) : "", it.cols), attr);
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
  // There is no fallback to the first value as in draw_field, so copy must be an index into
  // d.value.
  write(item_row(s, d.item, copy), item_col(s, d.item, copy), fit(d.value[copy], width(s, d.item)),
        s.normal[d.item]);
}

// ---- Entry ----

bool Impl::alerted(uint16_t k) const {
  // Both ends belong to the range; an entry for a single key has first equal to last.
  for (const AlertEntry& a : st.alerts)
    if (k >= a.first && k <= a.last) return true;
  return false;
}

std::string Impl::help_topic(const OpenScreen& s, int field) const {
  // The most specific topic that is not blank wins: the current choice's, the field's, the
  // screen's, then the runtime's. A field number outside the list, such as 0, starts at the
  // screen's.
  if (field >= 1 && static_cast<size_t>(field) <= s.fields.size()) {
    const FieldState& f = s.fields[field - 1];
    const Item& it = s.desc->items[f.item];
    if (it.kind == Kind::Menu && !f.choices.empty()) {
      std::string_view h = s.desc->items[f.choices[f.current_choice]].help;
      if (!all_blank(h)) return std::string(h);
    }
    if (!all_blank(it.help)) return std::string(it.help);
  }
  if (!all_blank(s.desc->help)) return std::string(s.desc->help);
  if (!all_blank(rt.help_topic())) return rt.help_topic();
  return {};
}

void Impl::set_cursor(int row, int col, bool insert) {
  rt.terminal().set_cursor(row, col, insert ? platform::CursorShape::Insert : platform::CursorShape::Overwrite);
}

void Impl::hide_cursor() { rt.SETCURSOR(); }

}  // namespace corvane::screen

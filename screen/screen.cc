// The screen stack: opening (placement, saved cells, colour areas, colours, items),
// closing, the operations between variables and fields, SCROLL, and the ACCEPT cycle.
#include "screen/screen.h"

#include <algorithm>
#include <new>

#include "screen/host.h"
#include "screen/layer_internal.h"
#include "base/keys.h"
#include "base/picture.h"
#include "base/errors.h"

namespace corvane::screen {
namespace {

// Each operation works on the top of the stack through an Impl made for that call, which borrows
// the layer's state and its host. Opening saves the cells under the window, fixes colours and
// fields, draws the items and only then pushes the screen; the Guard it returns closes it again.
// Screen values sit between variables and cells: DISPLAY loads and draws them, the editors run by
// ACCEPT work on them, and UPDATE stores them. ACCEPT returns after each field completed forward,
// so the caller steers between calls with the SELECT family. SCROLL and ACCEPT note the last
// output position, beside which the next window opens.
constexpr int kMaxScroll = 25;

// Resolved normal colour of an item: the cell's or its own, with blink, bright and reverse.
uint8_t resolve(const Item& it, uint8_t cell_attr, int hue) {
  uint8_t a = (it.options & opt::kCellColour) ? cell_attr : (hue >= 0 ? uint8_t(hue) : it.colour);
  if (it.options & opt::kBlink) a |= 0x80;
  if (it.options & opt::kBright) a |= 0x08;
  if (it.options & opt::kReverse) a = reverse(a);
  return a;
}

// Choice neighbours from positions: for each choice the nearest one up, down, left, right.
void find_neighbours(const Impl& im, const OpenScreen& s, FieldState& f, bool wrap) {
  enum { kUp, kDown, kLeft, kRight };
  const size_t n = f.choices.size();
  f.neighbours.assign(n, {-1, -1, -1, -1});
  struct Box {
    int row, col, width;
  };
  std::vector<Box> box;
  for (int c : f.choices) {
    // At least one wide, so that a choice with empty text can still overlap others.
    box.push_back({im.item_row(s, c, 0), im.item_col(s, c, 0),
                   std::max<int>(1, int(decode_text(s.desc->items[c].text).size()))});
  }
  constexpr int kLap = 1000;  // a wrapped search sees the other end this much further on
  for (size_t i = 0; i < n; ++i) {
    for (int dir = kUp; dir <= kRight; ++dir) {
      // Best by (primary distance, secondary distance); the first pass wants overlap (up,
      // down) or the same row (left, right), the second takes any choice in the direction.
      for (int pass = 0; pass < 2 && f.neighbours[i][dir] < 0; ++pass) {
        // The second pass runs only where the first found nothing, so an overlapping or same-row
        // choice wins even over a nearer one that is out of line.
        long best = -1, best_key = 0;
        for (size_t j = 0; j < n; ++j) {
          if (j == i) continue;
          const Box& a = box[i];
          const Box& b = box[j];
          int primary = 0, secondary = 0;
          bool related = false;
          if (dir == kUp || dir == kDown) {
            int d = dir == kUp ? a.row - b.row : b.row - a.row;
            if (d <= 0 && wrap) d += kLap;
            primary = d;
            secondary = std::abs(a.col - b.col);
            // The spans exclude their end: a choice at column 10 of width 5 covers 10 to 14 and
            // does not overlap one starting at 15.
            related = pass == 1 || (b.col < a.col + a.width && a.col < b.col + b.width);
          } else {
            int d = dir == kLeft ? a.col - b.col : b.col - a.col;
            if (d <= 0 && wrap) d += kLap;
            primary = d;
            secondary = std::abs(a.row - b.row);
            related = pass == 1 || a.row == b.row;
          }
          if (!related || primary <= 0) continue;
          // The factor keeps the primary distance decisive: a sideways distance on an 80-column
          // screen never reaches 4096, so it only breaks ties.
          long key = long(primary) * 4096 + secondary;
          if (best < 0 || key < best_key) {
            best = long(j);
            best_key = key;
          }
        }
        f.neighbours[i][dir] = int(best);
      }
    }
  }
}

}  // namespace

Impl::Impl(ScreenLayer& l) : rt(l.host_), layer(l), st(*l.state_) {}

ScreenLayer::ScreenLayer(Host& host) : host_(host), state_(std::make_unique<State>()) {}
ScreenLayer::~ScreenLayer() = default;

uint16_t ScreenLayer::read_key() {
  // The order matters: key_pasted() tells about the key next_key() returned last.
  keycode_ = host_.next_key();
  pasted_ = host_.key_pasted();
  return keycode_;
}

// Closes whichever screen is on top, not a particular one, so guards must end in the reverse order
// of opening.
ScreenLayer::Guard::~Guard() {
  if (s_) s_->close_top();
}

ScreenLayer::Guard ScreenLayer::open(const ScreenDesc& desc, std::span<const LocalRef> locals) {
  try {
    Impl im(*this);
    auto owned = std::make_unique<OpenScreen>();
    OpenScreen& s = *owned;
    // The description is kept by pointer and must outlive the screen. The local references are
    // copied, but the variables stay the caller's: a row index changed after opening is seen by
    // later calls.
    s.desc = &desc;
    s.locals.assign(locals.begin(), locals.end());
    const int hue = host_.hue();
    s.colour = hue >= 0 ? uint8_t(hue) : desc.colour;
    s.height = std::clamp<int>(desc.height, 1, platform::kRows);
    s.width = std::clamp<int>(desc.width, 1, platform::kCols);
    Placement p = place_window(state_->out_row, state_->out_col, state_->out_width, s.height,
                               s.width, desc.row, desc.col);
    // Keeps the whole window on the screen, which the cell loops here and in close_top() rely on.
    // A window 21 high can start no lower than row 5 of 25.
    s.row = std::clamp(p.row, 1, platform::kRows - s.height + 1);
    s.col = std::clamp(p.col, 1, platform::kCols - s.width + 1);

    // Save the cells under the window, then fill it with blanks in the window colour.
    s.saved.reserve(size_t(s.height) * s.width);
    // Must come before the fill, and close_top() must walk the cells in this same order.
    for (int r = s.row; r < s.row + s.height; ++r)
      for (int c = s.col; c < s.col + s.width; ++c) s.saved.push_back(host_.cells.at(r, c));
    for (int r = s.row; r < s.row + s.height; ++r)
      for (int c = s.col; c < s.col + s.width; ++c) host_.cells.at(r, c) = {' ', s.colour};

    // Colour areas; fields, choices and display fields registered; screen values set.
    const auto& items = desc.items;
    const int n = int(items.size());
    s.field_of_item.assign(n, 0);
    s.display_of_item.assign(n, -1);
    // All areas are painted in this pass, before any colour is resolved, so an item sees an area's
    // colour even when the area is listed after it.
    for (int i = 0; i < n; ++i) {
      const Item& it = items[i];
      if (it.kind == Kind::ColourArea) {
        uint8_t a = hue >= 0 ? uint8_t(hue) : it.colour;
        for (int k = 0; k < im.copies(s, i); ++k)
          im.paint(im.item_row(s, i, k), im.item_col(s, i, k), it.rows, it.cols, a);
      } else if (it.is_field()) {
        FieldState f;
        f.item = i;
        f.value.assign(size_t(im.copies(s, i)), std::string());
        f.held.assign(size_t(im.copies(s, i)), std::nullopt);
        if (it.kind == Kind::Entry || it.kind == Kind::Menu || it.kind == Kind::TextBox) {
          // The variable is read once and every copy starts with that value; DISPLAY later
          // refreshes just the copy the row index selects.
          im.take_variable(s, f, 0);
          std::fill(f.value.begin(), f.value.end(), f.value[0]);
          std::fill(f.held.begin(), f.held.end(), f.held[0]);
        }
        if (it.kind == Kind::Menu) {
          // A menu owns the Choice items directly behind it. Another kind of item ends the list,
          // even when fewer than the declared number were found.
          for (int j = i + 1; j < n && int(f.choices.size()) < it.choices; ++j) {
            if (items[j].kind == Kind::Choice) f.choices.push_back(j);
            else break;
          }
        }
        s.fields.push_back(std::move(f));
        // Taken after the push, so field numbers start at 1 and 0 can mean "not a field". Displays
        // count from 0 and use -1 for that.
        s.field_of_item[i] = int(s.fields.size());
      } else if (it.kind == Kind::Display) {
        s.displays.push_back({i, std::vector<std::string>(size_t(im.copies(s, i)))});
        s.display_of_item[i] = int(s.displays.size()) - 1;
      }
    }

    // Normal and selected colours from the cells as painted.
    s.normal.assign(n, s.colour);
    s.selected.assign(n, reverse(s.colour));
    for (int i = 0; i < n; ++i) {
      const Item& it = items[i];
      if (it.kind == Kind::ColourArea || it.kind == Kind::Repeat) continue;
      // Read before anything is drawn, since drawing changes attributes. The cell under the first
      // copy decides the colour for all copies; where there is no such cell, the window colour
      // stands in.
      const platform::Cell* c = im.cell(host_.cells, im.item_row(s, i, 0), im.item_col(s, i, 0));
      s.normal[i] = resolve(it, c ? c->attr : s.colour, hue);
      s.selected[i] = (it.options & opt::kSelReverse) ? reverse(s.normal[i]) : it.sel_colour;
    }
    for (FieldState& f : s.fields) {
      const Item& it = items[f.item];
      // For a menu, the required option is what makes the moves between choices wrap around.
      if (it.kind == Kind::Menu) find_neighbours(im, s, f, it.field_options() & fopt::kRequired);
    }

    // Draw every copy of every item.
    for (int i = 0; i < n; ++i) {
      const Item& it = items[i];
      for (int k = 0; k < im.copies(s, i); ++k) {
        int r = im.item_row(s, i, k), c = im.item_col(s, i, k);
        switch (it.kind) {
          case Kind::Text:
          case Kind::Choice: im.write(r, c, decode_text(it.text), s.normal[i], true); break;
          case Kind::Display:
          case Kind::Entry:
          case Kind::Menu: im.write(r, c, std::string(im.width(s, i), ' '), s.normal[i]); break;
          case Kind::TextBox:
            for (int line = 0; line < it.rows; ++line)
              im.write(r + line, c, std::string(it.cols, ' '), s.normal[i]);
            break;
          default: break;
        }
      }
    }
    s.current = 1;
    // Pushed last, so an exception during opening leaves the stack as it was and no Guard is made.
    stack_.push_back(std::move(owned));
    keycode_ = 0;
    state_->carried.reset();
  } catch (const std::bad_alloc&) { throw FatalError{err::kInsufficientMemory, 0, {}, {}}; }
  return Guard(this);
}

ScreenLayer::Guard ScreenLayer::open(const ScreenDesc& desc,
                                     std::initializer_list<LocalRef> locals) {
  return open(desc, std::span<const LocalRef>(locals.begin(), locals.size()));
}

// Puts back only the cells within the window; anything drawn outside it meanwhile stays. The pop
// comes last because `s` refers to the screen being removed.
void ScreenLayer::close_top() {
  state_->carried.reset();
  if (stack_.empty()) return;
  const OpenScreen& s = *stack_.back();
  size_t i = 0;
  for (int r = s.row; r < s.row + s.height; ++r)
    for (int c = s.col; c < s.col + s.width; ++c)
      if (i < s.saved.size()) host_.cells.at(r, c) = s.saved[i++];
  stack_.pop_back();
}

size_t ScreenLayer::depth() const { return stack_.size(); }

Kind ScreenLayer::current_field_kind() const {
  if (stack_.empty()) return Kind::Text;
  const OpenScreen& s = *stack_.back();
  // After the last field is completed `current` is one past the end, so it is brought back here.
  // Without fields the result is 0 and the answer is Kind::Text.
  const int f = std::min<int>(s.current, int(s.fields.size()));
  if (f < 1) return Kind::Text;
  return s.desc->items[s.fields[f - 1].item].kind;
}

// ---- Values and fields ----

namespace {
// The range first..last in order, clamped to 1..n.
std::pair<int, int> range(int first, int last, int n) {
  if (first > last) std::swap(first, last);
  return {std::max(first, 1), std::min(last, n)};
}
// A point field can name a variable, its row index for instance, but it has no text to show or
// store, so DISPLAY and UPDATE pass it by.
bool has_value(const Item& it) {
  return !it.var.none() && it.kind != Kind::Point && it.kind != Kind::Pause;
}
}  // namespace

// Sets every display field with this tag, in the copy its row index selects; an index beyond the
// copies writes the first one. Tag 0 marks a display without a tag and matches nothing. Without a
// picture the text is cut or padded: "SMITHSON" in a length of 6 shows "SMITHS".
void ScreenLayer::assign(uint8_t tag, std::string_view value) {
  if (stack_.empty()) return;
  Impl im(*this);
  OpenScreen& s = *stack_.back();
  for (size_t d = 0; d < s.displays.size(); ++d) {
    const Item& it = s.desc->items[s.displays[d].item];
    if (it.tag != tag || tag == 0) continue;
    int k = im.selected_copy(s, s.displays[d].item);
    s.displays[d].value[k] = it.picture.none() ? fit(value, it.length) : format(it.picture, value);
    im.draw_display(s, int(d), k);
  }
}

void ScreenLayer::assign(uint8_t tag, double value) {
  if (stack_.empty()) return;
  Impl im(*this);
  OpenScreen& s = *stack_.back();
  for (size_t d = 0; d < s.displays.size(); ++d) {
    const Item& it = s.desc->items[s.displays[d].item];
    if (it.tag != tag || tag == 0) continue;
    int k = im.selected_copy(s, s.displays[d].item);
    s.displays[d].value[k] = it.picture.none() ? fit(Impl::get_str_of_number(value), it.length)
                                               : format(it.picture, value);
    im.draw_display(s, int(d), k);
  }
}

void ScreenLayer::DISPLAY() { DISPLAY(1, 255); }

void ScreenLayer::DISPLAY(int first, int last) {
  if (stack_.empty()) return;
  Impl im(*this);
  OpenScreen& s = *stack_.back();
  auto [a, b] = range(first, last, int(s.fields.size()));
  for (int f = a; f <= b; ++f) {
    FieldState& fs = s.fields[f - 1];
    const Item& it = s.desc->items[fs.item];
    if (!has_value(it)) continue;
    int k = im.selected_copy(s, fs.item);
    im.take_variable(s, fs, k);
    if (it.kind == Kind::Menu) {
      // A value that matches no choice leaves the current choice where it was.
      const int c = choice_of_value(s, fs, fs.value[k]);
      if (c >= 0) fs.current_choice = c;
    }
    // A menu field with a picture shows its value like any field (the yes/no answers of the
    // subject form, the code of a related case); one without a picture has no width.
    im.draw_field(s, f, k, false);
  }
}

void ScreenLayer::UPDATE() { UPDATE(1, 255); }

void ScreenLayer::UPDATE(int first, int last) {
  if (stack_.empty()) return;
  Impl im(*this);
  OpenScreen& s = *stack_.back();
  auto [a, b] = range(first, last, int(s.fields.size()));
  for (int f = a; f <= b; ++f) {
    FieldState& fs = s.fields[f - 1];
    const Item& it = s.desc->items[fs.item];
    if (!has_value(it)) continue;
    const int k = im.selected_copy(s, fs.item);
    // The held number goes along because the text of a date shows only two digits of the year:
    // 1925 could not be told from "25" alone.
    im.store(s, fs.item, fs.value[k], fs.held[k]);
  }
}

int ScreenLayer::ROW(int field) const {
  if (stack_.empty() || field < 1 || size_t(field) > stack_.back()->fields.size()) return 0;
  // Impl needs a non-const layer; the cast is for that alone, and nothing is changed through it
  // here.
  Impl im(const_cast<ScreenLayer&>(*this));
  const OpenScreen& s = *stack_.back();
  int item = s.fields[field - 1].item;
  return im.item_row(s, item, im.selected_copy(s, item));
}

int ScreenLayer::COL(int field) const {
  if (stack_.empty() || field < 1 || size_t(field) > stack_.back()->fields.size()) return 0;
  Impl im(const_cast<ScreenLayer&>(*this));
  const OpenScreen& s = *stack_.back();
  int item = s.fields[field - 1].item;
  return im.item_col(s, item, im.selected_copy(s, item));
}

// Falls back to 1, not 0 as ROW and COL do, when there is no such field.
int ScreenLayer::ROWS(int field) const {
  if (stack_.empty() || field < 1 || size_t(field) > stack_.back()->fields.size()) return 1;
  const OpenScreen& s = *stack_.back();
  const Item& it = s.desc->items[s.fields[field - 1].item];
  return (it.kind == Kind::Point || it.kind == Kind::TextBox) ? it.rows : 1;
}

void ScreenLayer::SCROLL(int row, int col, int rows, int cols, int n) {
  note_output(row, col, cols);
  // An amount out of range loses its sign too: -30 scrolls up by one line.
  if (n == 0 || n > kMaxScroll || n < -kMaxScroll) n = 1;
  // The area is clipped, not moved: row 0 with 3 rows covers rows 1 and 2.
  const int top = std::max(row, 1), bottom = std::min(row + rows - 1, platform::kRows);
  const int left = std::max(col, 1), right = std::min(col + cols - 1, platform::kCols);
  if (top > bottom || left > right) return;
  const int hue = host_.hue();
  auto copy_line = [&](int to, int from) {
    for (int c = left; c <= right; ++c) host_.cells.at(to, c) = host_.cells.at(from, c);
  };
  auto blank_line = [&](int r) {
    for (int c = left; c <= right; ++c) {
      host_.cells.at(r, c).ch = ' ';
      // Without an override the emptied line keeps the colours it had.
      if (hue >= 0) host_.cells.at(r, c).attr = uint8_t(hue);
    }
  };
  // The lines are walked so that each is read before it is overwritten. In four lines, n = 1
  // copies 2, 3, 4 to 1, 2, 3 and blanks 4; n = -2 starts at the bottom, copying 2 to 4 and 1 to
  // 3, then blanks 2 and 1.
  if (n > 0) {
    for (int r = top; r <= bottom; ++r) {
      if (r + n <= bottom) copy_line(r, r + n);
      else blank_line(r);
    }
  } else {
    const int m = -n;
    for (int r = bottom; r >= top; --r) {
      if (r - m >= top) copy_line(r, r - m);
      else blank_line(r);
    }
  }
}

void ScreenLayer::note_output(int row, int col, int width) {
  state_->out_row = row;
  state_->out_col = col;
  state_->out_width = width;
}

// ---- ACCEPT and its state ----

int ScreenLayer::FIELD() const { return stack_.empty() ? 0 : stack_.back()->last_completed; }
int ScreenLayer::CHOICE() const { return stack_.empty() ? 0 : stack_.back()->choice; }

void ScreenLayer::SELECT(int field) {
  if (stack_.empty()) return;
  OpenScreen& s = *stack_.back();
  field = std::max(field, 1);
  // Going back to the field just completed ends complete mode, which would otherwise answer it
  // with Enter at once. The comparison follows the clamp, so SELECT_PREVIOUS after field 1 asks
  // for 0, gets 1 and ends the mode too. The upper bound is left to ACCEPT.
  if (field == s.last_completed) s.complete_mode = false;
  s.current = field;
}
void ScreenLayer::SELECT_SAME() {
  if (!stack_.empty()) SELECT(stack_.back()->last_completed);
}
void ScreenLayer::SELECT_PREVIOUS() {
  if (!stack_.empty()) SELECT(stack_.back()->last_completed - 1);
}
void ScreenLayer::SELECT_NEXT() {
  if (!stack_.empty()) SELECT(stack_.back()->last_completed + 1);
}
// Starts complete mode: the fields that follow get Enter in place of keys until the last one is
// completed or one is selected again.
void ScreenLayer::SELECT() {
  if (stack_.empty()) return;
  stack_.back()->complete_mode = true;
  keycode_ = 0;
}

void ScreenLayer::ALERT(uint16_t key) { ALERT(key, key); }
void ScreenLayer::ALERT(uint16_t first, uint16_t last) {
  // Once the list is full, further ranges are dropped silently. The list belongs to the layer, so
  // closing a screen does not empty it.
  if (state_->alerts.size() >= kAlertCapacity) return;
  state_->alerts.push_back({std::min(first, last), std::max(first, last)});
}
void ScreenLayer::ALERT() { state_->alerts.clear(); }

void ScreenLayer::ACCEPT() {
  if (stack_.empty()) throw FatalError{err::kNoOpenScreen, 0, {}, {}};
  Impl im(*this);
  OpenScreen& s = *stack_.back();
  const int n = int(s.fields.size());
  if (n == 0) return;
  // When the last field was completed and nothing selected since, `current` is n + 1 and the last
  // field is visited again.
  s.current = std::clamp(s.current, 1, n);
  for (;;) {
    const int f = s.current;
    FieldState& fs = s.fields[f - 1];
    const Item& it = s.desc->items[fs.item];
    // Looked up on every pass, as the row index variable may have changed since the last visit.
    const int k = im.selected_copy(s, fs.item);
    Visit v{im,
            s,
            f,
            fs.item,
            it,
            k,
            im.item_row(s, fs.item, k),
            im.item_col(s, fs.item, k),
            false,
            std::nullopt};
    Outcome o = Outcome::Forward;
    // A stop field runs no editor: it counts as completed forward at once, which hands control to
    // the caller with FIELD() giving its number.
    if (!it.is_stop()) {
      note_output(v.row, v.col, int(im.width(s, fs.item)));
      switch (it.kind) {
        case Kind::Entry: o = is_digit_picture(it.picture) ? edit_digits(v) : edit_string(v); break;
        case Kind::Menu: o = edit_menu(v); break;
        case Kind::Pause: o = edit_pause(v); break;
        case Kind::Point: o = edit_point(v); break;
        case Kind::TextBox: o = edit_textbox(v); break;
        default: break;
      }
      im.hide_cursor();
    }
    if (o == Outcome::Forward) {
      s.last_completed = f;
      fs.entered = true;
      s.current = f + 1;
      if (f == n) s.complete_mode = false;
      return;
    }
    int target = 0;
    // The target is relative to this field: -2 on field 5 leads to field 3, and a result outside
    // 1..n is clamped below.
    if (it.esc_target != 0) {
      target = f + it.esc_target;
    } else {
      // Stop fields are skipped because landing on one would return to the caller as if the user
      // had gone forward.
      for (int g = f - 1; g >= 1 && target == 0; --g) {
        const FieldState& e = s.fields[g - 1];
        if (e.entered && !s.desc->items[e.item].is_stop()) target = g;
      }
      if (target == 0) {
        // With no earlier field to go to, the bell rings only on field 1; from any other the move
        // to field 1 is still a real step back.
        if (f == 1) host_.beep();
        target = 1;
      }
    }
    s.current = std::clamp(target, 1, n);
  }
}

}  // namespace corvane::screen

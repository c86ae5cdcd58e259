// The editors that choose rather than type: menu fields (a bar over the choice items),
// pause fields (one key) and point fields (a bar over the copies of a repeat group).
#include <algorithm>
#include <cctype>

#include "platform/cp437.h"
#include "screen/layer_internal.h"
#include "base/keys.h"

namespace corvane::screen {
namespace {

// The values index the second dimension of FieldState::neighbours, so their order must agree with
// the order in which that table is filled.
enum Direction { kUp, kDown, kLeft, kRight };

}  // namespace

Outcome edit_menu(Visit& v) {
  Impl& im = v.im;
  OpenScreen& s = v.s;
  FieldState& fs = s.fields[v.field - 1];
  const int n = int(fs.choices.size());
  const bool wrap = v.fopts() & fopt::kRequired;
  const bool letter_chooses = v.fopts() & fopt::kAutoAdvance;
  if (n == 0) {
    s.choice = 0;
    return Outcome::Forward;
  }
  auto text_of = [&](int c) { return choice_text(s.desc->items[fs.choices[c]].text); };
  // The bar starts on the choice the variable names, otherwise on the first: a blank answer
  // must not start where the bar was last left, or one Enter would store that choice.
  if (!v.it.var.none())
    fs.current_choice = std::max(choice_of_value(s, fs, im.get_str(s, v.it.var)), 0);
  fs.current_choice = std::clamp(fs.current_choice, 0, n - 1);
  auto blank = [&](int c) {
    const int item = fs.choices[c];
    return im.area_blank(im.item_row(s, item, 0), im.item_col(s, item, 0), 1,
                         std::max<int>(1, int(decode_text(s.desc->items[item].text).size())));
  };
  // The neighbour in a direction, passing over blank choices; -1 when there is none.
  auto neighbour = [&](int from, int dir) {
    int c = fs.neighbours[from][dir];
    for (int guard = 0; c >= 0 && blank(c) && guard < n; ++guard) c = fs.neighbours[c][dir];
    return (c >= 0 && !blank(c)) ? c : -1;
  };
  auto in_order = [&](int from, int step) {  // next choice in order, -1 past the ends
    int c = from;
    for (int guard = 0; guard < n; ++guard) {
      c += step;
      if (c < 0 || c >= n) {
        if (!wrap) return -1;
        c = (c + n) % n;
      }
      if (!blank(c)) return c;
    }
    return -1;
  };
  auto move = [&](int to) {
    im.draw_choice(s, fs.choices[fs.current_choice], false);
    fs.current_choice = to;
  };
  auto choose = [&] {
    im.draw_choice(s, fs.choices[fs.current_choice], false);
    s.choice = fs.current_choice + 1;
    const std::string t = text_of(fs.current_choice);
    fs.value[v.copy] = t;
    if (!v.it.var.none()) im.put(s, v.it.var, std::string_view(t));
    im.draw_field(s, v.field, v.copy, false);  // the field shows the text chosen
    return Outcome::Forward;
  };
  auto none = [&](Outcome o) {
    im.draw_choice(s, fs.choices[fs.current_choice], false);
    s.choice = 0;
    return o;
  };

  for (;;) {
    // The bar is where the user works: a window opened from this menu is placed by it.
    const int bar = fs.choices[fs.current_choice];
    im.draw_choice(s, bar, true);
    im.layer.note_output(im.item_row(s, bar, 0), im.item_col(s, bar, 0),
                         int(decode_text(s.desc->items[bar].text).size()));
    const uint16_t k = v.key();
    if (v.pasted) {  // pasted text chooses nothing
      v.beep();
      continue;
    }
    if (v.alert) {
      // What the bar shows is the field's value on the screen: Ctrl-Enter takes it (UPDATE)
      // and the visit in complete mode that follows starts there and chooses it.
      fs.value[v.copy] = text_of(fs.current_choice);
      return none(Outcome::Forward);
    }
    const int cur = fs.current_choice;
    switch (k) {
      case key::kEnter: return choose();
      case key::kEsc: return none(Outcome::Backward);
      case key::kUp:
      case key::kDown:
      case key::kLeft:
      case key::kRight: {
        const int dir = k == key::kUp     ? kUp
                        : k == key::kDown ? kDown
                        : k == key::kLeft ? kLeft
                                          : kRight;
        const int to = neighbour(cur, dir);
        if (to >= 0) {
          move(to);
        } else if (dir == kUp) {
          return none(Outcome::Backward);
        } else if (dir == kDown) {
          if (wrap) return choose();
          return none(Outcome::Forward);
        } else {
          v.beep();
        }
        break;
      }
      case key::kTab:
      case key::kShiftTab: {
        const int to = in_order(cur, k == key::kTab ? 1 : -1);
        if (to >= 0) move(to);
        else return none(k == key::kTab ? Outcome::Forward : Outcome::Backward);
        break;
      }
      case key::kHome:
      case key::kEnd: {
        int to = k == key::kHome ? 0 : n - 1;
        const int step = k == key::kHome ? 1 : -1;
        for (int guard = 0; guard < n && blank(to); ++guard) to = (to + step + n) % n;
        move(to);
        break;
      }
      default: {
        if (!key::printable(k)) {
          v.beep();
          break;
        }
        const char want = char(platform::cp437_upper(static_cast<uint8_t>(k)));
        int found = -1;
        for (int step = 1; step <= n && found < 0; ++step) {
          const int c = (cur + step) % n;
          const Item& ch = s.desc->items[fs.choices[c]];
          char first;
          if (ch.hot_key != 0) {
            first = char(platform::cp437_upper(static_cast<uint8_t>(ch.hot_key)));
          } else {
            const std::string t = text_of(c);
            const size_t p = t.find_first_not_of(' ');
            first = p == std::string::npos
                        ? 0
                        : char(platform::cp437_upper(static_cast<uint8_t>(t[p])));
          }
          if (first == want && !blank(c)) found = c;
        }
        if (found < 0) {
          v.beep();
          break;
        }
        move(found);
        if (letter_chooses) return choose();
        break;
      }
    }
  }
}

Outcome edit_pause(Visit& v) {
  Impl& im = v.im;
  OpenScreen& s = v.s;
  if (s.complete_mode) return Outcome::Forward;
  const std::string prompt = decode_text(v.it.text);
  std::vector<platform::Cell> under;
  for (size_t i = 0; i < prompt.size(); ++i) {
    const platform::Cell* c = im.cell(im.rt.cells, v.row, v.col + int(i));
    under.push_back(c ? *c : platform::Cell{});
  }
  im.write(v.row, v.col, prompt, s.normal[v.item], true);
  uint16_t k = v.key();
  while (v.pasted) {  // pasted text is no answer to a pause
    v.beep();
    k = v.key();
  }
  for (size_t i = 0; i < under.size(); ++i)
    if (platform::Cell* c = im.cell(im.rt.cells, v.row, v.col + int(i))) *c = under[i];
  if (!v.alert && (k == key::kEsc || k == key::kUp)) return Outcome::Backward;
  return Outcome::Forward;
}

Outcome edit_point(Visit& v) {
  Impl& im = v.im;
  OpenScreen& s = v.s;
  const Item& it = v.it;
  const int n = im.copies(s, v.item);
  auto top = [&](int k) { return im.item_row(s, v.item, k); };
  auto left = [&](int k) { return im.item_col(s, v.item, k); };
  auto blank = [&](int k) { return im.area_blank(top(k), left(k), it.rows, it.cols); };
  int first_filled = -1;
  for (int k = 0; k < n && first_filled < 0; ++k)
    if (!blank(k)) first_filled = k;
  if (first_filled < 0) return Outcome::Forward;  // nothing to point at

  int cur = 0;
  if (!it.var.none()) {
    const double idx = im.get_num(s, it.var);
    if (idx >= 1 && idx <= n) cur = int(idx) - 1;
  }
  if (blank(cur)) cur = first_filled;

  std::vector<uint8_t> attrs;  // colours under the bar
  auto bar_on = [&] {
    attrs.clear();
    for (int r = 0; r < it.rows; ++r)
      for (int c = 0; c < it.cols; ++c) {
        platform::Cell* p = im.cell(im.rt.cells, top(cur) + r, left(cur) + c);
        attrs.push_back(p ? p->attr : 0);
        if (p) p->attr = s.selected[v.item];
      }
    im.st.out_row = top(cur);
    im.st.out_col = left(cur);
    im.st.out_width = it.cols;
  };
  auto bar_off = [&] {
    size_t i = 0;
    for (int r = 0; r < it.rows; ++r)
      for (int c = 0; c < it.cols; ++c, ++i)
        if (platform::Cell* p = im.cell(im.rt.cells, top(cur) + r, left(cur) + c))
          p->attr = attrs[i];
  };
  auto finish = [&] {
    bar_off();
    if (!it.var.none()) im.put(s, it.var, double(cur + 1));
    if (!v.alert) s.choice = cur + 1;
    return Outcome::Forward;
  };
  // Moves one copy in a direction, over blank copies. Returns false when it cannot move.
  auto step = [&](int dir) {
    int k = cur + dir;
    while (k >= 0 && k < n && blank(k)) {
      if (k + dir < 0 || k + dir >= n) break;
      k += dir;
    }
    if (k < 0 || k >= n) return false;
    bar_off();
    cur = k;
    bar_on();
    return true;
  };

  bar_on();
  for (;;) {
    const uint16_t k = v.key();
    if (v.pasted) {  // pasted text moves no bar and completes nothing
      v.beep();
      continue;
    }
    switch (k) {
      case key::kDown:
      case key::kTab:
      case key::kRight:
        if (cur == n - 1 || !step(1) || blank(cur)) return finish();
        break;
      case key::kUp:
        if (cur == 0 || !step(-1) || blank(cur)) return finish();
        break;
      case key::kShiftTab:
      case key::kLeft:
        if (cur == 0 || !step(-1)) {
          bar_off();
          return Outcome::Backward;
        }
        break;
      case key::kHome:
      case key::kEnd: {
        int to = k == key::kHome ? 0 : n - 1;
        while (blank(to)) to += k == key::kHome ? 1 : -1;  // stops at a filled copy
        bar_off();
        cur = to;
        bar_on();
        break;
      }
      case key::kEnter:
      case key::kBackspace:
      case key::kPgUp:
      case key::kPgDn:
      case key::kIns:
      case key::kDel:
      case key::kCtrlPgUp:
      case key::kCtrlPgDn: return finish();
      case key::kEsc: bar_off(); return Outcome::Backward;
      default:
        if (key::printable(k)) return finish();
        v.beep();
        break;
    }
  }
}

}  // namespace corvane::screen

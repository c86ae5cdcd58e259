// String entry: an entry field with a string picture. The value is edited in a buffer as
// long as the variable holds (the picture's width for numbers), shown through a window of
// the field's width that scrolls to keep the cursor in view. The cursor runs 0..length;
// at `length` it stands after the last character.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/cp437.h"
#include "base/text.h"
#include "screen/layer_internal.h"
#include "screen/line_edit_internal.h"
#include "base/keys.h"

namespace corvane::screen {
namespace {

constexpr size_t kTabStop = 8;

bool numeric_char(uint16_t k) {
  return (k >= '0' && k <= '9') || k == '.' || k == '-' || k == 'e' || k == 'E';
}

}  // namespace

Outcome edit_string(Visit& v) {
  Impl& im = v.im;
  OpenScreen& s = v.s;
  const Item& it = v.it;
  const bool num = !it.var.none() && im.numeric(s, it.var);
  const size_t len = (it.var.none() || num) ? it.picture.width : im.capacity(s, it.var);
  const size_t width = std::min(im.width(s, v.item), len);
  const uint8_t opts = v.fopts();
  const bool upper = opts & fopt::kUpper, advance = opts & fopt::kAutoAdvance;
  FieldState& fs = s.fields[v.field - 1];

  const std::string entry = fit(im.screen_value(s, v.item), len);
  std::string buf = entry;
  size_t pos = 0, off = 0;
  bool changed = false;
  // The value is offered: the first character typed replaces it (see Item::offers).
  bool offered = it.offers && !all_blank(entry);
  // Pasted text: a line break or a tab has come since the last character pasted, and a
  // character has been pasted before it; one blank then stands between the two.
  bool paste_gap = false, pasted_any = false;
  bool insert = v.starting_insert();
  const bool saved_mode = im.st.insert_mode;

  auto show = [&] {
    if (pos < off) off = pos;
    if (width > 0 && pos >= off + width) off = pos - width + 1;
    if (off + width > len) off = len - width;
    im.write(v.row, v.col, buf.substr(off, width), s.selected[v.item]);
    im.set_cursor(v.row, v.col + int(pos - off), insert);
  };
  auto leave = [&](const std::string& shown) {
    fs.value[v.copy] = shown;
    im.write(v.row, v.col, fit(shown, width), s.normal[v.item]);
    if (opts & (fopt::kOverwrite | fopt::kInsert)) im.st.insert_mode = saved_mode;
  };
  // Completion; false when a required field refuses its blank value.
  auto complete = [&]() -> bool {
    std::string val = buf;
    if (opts & fopt::kLeftJustify) {
      size_t first = val.find_first_not_of(' ');
      val = first == std::string::npos ? std::string() : val.substr(first);
      val.resize(len, ' ');
    }
    const bool empty = num ? std::strtod(val.c_str(), nullptr) == 0 : all_blank(val);
    if (!v.alert && (opts & fopt::kRequired) && empty) {
      buf = val;
      v.refuse_blank(int(width));
      pos = 0;
      return false;
    }
    im.store(s, v.item, val);
    leave(val);
    return true;
  };
  // A shared line key on the buffer; the cursor may stand after the last character.
  auto on_line = [&](uint16_t k) {
    Line line{buf, pos, insert, true};
    const LineOutcome r = line_key(line, k);
    pos = line.cursor;
    if (r == LineOutcome::Changed) changed = true;
    return r;
  };
  auto type = [&](char c) -> bool {  // true when the field completes
    if (offered) {
      std::fill(buf.begin(), buf.end(), ' ');
      pos = off = 0;
      offered = false;
      changed = true;
    }
    Line line{buf, pos, insert, true};
    if (line_type(line, c) == LineOutcome::Refused) {
      v.beep();
      return false;
    }
    pos = line.cursor;
    changed = true;
    // Pasted text never completes the field: what does not fit is refused.
    return advance && !v.pasted && pos == len && complete();
  };

  for (;;) {
    show();
    const uint16_t k = v.key();
    if (v.pasted) {
      // A one-line field takes the lines of a paste as words: a line break (or a tab) between
      // two of them is one blank, and none goes before the first or after the last.
      if (k == key::kEnter || k == key::kTab) {
        paste_gap = pasted_any;
        continue;
      }
      if (paste_gap && k != ' ' && !num) type(' ');
      paste_gap = false;
      pasted_any = true;
    }
    if (key::printable(k)) {
      char c = static_cast<char>(k);
      if (upper) c = static_cast<char>(platform::cp437_upper(static_cast<uint8_t>(c)));
      if (num && !numeric_char(k)) {
        v.beep();
        continue;
      }
      if (type(c)) return Outcome::Forward;
      continue;
    }
    // A key that moves the cursor or edits keeps an offered value for editing.
    if (k != key::kIns && k != key::kPadPlus && k != key::kPadMinus && k != key::kShiftSpace)
      offered = false;
    switch (k) {
      case key::kPadPlus:
      case key::kPadMinus:
      case key::kShiftSpace: {
        const char c = k == key::kPadPlus ? '+' : k == key::kPadMinus ? '-' : ' ';
        if (num && c == '+') {
          v.beep();
          break;
        }
        if (type(c)) return Outcome::Forward;
        break;
      }
      case key::kEnter:
      case key::kDown:
        if (complete()) return Outcome::Forward;
        break;
      case key::kEsc:
        if (changed) {
          buf = entry;
          pos = 0;
          changed = false;
          break;
        }
        leave(entry);
        return Outcome::Backward;
      case key::kUp: leave(entry); return Outcome::Backward;
      case key::kRight:
        if (on_line(k) == LineOutcome::Refused) {  // at the end
          if (!advance) v.beep();
          else if (complete()) return Outcome::Forward;
          break;
        }
        if (advance && pos == len && complete()) return Outcome::Forward;
        break;
      case key::kHome: pos = pos != off ? off : 0; break;
      case key::kEnd: {
        size_t last = buf.find_last_not_of(' ');
        size_t target = last == std::string::npos ? 0 : last + 1;
        pos = (width > 0 && target > off + width) ? off + width - 1 : target;
        break;
      }
      case key::kTab: {
        if (pos >= len) {
          v.beep();
          break;
        }
        size_t next = (pos / kTabStop + 1) * kTabStop;
        if (next >= len) {
          if (advance) {
            if (complete()) return Outcome::Forward;
            break;
          }
          next = len;
        }
        pos = next;
        break;
      }
      case key::kShiftTab:
        if (pos == 0) v.beep();
        else pos = (pos - 1) / kTabStop * kTabStop;
        break;
      case key::kIns: v.toggle_insert(insert); break;
      case key::kCtrlBackslash:
        if (upper) v.beep();  // an upper-case field has no other case
        else if (on_line(k) == LineOutcome::Refused) v.beep();
        break;
      default:  // Left, Ctrl-Left, Ctrl-Right, Ctrl-Home, Ctrl-End, Backspace, Del, keypad *
        if (const LineOutcome r = on_line(k);
            r == LineOutcome::Refused || r == LineOutcome::NotMine)
          v.beep();
        break;
    }
  }
}

}  // namespace corvane::screen

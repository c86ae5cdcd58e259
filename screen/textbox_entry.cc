// Text box entry. The text (a memo or a long string) is held as lines of the box's width
// laid end to end: line i is characters i*cols .. i*cols+cols-1, the way the memos are
// also printed and shown line by line. The box shows `rows` lines of it, a page at a time.
// Typing past the end of a line carries the word being typed over to the next line.
#include <algorithm>
#include <cctype>
#include <span>

#include "platform/cp437.h"
#include "base/text.h"
#include "screen/layer_internal.h"
#include "screen/line_edit_internal.h"
#include "base/keys.h"

namespace corvane::screen {
namespace {

constexpr size_t kTabStop = 10;

}  // namespace

Outcome edit_textbox(Visit& v) {
  Impl& im = v.im;
  OpenScreen& s = v.s;
  const Item& it = v.it;
  FieldState& fs = s.fields[v.field - 1];
  const uint8_t opts = v.fopts();
  const size_t cols = std::max<size_t>(1, it.cols), rows = std::max<size_t>(1, it.rows);
  const size_t cap = it.var.none() ? rows * cols : im.capacity(s, it.var);
  const std::string entry = fit(im.get_str(s, it.var), cap);
  const bool refused = (opts & fopt::kRequired) && cap > 0 && all_blank(entry);
  if ((s.complete_mode || cap == 0) && !refused) {
    fs.value[v.copy] = entry;
    return Outcome::Forward;
  }
  // A required box reached blank in complete mode is refused as any required field is.
  if (s.complete_mode) v.refuse_blank(int(cols), int(rows));
  const size_t lines = (cap + cols - 1) / cols;
  std::string buf = entry;
  size_t line = 0, col = 0, page_top = 0;
  bool changed = false;
  // A character has gone into the box's very last position: the cursor stays on it, and a
  // further character has no room (it is refused, not written over that one).
  bool full = false;
  // The cursor has just gone on to the start of this line because the line above filled up:
  // a line break of a paste here ends that line, which is done already.
  bool wrapped = false;
  // A line break of the paste being typed had no room: the rest of that paste has none.
  bool paste_over = false;
  bool insert = v.starting_insert();
  const bool saved_mode = im.st.insert_mode;

  auto line_len = [&](size_t l) { return std::min(cols, cap - l * cols); };
  auto at = [&](size_t l, size_t c) -> char& { return buf[l * cols + c]; };
  auto line_text = [&](size_t l) { return std::span<char>(buf).subspan(l * cols, line_len(l)); };
  // A shared line key on the cursor's line; the cursor stays on the line's characters.
  auto on_line = [&](uint16_t k, bool shifting) {
    Line ln{line_text(line), col, shifting, false};
    const LineOutcome r = line_key(ln, k);
    col = ln.cursor;
    if (r == LineOutcome::Changed) changed = true;
    return r;
  };
  auto last_filled_line = [&]() -> long {
    size_t p = buf.find_last_not_of(' ');
    return p == std::string::npos ? -1 : long(p / cols);
  };
  auto draw = [&](uint8_t attr) {
    for (size_t r = 0; r < rows; ++r) {
      const size_t l = page_top + r;
      std::string t = l < lines ? buf.substr(l * cols, line_len(l)) : std::string();
      im.write(v.row + int(r), v.col, fit(t, cols), attr);
    }
  };
  auto show = [&] {
    col = std::min(col, line_len(line) - 1);  // a shorter last line never leaves the text
    if (line < page_top) page_top = line;
    if (line >= page_top + rows) page_top = line - rows + 1;
    draw(s.selected[v.item]);
    im.set_cursor(v.row + int(line - page_top), v.col + int(col), insert);
  };
  auto leave = [&](const std::string& text) {
    buf = text;
    fs.value[v.copy] = text;
    page_top = 0;
    draw(s.normal[v.item]);
    if (opts & (fopt::kOverwrite | fopt::kInsert)) im.st.insert_mode = saved_mode;
  };
  auto complete = [&]() -> bool {
    if (!v.alert && (opts & fopt::kRequired) && all_blank(buf)) {
      v.refuse_blank(int(cols), int(rows));
      line = col = page_top = 0;
      return false;
    }
    if (!it.var.none()) im.put(s, it.var, std::string_view(buf));
    leave(buf);
    return true;
  };
  auto next_line = [&]() -> bool {  // false at the last line
    if (line + 1 >= lines) return false;
    ++line;
    col = std::min(col, line_len(line) - 1);
    return true;
  };
  // Carries the word ending at the end of line l over to the start of line l + 1 (with a
  // blank after it), when the next line has that much room at its end. Returns the length
  // of the word carried, 0 when none was.
  auto wrap_word = [&](size_t l) -> size_t {
    if (l + 1 >= lines) return 0;
    const size_t len = line_len(l), next_len = line_len(l + 1);
    size_t start = len;
    while (start > 0 && at(l, start - 1) != ' ') --start;
    const size_t word = len - start, shift = word + 1;
    if (start == 0 || word == 0 || shift >= next_len) return 0;
    for (size_t i = next_len - shift; i < next_len; ++i)
      if (at(l + 1, i) != ' ') return 0;
    const std::string w = buf.substr(l * cols + start, word);
    for (size_t i = next_len - 1; i >= shift; --i) at(l + 1, i) = at(l + 1, i - shift);
    for (size_t i = 0; i < word; ++i) {
      at(l + 1, i) = w[i];
      at(l, start + i) = ' ';
    }
    at(l + 1, word) = ' ';
    return word;
  };

  for (;;) {
    show();
    const uint16_t k = v.key();
    // An alert key completes the box wherever the cursor stands (Enter would only move on).
    if (v.alert && complete()) return Outcome::Forward;
    const size_t len = line_len(line);
    const bool was_full = full, was_wrapped = wrapped;
    full = wrapped = false;
    if (!v.pasted) paste_over = false;
    if (paste_over) {
      v.beep();
      continue;
    }
    if (v.pasted && k == key::kEnter) {
      // A line break of pasted text: on to the start of the next line (a blank line in the
      // text is a blank line in the box); past the last line it has no room.
      if (was_wrapped) continue;
      if (line + 1 < lines && !was_full) {
        ++line;
        col = 0;
      } else {
        paste_over = true;
        v.beep();
      }
      continue;
    }
    if (key::printable(k) || k == key::kShiftSpace || (v.pasted && k == key::kTab)) {
      char c = key::printable(k) ? char(k) : ' ';
      if (opts & fopt::kUpper) c = char(platform::cp437_upper(static_cast<uint8_t>(c)));
      if (was_full) {
        full = true;
        v.beep();
        continue;
      }
      Line typed{line_text(line), col, insert, false};
      if (line_type(typed, c) == LineOutcome::Refused) {  // insert mode, the line full
        v.beep();
        continue;
      }
      changed = true;
      if (col + 1 < len) {
        ++col;
      } else if (line + 1 < lines) {
        const size_t carried = c != ' ' ? wrap_word(line) : 0;
        ++line;
        col = carried;
        wrapped = carried == 0;
      } else if ((opts & fopt::kAutoAdvance) && !v.pasted) {
        if (complete()) return Outcome::Forward;
      } else {
        full = true;
      }
      continue;
    }
    switch (k) {
      case key::kEnter:
      case key::kDown: {
        const bool at_end = col == 0 && long(line) > last_filled_line();
        if (at_end || line + 1 >= lines) {
          if (complete()) return Outcome::Forward;
          break;
        }
        next_line();
        if (k == key::kEnter) col = 0;
        break;
      }
      case key::kUp:
        if (line == 0) {  // back to the field before, keeping what was typed (Esc restores)
          if (!it.var.none()) im.put(s, it.var, std::string_view(buf));
          leave(buf);
          return Outcome::Backward;
        }
        --line;
        break;
      case key::kEsc:
        if (changed) {
          buf = entry;
          changed = false;
          line = col = 0;
          break;
        }
        leave(entry);
        return Outcome::Backward;
      case key::kLeft:
        if (on_line(k, insert) != LineOutcome::Refused) break;
        if (line > 0) {
          --line;
          col = line_len(line) - 1;
        }  // on to the end of the line above
        else
          v.beep();
        break;
      case key::kRight:
        if (on_line(k, insert) != LineOutcome::Refused) break;
        if (line + 1 < lines) {
          ++line;
          col = 0;
        }  // on to the start of the line below
        else
          v.beep();
        break;
      case key::kHome: col = 0; break;
      case key::kEnd: {
        size_t e = len;
        while (e > 0 && at(line, e - 1) == ' ') --e;
        col = std::min(e, len - 1);
        break;
      }
      case key::kPgUp: line = line >= rows ? line - rows : 0; break;
      case key::kPgDn: line = std::min(line + rows, lines - 1); break;
      case key::kCtrlPgUp:
        line = 0;
        col = 0;
        break;
      case key::kCtrlPgDn:
        line = (lines - 1) / rows * rows;
        col = 0;
        break;
      case key::kTab: col = std::min((col / kTabStop + 1) * kTabStop, len - 1); break;
      case key::kShiftTab: col = col == 0 ? 0 : (col - 1) / kTabStop * kTabStop; break;
      case key::kCtrlLeft:
      case key::kCtrlRight: {  // words run on over the ends of the lines: the whole text is the
                               // line
        Line text{buf, line * cols + col, insert, false};
        line_key(text, k);
        line = text.cursor / cols;
        col = text.cursor % cols;
        break;
      }
      case key::kBackspace:
        if (was_full) {  // the cursor stands after the last character: rub that one out
          at(line, col) = ' ';
          changed = true;
          break;
        }
        if (col == 0) {
          if (line == 0) {
            v.beep();
            break;
          }
          --line;
          size_t e = line_len(line);
          while (e > 0 && at(line, e - 1) == ' ') --e;
          col = std::min(e, line_len(line) - 1);
          break;
        }
        on_line(k, true);  // the rest of the line moves left, in either mode
        break;
      case key::kIns: v.toggle_insert(insert); break;
      case key::kCtrlBackslash:
        if (opts & fopt::kUpper) v.beep();  // an upper-case box has no other case
        else on_line(k, insert);
        break;
      case key::kDel:
      case key::kCtrlEnd: on_line(k, insert); break;
      default: v.beep(); break;
    }
  }
}

}  // namespace corvane::screen

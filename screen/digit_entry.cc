// Digit entry: an entry field with a date, time or pattern picture. Only the digit
// positions of the picture's shape take input; its literals are skipped. Overwrite mode
// walks the digit positions; calculator mode (insert) pushes digits in at the right.
#include <optional>
#include <string>
#include <vector>

#include "screen/layer_internal.h"
#include "screen/line_edit_internal.h"
#include "base/keys.h"
#include "base/picture.h"

namespace corvane::screen {
namespace {

constexpr char kDigit = '#';

bool is_digit_key(uint16_t k) { return (k >= '0' && k <= '9') || k == ' '; }

}  // namespace

Outcome edit_digits(Visit& v) {
  Impl& im = v.im;
  OpenScreen& s = v.s;
  const Item& it = v.it;
  const std::string shape = digit_template(it.picture);
  const uint8_t opts = v.fopts();
  const bool advance = opts & fopt::kAutoAdvance;
  FieldState& fs = s.fields[v.field - 1];

  std::vector<size_t> dp;  // digit positions
  std::vector<int> group;  // group number of each digit position
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] != kDigit) continue;
    group.push_back(dp.empty() ? 0 : group.back() + (dp.back() + 1 != i));
    dp.push_back(i);
  }
  const std::string entry = fit(im.screen_value(s, v.item), shape.size());
  std::string buf = entry;
  const bool saved_mode = im.st.insert_mode;
  bool insert = v.starting_insert();
  size_t ci = 0;      // cursor: index into dp
  bool fresh = true;  // calculator: the next digit blanks every position first
  bool changed = false;
  // The cursor has just crossed the literals between two groups by itself (the last digit of
  // a group was typed); the user typing one of them now is taken as already done.
  bool crossed = false;
  const size_t last = dp.empty() ? 0 : dp.size() - 1;
  auto start = [&] {
    ci = insert ? last : 0;
    fresh = true;
  };
  start();

  // A shared line key on the digit positions, taken as one line of digits (overwrite mode).
  // REQUIRES: !dp.empty().
  auto on_digits = [&](uint16_t k) {
    std::string digits;
    for (size_t p : dp) digits += buf[p];
    Line line{digits, ci, false, false};
    const LineOutcome r = line_key(line, k);
    for (size_t i = 0; i < dp.size(); ++i) buf[dp[i]] = digits[i];
    ci = line.cursor;
    if (r == LineOutcome::Changed) changed = true;
    return r;
  };

  auto show = [&] {
    im.write(v.row, v.col, buf, s.selected[v.item]);
    if (!dp.empty()) im.set_cursor(v.row, v.col + int(dp[ci]), insert);
  };
  auto leave = [&](const std::string& shown) {
    fs.value[v.copy] = shown;
    im.write(v.row, v.col, shown, s.normal[v.item]);
    if (opts & (fopt::kOverwrite | fopt::kInsert)) im.st.insert_mode = saved_mode;
  };
  // Completion; false when the digits are refused (no valid date or time, or a required
  // field left zero).
  auto complete = [&]() -> bool {
    std::optional<double> value = parse(it.picture, buf, im.current_year());
    if (v.alert) {
      if (value) im.store(s, v.item, buf);
      leave(value ? format(it.picture, *value) : buf);
      return true;
    }
    if (!value) {
      s.complete_mode = false;
      v.beep();
      start();
      return false;
    }
    if ((opts & fopt::kRequired) && *value == 0) {
      v.refuse_blank(int(shape.size()));
      start();
      return false;
    }
    std::string shown = format(it.picture, *value);
    im.store(s, v.item, shown);
    leave(shown);
    return true;
  };
  auto put_digit = [&](char c) -> bool {  // true when the field completes
    if (dp.empty()) {
      v.beep();
      return false;
    }
    if (!insert) {
      buf[dp[ci]] = c;
      changed = true;
      if (ci == last) return advance && complete();
      ++ci;
      crossed = group[ci] != group[ci - 1];
      return false;
    }
    if (fresh) {
      for (size_t p : dp) buf[p] = ' ';
      fresh = false;
    } else if (buf[dp[0]] != ' ') {
      v.beep();
      return false;
    }
    for (size_t i = 0; i + 1 < dp.size(); ++i) buf[dp[i]] = buf[dp[i + 1]];
    buf[dp[last]] = c == ' ' ? '0' : c;
    changed = true;
    return advance && buf[dp[0]] != ' ' && complete();
  };

  for (;;) {
    show();
    const uint16_t k = v.key();
    const bool just_crossed = crossed;
    crossed = false;
    if (is_digit_key(k)) {
      if (put_digit(static_cast<char>(k))) return Outcome::Forward;
      continue;
    }
    if (key::printable(k) && k != kDigit && !insert && shape.find(char(k)) != std::string::npos &&
        !dp.empty()) {
      // A literal: the digits typed in this group move to its right end, and the cursor goes
      // past the next occurrence of the literal. The literal the cursor has just crossed
      // (12 typed, then /) is done already: moving again would skip the next group.
      if (just_crossed && shape.find(char(k), dp[ci - 1] + 1) < dp[ci]) continue;
      size_t next = shape.find(char(k), dp[ci]);
      size_t target = dp.size();
      if (next != std::string::npos)
        for (size_t i = 0; i < dp.size(); ++i)
          if (dp[i] > next) {
            target = i;
            break;
          }
      if (target == dp.size()) {
        v.beep();
        continue;
      }
      size_t first = ci;
      while (first > 0 && group[first - 1] == group[ci]) --first;
      size_t end = ci;
      while (end + 1 < dp.size() && group[end + 1] == group[ci]) ++end;
      size_t typed = ci - first, room = end - first + 1;
      if (typed > 0 && typed < room) {
        std::string digits;
        for (size_t i = first; i < ci; ++i) digits += buf[dp[i]];
        for (size_t i = first; i <= end; ++i) buf[dp[i]] = ' ';
        for (size_t i = 0; i < typed; ++i) buf[dp[end - typed + 1 + i]] = digits[i];
        changed = true;
      }
      ci = target;
      continue;
    }
    switch (k) {
      case key::kEnter:
      case key::kDown:
      case key::kPadPlus:
      case key::kPadMinus:
        if (complete()) return Outcome::Forward;
        break;
      case key::kEsc:
        if (changed) {
          buf = entry;
          changed = false;
          insert = v.starting_insert();
          start();
          break;
        }
        leave(entry);
        return Outcome::Backward;
      case key::kUp: leave(entry); return Outcome::Backward;
      case key::kLeft:
        insert = false;
        if (dp.empty() || on_digits(k) == LineOutcome::Refused) v.beep();
        break;
      case key::kRight:
        insert = false;
        if (!dp.empty() && on_digits(k) == LineOutcome::Moved) break;
        if (advance) {  // on the last digit position
          if (complete()) return Outcome::Forward;
        } else {
          v.beep();
        }
        break;
      case key::kEnd:
        insert = false;
        ci = last;
        break;
      case key::kHome: ci = insert ? last : 0; break;
      case key::kTab:
      case key::kShiftTab: {
        insert = false;
        if (dp.empty()) break;
        const int g = group[ci] + (k == key::kTab ? 1 : -1);
        size_t found = dp.size();
        for (size_t i = 0; i < dp.size(); ++i)
          if (group[i] == g) {
            found = i;
            break;
          }
        if (found == dp.size()) v.beep();
        else ci = found;
        break;
      }
      case key::kIns:
        v.toggle_insert(insert);
        start();
        break;
      case key::kBackspace:
        if (dp.empty()) break;
        if (!insert) {
          if (on_digits(k) == LineOutcome::Refused) v.beep();
          break;
        }
        // Calculator: the last digit drops out, the others move right.
        for (size_t i = last; i > 0; --i) buf[dp[i]] = buf[dp[i - 1]];
        buf[dp[0]] = ' ';
        fresh = false;
        changed = true;
        break;
      case key::kCtrlHome:
      case key::kCtrlEnd:
        if (!dp.empty()) on_digits(k);
        changed = true;
        if (k == key::kCtrlHome) {
          start();  // the mode's starting position
          fresh = false;
        }
        break;
      default: v.beep(); break;
    }
  }
}

}  // namespace corvane::screen

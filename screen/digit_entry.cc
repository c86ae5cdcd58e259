// Digit entry: an entry field with a date, time or pattern picture. Only the digit
// positions of the picture's shape take input; its literals are skipped. Overwrite mode
// walks the digit positions; calculator mode (insert) pushes digits in at the right.
//
// Values are also taken as they are written: 1/4/27, 01/04/2027, (714) 555-0199,
// 714-555-0199, 5'11". A separator typed where the cursor has just crossed the literals
// between two groups is taken as already done; one typed inside a group closes it as the
// picture's literal would. In calculator mode a separator (or a blank after digits) splits
// what is typed into runs of digits, and the runs stand in the picture's groups from the
// right, the last run in the last group, as a calculator moves its digits left: 555-0199 in
// a telephone picture is (   ) 555-0199. A date written with slashes may give its year in
// four digits: after 18, 19 or 20 the field waits for the rest of the year (or Enter)
// instead of completing by itself, so that no digit of the year runs on into the next field.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/layer_internal.h"
#include "screen/line_edit_internal.h"
#include "base/keys.h"
#include "base/picture.h"

namespace corvane::screen {
namespace {

constexpr char kDigit = '#';
constexpr size_t kNone = std::string::npos;
// Separators people write between the groups of a date or a number, besides the picture's
// own literals.
constexpr std::string_view kSeparators = " -./";
constexpr size_t kYearGroup = 2;  // mm/dd/yy
constexpr size_t kFullYear = 4;   // digits of a year written in full

bool is_digit(uint16_t k) { return k >= '0' && k <= '9'; }

// The first two digits of a year written in full (1801-2099).
bool century(std::string_view year) {
  return year.starts_with("18") || year.starts_with("19") || year.starts_with("20");
}

}  // namespace

Outcome edit_digits(Visit& v) {
  Impl& im = v.im;
  OpenScreen& s = v.s;
  const Item& it = v.it;
  const std::string shape = digit_template(it.picture);
  const uint8_t opts = v.fopts();
  const bool advance = opts & fopt::kAutoAdvance;
  const bool date = it.picture.kind == Picture::Kind::Date;
  FieldState& fs = s.fields[v.field - 1];

  std::vector<size_t> dp;     // digit positions
  std::vector<size_t> group;  // group number of each digit position
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] != kDigit) continue;
    group.push_back(dp.empty() ? 0 : group.back() + (dp.back() + 1 != i));
    dp.push_back(i);
  }
  const size_t groups = dp.empty() ? 0 : group.back() + 1;
  const std::string entry = fit(im.screen_value(s, v.item), shape.size());
  const std::optional<double> entry_number =
      it.var.none() ? std::nullopt : std::optional<double>(im.get_num(s, it.var));
  std::string buf = entry;
  const bool saved_mode = im.st.insert_mode;
  bool insert = v.starting_insert();
  size_t ci = 0;      // cursor: index into dp
  bool fresh = true;  // calculator: the next digit blanks every position first
  bool changed = false;
  // The value is being typed as it is written: a separator has been typed in this visit.
  bool written = false;
  // The cursor stands at the start of its group, reached by typing: the literals of
  // shape[gap_from, dp[ci]) may still be typed and are taken as done (kNone: none pending);
  // with gap_any, one separator of any kind may stand for them.
  size_t gap_from = kNone;
  bool gap_any = false;
  // Date: the digits typed into the year one after the other (up to four when written in full).
  std::string year;
  // Calculator mode with separators typed: the runs of digits (see layout below).
  bool runs_on = false;
  std::vector<std::string> runs;
  const size_t last = dp.empty() ? 0 : dp.size() - 1;
  auto start = [&] {
    ci = insert ? last : 0;
    fresh = true;
    written = false;
    year.clear();
    gap_from = insert || dp.empty() ? kNone : 0;  // a "(" before the first group
    gap_any = false;
    runs_on = false;
    runs.clear();
  };
  start();
  auto first_of = [&](size_t g) {
    size_t i = 0;
    while (i < dp.size() && group[i] != g) ++i;
    return i;
  };
  auto is_separator = [&](uint16_t k) {
    if (!key::printable(k) || k == kDigit || is_digit(k)) return false;
    return shape.find(char(k)) != kNone || kSeparators.find(char(k)) != kNone;
  };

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
  auto leave = [&](const std::string& shown, std::optional<double> held) {
    fs.value[v.copy] = shown;
    fs.held[v.copy] = held;
    im.write(v.row, v.col, shown, s.normal[v.item]);
    if (opts & (fopt::kOverwrite | fopt::kInsert)) im.st.insert_mode = saved_mode;
  };
  // The year typed so far may be the start of one written in full.
  auto year_may_go_on = [&] { return date && written && year.size() >= 2 && century(year); };
  // ... and is not complete yet: the field waits for the rest of it.
  auto year_goes_on = [&] { return year_may_go_on() && year.size() < kFullYear; };
  // Completion; false when the digits are refused (no valid date or time, a year of three
  // digits, a date of birth after today, or a required field left zero).
  auto complete = [&]() -> bool {
    std::optional<double> value;
    if (!changed && entry_number) {
      value = entry_number;  // as it was, exactly: its text shows only two digits of a year
    } else if (!(date && year.size() > 2 && year.size() < kFullYear)) {
      const int full_year = date && year.size() == kFullYear ? std::stoi(year) : 0;
      value = parse(it.picture, buf, im.today(), full_year);
    }
    if (v.alert) {
      if (value && !it.var.none()) im.put(s, it.var, *value);
      leave(value ? format(it.picture, *value) : buf, value);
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
    if (!it.var.none()) im.put(s, it.var, *value);
    leave(format(it.picture, *value), value);
    return true;
  };
  // Overwrite mode: the digit goes under the cursor, which moves on. True when the field
  // completes (only when `may_complete`).
  auto put_over = [&](char c, bool may_complete) -> bool {
    if (date && ci == last && year_may_go_on()) {
      // The year goes on in four digits; the field shows its last two.
      if (year.size() == kFullYear) {
        v.beep();  // no room for a fifth
        return false;
      }
      year += c;
      buf[dp[last - 1]] = year[year.size() - 2];
      buf[dp[last]] = c;
      changed = true;
      return may_complete && year.size() == kFullYear && advance && !v.pasted && complete();
    }
    buf[dp[ci]] = c;
    changed = true;
    if (date && group[ci] == kYearGroup) {
      if (ci == first_of(kYearGroup)) year.assign(1, c);
      else if (year.size() == 1) year += c;
      else year.clear();
    }
    if (ci == last) {
      if (!may_complete || !advance || v.pasted || year_goes_on() || !complete()) return false;
      if (written) im.st.trailing = shape.substr(dp[last] + 1);
      return true;
    }
    ++ci;
    gap_from = kNone;
    if (group[ci] != group[ci - 1]) {  // crossed into the next group by typing
      gap_from = dp[ci - 1] + 1;
      gap_any = true;
    }
    return false;
  };
  // Calculator mode: the digit enters at the right. True when the field completes.
  auto put_calculator = [&](char c) -> bool {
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
    return advance && !v.pasted && buf[dp[0]] != ' ' && complete();
  };
  // The digits typed in calculator mode so far, in order.
  auto calculator_digits = [&] {
    std::string typed;
    if (fresh) return typed;
    size_t i = 0;
    while (i < dp.size() && buf[dp[i]] == ' ') ++i;
    for (; i < dp.size(); ++i) typed += buf[dp[i]];
    return typed;
  };
  // Calculator mode with separators: the runs of digits typed, laid out from the right, the
  // last run in the last group; a run longer than its group takes positions of the groups
  // before it, as a calculator would. False when they do not fit (the buffer is unchanged).
  auto layout = [&]() -> bool {
    std::string out = buf;
    for (size_t p : dp) out[p] = ' ';
    size_t g = groups;    // the runs to the right of this one stand in groups g and after
    long i = long(last);  // the digit position filled next, moving left
    for (size_t r = runs.size(); r-- > 0;) {
      if (g == 0) return false;  // more runs than groups
      --g;
      std::string digits = runs[r];
      if (date && g == kYearGroup && digits.size() > 2) {  // a year written in full
        if (digits.size() > kFullYear || !century(digits)) return false;
        digits = digits.substr(digits.size() - 2);
      }
      const size_t group_end = g + 1 < groups ? first_of(g + 1) - 1 : last;
      i = std::min(i, long(group_end));
      const long end = i;
      for (size_t j = digits.size(); j-- > 0;) {
        if (i < 0) return false;
        out[dp[size_t(i)]] = digits[j];
        --i;
      }
      if (i < end) g = group[size_t(i + 1)];  // the leftmost group this run reached
      i = std::min(i, long(first_of(g)) - 1);
    }
    buf = out;
    return true;
  };
  auto runs_changed = [&] {
    year = date && !runs.empty() ? runs.back() : std::string();
    changed = true;
  };
  // True when the runs typed so far fill every group: calculator auto-advance.
  auto runs_complete = [&] {
    if (runs.size() != groups || year_goes_on()) return false;
    return runs.back().size() >= dp.size() - first_of(groups - 1);
  };
  // A digit in calculator mode with separators. True when the field completes.
  auto put_run = [&](char c) -> bool {
    if (runs.empty()) runs.emplace_back();
    runs.back() += c;
    if (!layout()) {
      runs.back().pop_back();
      v.beep();
      return false;
    }
    runs_changed();
    if (!advance || v.pasted || !runs_complete() || !complete()) return false;
    im.st.trailing = shape.substr(dp[last] + 1);
    return true;
  };
  // A separator in calculator mode: the digits typed so far become the first run, and the
  // next digit begins a new one. Separators in a row are one ") ".
  auto calculator_separator = [&](char c) {
    if (!runs_on) {
      runs_on = written = true;
      runs.clear();
      const std::string typed = calculator_digits();
      if (!typed.empty()) runs.push_back(typed);
      fresh = false;
    }
    if (runs.empty() || runs.back().empty()) return;
    if (runs.size() == groups) {  // past the last group: only the picture's closing literals
      if (shape.find(c, dp[last] + 1) == kNone) v.beep();
      return;
    }
    runs.emplace_back();
    if (!layout()) {
      runs.pop_back();
      v.beep();
      return;
    }
    runs_changed();
  };
  // A separator typed in overwrite mode where the cursor has just crossed literals: taken as
  // done when it is one of them, or stands for them. False when it is not taken so.
  auto take_gap = [&](char c) {
    if (gap_from == kNone) return false;
    const size_t at = shape.find(c, gap_from);
    if (at != kNone && at < dp[ci]) {  // a literal the cursor has just crossed
      gap_from = at + 1;
    } else if (gap_any) {  // another separator for the literals crossed (714-555 in a phone)
      gap_from = dp[ci];
    } else {
      return false;
    }
    gap_any = false;
    written = true;
    return true;
  };
  // A separator inside a group closes it: the digits typed in it move to its right end and
  // the cursor goes to the group after the picture's next such literal, or to the next group
  // for a separator the picture does not have. REQUIRES: !dp.empty(), !insert.
  auto separator = [&](char c) {
    size_t target = dp.size(), literal = kNone;
    if (shape.find(c) != kNone) {
      literal = shape.find(c, dp[ci]);
      if (literal != kNone)
        for (size_t i = 0; i < dp.size(); ++i)
          if (dp[i] > literal) {
            target = i;
            break;
          }
    } else if (group[ci] + 1 < groups) {
      target = first_of(group[ci] + 1);
      literal = dp[target] - 1;
    }
    if (target == dp.size()) {
      v.beep();
      return;
    }
    size_t first = ci;
    while (first > 0 && group[first - 1] == group[ci]) --first;
    size_t end = ci;
    while (end + 1 < dp.size() && group[end + 1] == group[ci]) ++end;
    const size_t typed = ci - first, room = end - first + 1;
    if (typed > 0 && typed < room) {
      std::string digits;
      for (size_t i = first; i < ci; ++i) digits += buf[dp[i]];
      for (size_t i = first; i <= end; ++i) buf[dp[i]] = ' ';
      for (size_t i = 0; i < typed; ++i) buf[dp[end - typed + 1 + i]] = digits[i];
      changed = true;
    }
    ci = target;
    year.clear();
    written = true;
    gap_from = std::min(literal + 1, dp[ci]);  // literals after it are taken as done too
    gap_any = false;
  };

  for (;;) {
    show();
    const uint16_t k = v.key();
    if (v.pasted && (k == key::kEnter || k == key::kTab)) continue;  // line breaks of a paste
    if (dp.empty()) {
      if (k == key::kEnter || k == key::kDown || k == key::kPadPlus || k == key::kPadMinus) {
        if (complete()) return Outcome::Forward;
      } else if (k == key::kEsc || k == key::kUp) {
        leave(entry, entry_number);
        return Outcome::Backward;
      } else {
        v.beep();
      }
      continue;
    }
    // A letter while the year may go on to four digits is for the next field: the date ends
    // with the year as typed (the window reads its two digits) and the letter goes on.
    if (year_goes_on() && !v.pasted && key::printable(k) && !is_digit(k) && k != ' ' &&
        !is_separator(k)) {
      if (complete()) {
        im.st.carried = k;
        return Outcome::Forward;
      }
      continue;
    }
    // In calculator mode a blank after digits separates groups (714 555 0199); before any,
    // and in a picture of one group, it is a 0 as it always was.
    const bool blank_digit =
        k == ' ' && insert && !runs_on && (groups < 2 || calculator_digits().empty());
    if (is_digit(k) || blank_digit) {
      const char c = static_cast<char>(k);
      if (insert && runs_on) {
        if (put_run(c)) return Outcome::Forward;
        continue;
      }
      if (insert ? put_calculator(c) : put_over(c, true)) return Outcome::Forward;
      continue;
    }
    if (k == ' ' || is_separator(k)) {
      if (insert) {
        calculator_separator(char(k));
        continue;
      }
      if (take_gap(char(k))) continue;
      if (k == ' ') {  // a blank inside a group is a 0, as it always was
        if (put_over(' ', true)) return Outcome::Forward;
        continue;
      }
      separator(char(k));
      continue;
    }
    // A key that moves the cursor or edits leaves the year as the field shows it, and no
    // literal pending; Enter and a refused key keep them.
    const bool moves = k == key::kLeft || k == key::kRight || k == key::kEnd || k == key::kHome ||
                       k == key::kTab || k == key::kShiftTab || k == key::kBackspace ||
                       k == key::kCtrlHome || k == key::kCtrlEnd;
    if (moves) {
      year.clear();
      gap_from = kNone;
      if (k != key::kBackspace) runs_on = false;  // overwrite mode from here on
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
        leave(entry, entry_number);
        return Outcome::Backward;
      case key::kUp: leave(entry, entry_number); return Outcome::Backward;
      case key::kLeft:
        insert = false;
        if (on_digits(k) == LineOutcome::Refused) v.beep();
        break;
      case key::kRight:
        insert = false;
        if (on_digits(k) == LineOutcome::Moved) break;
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
        const long g = long(group[ci]) + (k == key::kTab ? 1 : -1);
        if (g < 0 || size_t(g) >= groups) v.beep();
        else ci = first_of(size_t(g));
        break;
      }
      case key::kIns:
        v.toggle_insert(insert);
        start();
        break;
      case key::kBackspace:
        if (!insert) {
          if (on_digits(k) == LineOutcome::Refused) v.beep();
          break;
        }
        if (runs_on) {  // the last digit, or the separator after it, drops out
          if (runs.empty()) {
            v.beep();
            break;
          }
          if (runs.back().empty()) runs.pop_back();
          else runs.back().pop_back();
          if (runs.empty()) runs.emplace_back();
          layout();
          runs_changed();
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
        on_digits(k);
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

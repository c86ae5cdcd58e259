/*
 * Applies one key or one typed character to a line of fixed length and reports the result as a
 * LineOutcome. Both entry points edit the caller's characters in place through the span in Line
 * and move its cursor with them. Each refusal is decided before anything is written, so a refused
 * call leaves text and cursor as they were.
 */
#include "screen/line_edit_internal.h"

#include <algorithm>

#include "base/keys.h"
#include "screen/layer_internal.h"

namespace corvane::screen {
namespace {

constexpr char kBlank = ' ';

// Moves the characters from `at` one place right; the last one drops out.
void shift_right(std::span<char> t, size_t at) {
  // Runs from the end down so that each character is copied before it is overwritten; upwards,
  // t[at] would be smeared over the rest.
  for (size_t i = t.size() - 1; i > at; --i) t[i] = t[i - 1];
}
// Moves the characters after `at` one place left over it; a blank enters at the end.
void shift_left(std::span<char> t, size_t at) {
  for (size_t i = at; i + 1 < t.size(); ++i) t[i] = t[i + 1];
  t[t.size() - 1] = kBlank;
}

void step_past(Line& l) {
  if (l.cursor < l.last_cursor()) ++l.cursor;
}

}  // namespace

LineOutcome line_key(Line& l, uint16_t k) {
  std::span<char> t = l.text;
  const size_t len = t.size();
  size_t& p = l.cursor;
  switch (k) {
    case key::kLeft:
      if (p == 0) return LineOutcome::Refused;
      --p;
      return LineOutcome::Moved;
    case key::kRight:
      if (p >= l.last_cursor()) return LineOutcome::Refused;
      ++p;
      return LineOutcome::Moved;
    // Skips blanks first, then the word: in "AB  CD" from 4, p falls to 2, then to 0. At the start
    // it still answers Moved.
    case key::kCtrlLeft:
      while (p > 0 && t[p - 1] == kBlank) --p;
      while (p > 0 && t[p - 1] != kBlank) --p;
      return LineOutcome::Moved;
    case key::kCtrlRight:
      while (p < len && t[p] != kBlank) ++p;
      while (p < len && t[p] == kBlank) ++p;
      // The loops can leave p at len, a valid cursor only with past_end; otherwise "AB  " ends at
      // 3.
      p = std::min(p, l.last_cursor());
      return LineOutcome::Moved;
    case key::kCtrlHome:
      std::fill(t.begin(), t.end(), kBlank);
      p = 0;
      return LineOutcome::Changed;
    case key::kCtrlEnd:
      for (size_t i = p; i < len; ++i) t[i] = kBlank;
      return LineOutcome::Changed;
    case key::kBackspace:
      if (p == 0) return LineOutcome::Refused;
      --p;
      if (l.insert) shift_left(t, p);
      else t[p] = kBlank;
      return LineOutcome::Changed;
    case key::kDel:
      if (p >= len) return LineOutcome::Refused;
      shift_left(t, p);
      return LineOutcome::Changed;
    case key::kPadStar:
      if (p >= len || t[len - 1] != kBlank) return LineOutcome::Refused;
      shift_right(t, p);
      t[p] = kBlank;
      return LineOutcome::Changed;
    case key::kCtrlBackslash:
      if (p >= len) return LineOutcome::Refused;
      t[p] = other_case(t[p]);
      step_past(l);
      return LineOutcome::Changed;
    default: return LineOutcome::NotMine;
  }
}

LineOutcome line_type(Line& l, char c) {
  std::span<char> t = l.text;
  // The cursor test comes first: it also refuses an empty past_end line, for which size() - 1
  // would wrap.
  if (l.cursor >= t.size() || (l.insert && t[t.size() - 1] != kBlank)) return LineOutcome::Refused;
  if (l.insert) shift_right(t, l.cursor);
  t[l.cursor] = c;
  step_past(l);
  return LineOutcome::Changed;
}

}  // namespace corvane::screen

// The keys the line editors share: string entry, each line of a text box, and the digit
// positions of digit entry (taken as one line of digits). Cursor and word moves, blanking,
// deleting and typing on one line of fixed length live here; each editor keeps only what
// makes it differ (completion, auto-advance, scrolling, Home and End, Tab stops, moving on to
// another line of a text box, calculator entry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::screen {

// One line being edited.
struct Line {
  std::span<char> text;   // REQUIRES: not empty, unless past_end
  size_t cursor = 0;      // 0 .. last_cursor()
  bool insert = false;    // typing, Backspace and keypad * move the rest of the line
  bool past_end = false;  // the cursor may stand after the last character (string entry)

  size_t last_cursor() const { return past_end ? text.size() : text.size() - 1; }
};

enum class LineOutcome {
  Moved,    // the cursor moved, the text is as it was
  Changed,  // the text changed (the cursor may have moved too)
  Refused,  // the key cannot act here (at an end, no room): the editor beeps or goes on
  NotMine,  // not one of the shared keys
};

// Acts on a shared key:
//   Left, Right          one position; Refused at the first or last cursor position
//   Ctrl-Left/Right      to the start of the previous / next word (Right stops at the end)
//   Ctrl-Home            blanks the line, cursor to the start
//   Ctrl-End             blanks from the cursor to the end
//   Backspace            the character left of the cursor: in insert mode the rest moves left
//                        and a blank enters at the end, in overwrite mode it becomes a blank;
//                        the cursor moves left. Refused at the start
//   Del                  the character at the cursor, the rest moves left. Refused past the end
//   keypad *             a blank inserted at the cursor. Refused when the last is not blank
//   Ctrl-\               the letter at the cursor in the other case, cursor right (it stays on
//                        the last position when it cannot go past it). Refused past the end
LineOutcome line_key(Line& line, uint16_t key);

// Types `c` at the cursor: in insert mode the rest moves right (refused when the last
// character is not blank), in overwrite mode it replaces the character there; the cursor
// moves right, or stays on the last position when it cannot go past it. Refused past the end.
LineOutcome line_type(Line& line, char c);

}  // namespace corvane::screen

// The keys the line editors share, as a table of keys against text and cursor.
#include "screen/line_edit_internal.h"

#include <gtest/gtest.h>

#include <string>

#include "base/keys.h"

namespace corvane::screen {
namespace {

using O = LineOutcome;

// One row of the table: the line before the key, then the text, cursor and outcome expected after
// it. `text` and `want` have equal lengths, since an edit never resizes the line.
struct Case {
  const char* what;
  std::string text;
  size_t cursor;
  bool insert, past_end;
  uint16_t key;  // 0: type the character `typed`
  std::string want;
  size_t want_cursor;
  O outcome;
  // Last and defaulted, so that rows with a real key can leave it out.
  char typed = 0;
};

// Rows that expect Refused or NotMine repeat the starting text and cursor, which checks that such
// a key has no side effect.
TEST(LineEdit, KeysAgainstTextAndCursor) {
  constexpr bool kIns = true, kOvr = false, kPast = true,
                 kOn = false;  // kOn: the cursor stays on the text
  using namespace key;
  // Ctrl-Right on "AB  " from 0 passes the word to 2 and the blanks to 4; kPast keeps 4, kOn cuts
  // it to 3. Typing x at 1 in insert mode turns "ABC " into "AxBC", while "ABCD" has no blank to
  // give up and refuses. Del and keypad * shift the text even in their overwrite rows.
  const Case cases[] = {
      {"Left", "ABCD", 2, kOvr, kPast, kLeft, "ABCD", 1, O::Moved},
      {"Left at the start", "ABCD", 0, kOvr, kPast, kLeft, "ABCD", 0, O::Refused},
      {"Right to after the end", "ABCD", 3, kOvr, kPast, kRight, "ABCD", 4, O::Moved},
      {"Right after the end", "ABCD", 4, kOvr, kPast, kRight, "ABCD", 4, O::Refused},
      {"Right on the last position", "ABCD", 3, kOvr, kOn, kRight, "ABCD", 3, O::Refused},
      {"Ctrl-Left to the word's start", "AB CD", 4, kOvr, kPast, kCtrlLeft, "AB CD", 3, O::Moved},
      {"Ctrl-Left over blanks to the word before", "AB  CD", 4, kOvr, kPast, kCtrlLeft, "AB  CD", 0,
       O::Moved},
      {"Ctrl-Right to the next word", "AB  CD", 0, kOvr, kPast, kCtrlRight, "AB  CD", 4, O::Moved},
      {"Ctrl-Right past the last word", "AB  ", 0, kOvr, kPast, kCtrlRight, "AB  ", 4, O::Moved},
      {"Ctrl-Right stops on the last position", "AB  ", 0, kOvr, kOn, kCtrlRight, "AB  ", 3,
       O::Moved},
      {"Ctrl-Home", "ABCD", 2, kOvr, kPast, kCtrlHome, "    ", 0, O::Changed},
      {"Ctrl-End", "ABCD", 1, kOvr, kPast, kCtrlEnd, "A   ", 1, O::Changed},
      {"Backspace, overwrite", "ABCD", 2, kOvr, kPast, kBackspace, "A CD", 1, O::Changed},
      {"Backspace, insert", "ABCD", 2, kIns, kPast, kBackspace, "ACD ", 1, O::Changed},
      {"Backspace at the start", "ABCD", 0, kIns, kPast, kBackspace, "ABCD", 0, O::Refused},
      {"Del", "ABCD", 1, kOvr, kPast, kDel, "ACD ", 1, O::Changed},
      {"Del after the end", "ABCD", 4, kOvr, kPast, kDel, "ABCD", 4, O::Refused},
      {"keypad *", "AB  ", 1, kOvr, kPast, kPadStar, "A B ", 1, O::Changed},
      {"keypad * on a full line", "ABCD", 1, kOvr, kPast, kPadStar, "ABCD", 1, O::Refused},
      {"Ctrl-\\", "ab", 0, kOvr, kPast, kCtrlBackslash, "Ab", 1, O::Changed},
      {"Ctrl-\\ on the last position stays", "aB", 1, kOvr, kOn, kCtrlBackslash, "ab", 1,
       O::Changed},
      {"Ctrl-\\ after the end", "ab", 2, kOvr, kPast, kCtrlBackslash, "ab", 2, O::Refused},
      {"typing, overwrite", "ABCD", 1, kOvr, kPast, 0, "AxCD", 2, O::Changed, 'x'},
      {"typing, insert", "ABC ", 1, kIns, kPast, 0, "AxBC", 2, O::Changed, 'x'},
      {"typing, insert into a full line", "ABCD", 1, kIns, kPast, 0, "ABCD", 1, O::Refused, 'x'},
      {"typing after the end", "ABCD", 4, kOvr, kPast, 0, "ABCD", 4, O::Refused, 'x'},
      {"typing on the last position stays there", "ABCD", 3, kOvr, kOn, 0, "ABCx", 3, O::Changed,
       'x'},
      {"a key of the editor's own", "ABCD", 1, kOvr, kPast, kHome, "ABCD", 1, O::NotMine},
  };
  for (const Case& c : cases) {
    // EXPECT failures do not stop the loop, so the trace names the row that each one belongs to.
    SCOPED_TRACE(c.what);
    // A copy for each row, because the table is const and Line edits through a span; the result is
    // read back from this string, which must outlive `line`.
    std::string text = c.text;
    // Filled by position: `insert` and `past_end` are both bool, so swapping them in Line would
    // still compile here.
    Line line{text, c.cursor, c.insert, c.past_end};
    const O got = c.key == 0 ? line_type(line, c.typed) : line_key(line, c.key);
    EXPECT_EQ(got, c.outcome);
    EXPECT_EQ(text, c.want);
    EXPECT_EQ(line.cursor, c.want_cursor);
  }
}

}  // namespace
}  // namespace corvane::screen

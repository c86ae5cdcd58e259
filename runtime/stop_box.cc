// The stop box: a message the user must answer before the program goes on.
//
//   row 10  frame top, titled " Program Stop " in its middle     (columns 16-65)
//   row 12  the message in single quotes, cut to 46 characters, centred
//   row 14  "Press Esc to quit program, Enter to continue", centred
//   row 16  frame bottom
//
// Esc, Ctrl-Esc and Ctrl-Q end the program (QuitProgram, exit status 0); Enter and
// Ctrl-Enter put the screen back and return; other keys beep. The box reads the terminal
// itself, so KEYCODE() stays as it was.
#include <string>

#include "screen/box.h"
#include "runtime/runtime.h"
#include "base/keys.h"

namespace corvane {
namespace {

constexpr int kTop = 10, kLeft = 16, kRows = 7, kCols = 50;
constexpr int kMessageRow = kTop + 2, kPromptRow = kTop + 4;
constexpr size_t kMessageMax = 46;
constexpr uint8_t kAttr = screen::box::kAlertColour;
constexpr std::string_view kTitle = "Program Stop";
constexpr std::string_view kNoReason = "NO REASON GIVEN";
constexpr std::string_view kPrompt = "Press Esc to quit program, Enter to continue";

}  // namespace

void Runtime::STOP(std::string_view message) {
  screen::box::SavedCells saved(cells);
  screen::box::draw(cells, kTop, kLeft, kRows, kCols, kAttr, kTitle);
  if (message.empty()) message = kNoReason;
  const std::string text = "'" + std::string(message.substr(0, kMessageMax)) + "'";
  screen::box::put_centred(cells, kMessageRow, kLeft, kCols, text, kAttr);
  screen::box::put_centred(cells, kPromptRow, kLeft, kCols, kPrompt, kAttr);
  for (;;) {
    present();
    const uint16_t k = terminal().read_key();
    if (terminal().last_key_pasted()) {  // pasted text answers no box
      BEEP();
      continue;
    }
    if (k == key::kEsc || k == key::kCtrlEsc || k == key::kCtrlQ) throw QuitProgram{};
    if (k == key::kEnter || k == key::kCtrlEnter) break;
    BEEP();
  }
}

}  // namespace corvane

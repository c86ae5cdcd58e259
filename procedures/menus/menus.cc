// The title screen, the main menu and the two sub-menus.
#include <string>

#include "procedures/menus/menu_pattern.h"
#include "procedures/procedures.h"
#include "runtime/runtime.h"
#include "screen/description.h"
#include "screen/frame.h"
#include "base/keys.h"

namespace corvane {
namespace {

using namespace screen;
using menus::run_menu_loop;

// Index 0 is the first entry of the list given to screen.open. The three menu descriptions share
// it, so each procedure that opens one must pass the address of its own choice string first.
constexpr Var kMenuVar = Var::Local(0);
constexpr uint8_t kWrap = fopt::kRequired;  // on a menu field: the bar wraps at the ends

// ---- Main menu: 18 x 48 at row 3, column 17 ----
constexpr Frame kMainFrame = frame(48, kSingleSides);
// These ids tie the two display items, which have no variable of their own, to the assign calls
// made before each pass in ORDER_MENU.
constexpr uint8_t kTimeTag = 1, kDateTag = 2;
// clang-format off
constexpr Item kMainItems[] = {
    area(4, 11, 2, 29, kLabelColour),
    area(5, 3, 1, 1, kLabelColour),
    area(17, 3, 1, 45, kLabelColour),
    area(7, 15, 9, 20, kChoicesColour),
    text(1, 1, kMainFrame.top.view()),
    text(2, 1, kMainFrame.side.view()),
    text(3, 1, kMainFrame.divider.view()),
    text(4, 1, kMainFrame.side.view()),
    text(5, 1, kMainFrame.side.view()),
    text(6, 1, kMainFrame.divider.view()),
    repeat(7, 1, 9, 1, Var{}, 0, 0, 1),
    text(7, 1, kMainFrame.side.view()).in(10),
    text(16, 1, kMainFrame.divider.view()),
    text(17, 1, kMainFrame.side.view()),
    text(18, 1, kMainFrame.bottom.view()),
    text(4, 17, "*** Quillmark ***"),
    display(5, 3, Picture::T4()).id(kTimeTag),
    text(5, 19, "Corvane V2.2"),
    display(5, 39, Picture::D1()).id(kDateTag),
    stop(5, 47),
    stop(5, 47),
    menu(5, 47, Picture{}, kMenuVar, kWrap, 4),
    choice(8, 16, "Contact Processing"),
    choice(10, 17, "File Maintenance"),
    choice(12, 19, "Print Reports"),
    choice(14, 23, "Quit"),
    text(17, 6, "\x18\x00\x19"),
    text(17, 10, "to Point    ENTER to Select"),
};
// clang-format on
constexpr ScreenDesc kMainMenu{opt::kStandard, kWindowColour, 18, 48, 3, 17,
                               "MAIN_HEL",     kMainItems};

// ---- Title: 21 x 76, placed by the rule ----
constexpr Frame kTitleFrame = frame(76);
// The prompt's first cell lies on the area coloured 0x8F and appears on the screen as 0xF8, the
// same two hex digits swapped.
constexpr uint8_t kPromptOptions =
    opt::kCellColour | opt::kBlink | opt::kReverse | opt::kBright | opt::kSelReverse;
// clang-format off
constexpr Item kTitleItems[] = {
    area(7, 3, 6, 9, 0x09),    // C light blue
    area(7, 14, 6, 9, 0x0C),   // O light red
    area(7, 25, 6, 9, 0x0A),   // R light green
    area(7, 36, 6, 9, 0x0F),   // V bright white
    area(7, 53, 6, 9, 0x05),   // E magenta
    area(7, 65, 6, 9, 0x01),   // X blue
    area(9, 47, 1, 1, 0x0C), area(9, 48, 1, 1, 0x0E), area(9, 49, 1, 1, 0x0A), area(9, 50, 1, 1, 0x0B),
    area(10, 47, 1, 1, 0x0D), area(10, 48, 1, 1, 0x09), area(10, 49, 1, 1, 0x0E), area(10, 50, 1, 1, 0x0C),
    area(20, 28, 1, 1, 0x8F),
    area(20, 29, 1, 21, 0x84),
    text(1, 1, kTitleFrame.top.view()),
    repeat(2, 1, 19, 1, Var{}, 0, 0, 1),
    text(2, 1, kTitleFrame.side.view()).in(17),
    text(21, 1, kTitleFrame.bottom.view()),
    text(3, 29, "WELCOME TO QUILLMARK'"),
    text(7, 3, " \x01\x02\x02\x02\x02\x02\x02\x01"),
    text(8, 3, "\x02\x02       "),
    text(9, 3, "\x02\x02       "),
    text(10, 3, "\x02\x02       "),
    text(11, 3, "\x02\x02       "),
    text(12, 3, " \x01\x02\x02\x02\x02\x02\x02\x01"),
    text(7, 14, " \x01\x02\x02\x02\x02\x02\x01 "),
    text(8, 14, "\x02\x02     \x02\x02"),
    text(9, 14, "\x02\x02     \x02\x02"),
    text(10, 14, "\x02\x02     \x02\x02"),
    text(11, 14, "\x02\x02     \x02\x02"),
    text(12, 14, " \x01\x02\x02\x02\x02\x02\x01 "),
    text(7, 25, "\x02\x02\x02\x02\x02\x02\x02\x01 "),
    text(8, 25, "\x02\x02     \x02\x02"),
    text(9, 25, "\x02\x02\x02\x02\x02\x02\x02\x01 "),
    text(10, 25, "\x02\x02   \x02\x02  "),
    text(11, 25, "\x02\x02    \x02\x02 "),
    text(12, 25, "\x02\x02     \x02\x02"),
    text(7, 36, "\x02\x02     \x02\x02"),
    text(8, 36, "\x02\x02     \x02\x02"),
    text(9, 36, " \x02\x02   \x02\x02 "),
    text(10, 36, " \x02\x02   \x02\x02 "),
    text(11, 36, "  \x02\x02 \x02\x02  "),
    text(12, 36, "   \x01\x02\x01   "),
    text(7, 53, "\x02\x02\x02\x02\x02\x02\x02\x02\x02"),
    text(8, 53, "\x02\x02       "),
    text(9, 53, "\x02\x02\x02\x02\x02\x02\x02  "),
    text(10, 53, "\x02\x02\x02\x02\x02\x02\x02  "),
    text(11, 53, "\x02\x02       "),
    text(12, 53, "\x02\x02\x02\x02\x02\x02\x02\x02\x02"),
    text(7, 65, "\x02\x02     \x02\x02"),
    text(8, 65, " \x02\x02   \x02\x02 "),
    text(9, 65, "  \x01\x02\x02\x02\x01  "),
    text(10, 65, "  \x01\x02\x02\x02\x01  "),
    text(11, 65, " \x02\x02   \x02\x02 "),
    text(12, 65, "\x02\x02     \x02\x02"),
    text(9, 47, "\x02"), text(9, 48, "\x02"), text(9, 49, "\x02"), text(9, 50, "\x02"),
    text(10, 47, "\x02"), text(10, 48, "\x02"), text(10, 49, "\x02"), text(10, 50, "\x02"),
    text(15, 34, "CORVEX.EXE"),
    text(17, 16, "\"INFORMATION TODAY PREVENTS THE CRIME TOMORROW\""),
    stop(17, 63),
    pause(20, 28, "PRESS ENTER TO CONTINUE").with(kPromptOptions),
    stop(20, 51),
};
// clang-format on
constexpr ScreenDesc kTitle{opt::kStandard, kLabelColour, 21, 76, 0, 0, {}, kTitleItems};

// ---- File maintenance menu: 19 x 50, placed by the rule ----
constexpr Frame kMaintFrame = frame(50);
// clang-format off
constexpr Item kMaintItems[] = {
    area(2, 15, 1, 23, kLabelColour),
    area(4, 12, 13, 28, kChoicesColour),
    area(18, 9, 1, 37, kLabelColour),
    text(1, 1, kMaintFrame.top.view()),
    text(2, 1, kMaintFrame.side.view()),
    text(3, 1, kMaintFrame.divider.view()),
    repeat(4, 1, 13, 1, Var{}, 0, 0, 1),
    text(4, 1, kMaintFrame.side.view()).in(6),
    text(17, 1, kMaintFrame.divider.view()),
    text(18, 1, kMaintFrame.side.view()),
    text(19, 1, kMaintFrame.bottom.view()),
    text(2, 15, "MASTER FILE MAINTENANCE"),
    text(18, 9, "\x18\x00\x19"),
    text(18, 13, "TO CHOOSE ACTIVITY--PRESS ENTER"),
    stop(18, 44),
    stop(18, 44),
    menu(18, 44, Picture{}, kMenuVar, kWrap, 6),
    choice(5, 20, "SUBJECT FILE"),
    choice(7, 19, "ASSOCIATE FILE"),
    choice(9, 18, "RELATED CASE FILE"),
    choice(11, 16, "SUBJECT HISTORY FILE"),
    choice(13, 13, "PREVIOUS ADDRESSES/SUBJECT"),
    choice(15, 20, "QUIT TO MAIN"),
};
// clang-format on
constexpr ScreenDesc kMaintMenu{opt::kStandard, kWindowColour, 19, 50, 0, 0, {}, kMaintItems};

// ---- Reports menu: 14 x 33, placed by the rule ----
constexpr Frame kReportsFrame = frame(33);
// clang-format off
constexpr Item kReportItems[] = {
    area(2, 11, 1, 16, kLabelColour),
    area(4, 7, 7, 22, kChoicesColour),
    area(12, 9, 2, 18, kLabelColour),
    text(1, 1, kReportsFrame.top.view()),
    text(2, 1, kReportsFrame.side.view()),
    text(3, 1, kReportsFrame.divider.view()),
    repeat(4, 1, 7, 1, Var{}, 0, 0, 1),
    text(4, 1, kReportsFrame.side.view()).in(6),
    text(11, 1, kReportsFrame.divider.view()),
    text(12, 1, kReportsFrame.side.view()),
    text(13, 1, kReportsFrame.side.view()),
    text(14, 1, kReportsFrame.bottom.view()),
    text(2, 11, "Reports Menu"),
    text(12, 9, "\x18\x00\x19"),
    text(12, 13, "to Point and"),
    text(13, 9, "ENTER to Select"),
    stop(13, 24),
    stop(13, 24),
    menu(13, 24, Picture{}, kMenuVar, kWrap, 3),
    choice(5, 11, "Subject List"),
    choice(7, 8, "Contacts For Subject"),
    choice(9, 8, "Return to Main Menu"),
};
// clang-format on
constexpr ScreenDesc kReportsMenu{opt::kStandard, kWindowColour, 14, 33, 0, 0,
                                  "REP_MNU",      kReportItems};

// The 32 characters are the length a menu variable must have; the longest choice text here,
// "PREVIOUS ADDRESSES/SUBJECT", takes 26. As blanks match no choice text, a newly opened menu
// starts with its bar on the first choice.
std::string blank_menu_variable() { return std::string(32, ' '); }

}  // namespace

void ORDER_MENU(Runtime& rt) {
  // The menu variable is set once, so that after a chosen procedure returns the bar stands
  // on the choice last taken.
  std::string choice = blank_menu_variable();
  // The screen writes the chosen text through this pointer, so the string is declared before the
  // handle: locals are destroyed in reverse order, and the string must outlive the open screen.
  // The handle is kept, though not used again, because the window stays open for as long as it
  // lives.
  auto screen = rt.screen.open(kMainMenu, {&choice});
  rt.SETCURSOR();
  // The title opens over the main menu and is gone when this returns. Nothing here checks how it
  // was left, yet the key still counts: after Esc or Ctrl-Esc the loop below returns without
  // reading another key, while after Enter it waits on the first choice.
  OPEN_SCREEN(rt);
  // Both callbacks run inside this call, so capturing locals by reference is sound. The second one
  // assigns to the current screen, which is the main menu again by then, because a sub-menu's
  // handle has closed its window before the next pass begins.
  run_menu_loop(
      rt,
      [&](int c) {
        // Choices are numbered from 1 in the order of the choice items in kMainItems, so "File
        // Maintenance", the second, arrives as 2. Moving or adding a choice there means
        // renumbering the cases here.
        switch (c) {
          case 1: PROCESS(rt); return true;
          case 2: MAINTMENU(rt); return true;
          case 3: REPORTS(rt); return true;
          case 4: return false;
          // Any other number leaves the menu open and simply starts another pass.
          default: return true;
        }
      },
      [&] {
        // The time and date of the moment the menu last started waiting; they do not tick.
        rt.screen.assign(kTimeTag, static_cast<double>(rt.CLOCK()));
        rt.screen.assign(kDateTag, static_cast<double>(rt.TODAY()));
      });
}

// Shows the title until it is left by Esc, Ctrl-Esc or Enter. The fields count as stop 1, prompt 2
// and stop 3: backing out of the prompt lands on 1, completing it leads on to 3.
void OPEN_SCREEN(Runtime& rt) {
  // The window opens at screen row 2, column 3, so the prompt at window row 20, column 28 stands
  // at screen row 2 + 20 - 1 = 21, column 3 + 28 - 1 = 30.
  auto screen = rt.screen.open(kTitle);
  rt.SETCURSOR();
  auto& s = rt.screen;
  s.DISPLAY();
  for (;;) {
    s.ALERT();
    s.ALERT(key::kCtrlEnter);
    s.ALERT(key::kCtrlEsc);
    s.ACCEPT();
    const uint16_t k = s.KEYCODE();
    // The two alerted keys are dealt with before the field is looked at, since they mean the same
    // on whichever field they arrive.
    if (k == key::kCtrlEsc) return;
    if (k == key::kCtrlEnter) {
      s.UPDATE();
      s.SELECT_SAME();
      s.SELECT();
      continue;
    }
    switch (s.FIELD()) {
      case 1:
        // Up on the prompt also backs into this field. It is not Esc, so the loop goes round and
        // the prompt waits again without a beep.
        if (k == key::kEsc) return;
        break;
      case 2:
        if (k != key::kEnter && k != key::kCtrlEnter && k != 0) {
          rt.BEEP();
          // Without going back to field 2 the next ACCEPT would move on to stop field 3 and close
          // the title on a wrong key. With this, 'A' followed by F1 gives two beeps and the prompt
          // still waits.
          s.SELECT(2);
        }
        break;
      // Reached without a further key once the prompt is completed. Only this way out sets ACTION;
      // the Esc and Ctrl-Esc returns leave it as it was.
      case 3: rt.ACTION = action::kDone; return;
      default: break;
    }
  }
}

// The choice string is made anew on each call, so the bar starts on "SUBJECT FILE" every time the
// menu is entered, but within one call it stays on the choice last taken.
void MAINTMENU(Runtime& rt) {
  std::string choice = blank_menu_variable();
  // Row and column 0 in the description leave the placing to open: above the main menu the 19 x 50
  // window covers rows 4 to 22 and columns 16 to 65.
  auto screen = rt.screen.open(kMaintMenu, {&choice});
  rt.SETCURSOR();
  run_menu_loop(rt, [&](int c) {
    switch (c) {
      case 1: CUSTOMER(rt); return true;
      case 2: ASS_TABLE(rt); return true;
      case 3: REL_CASE_TAB(rt); return true;
      case 4: SUB_HIST_TAB(rt); return true;
      case 5: ADD_TABLE(rt); return true;
      // Ends only this menu's loop. The main menu's action still returns true after the call, so
      // the user is back on "File Maintenance".
      case 6: return false;
      default: return true;
    }
  });
}

void REPORTS(Runtime& rt) {
  std::string choice = blank_menu_variable();
  // Placed by open as well, but beside the choice that led here: the 33 columns run from 48 to 48
  // + 33 - 1 = 80, the right edge of the screen.
  auto screen = rt.screen.open(kReportsMenu, {&choice});
  rt.SETCURSOR();
  // No before_pass is given, so the loop gets an empty function and skips it; this menu has no
  // time or date to refresh.
  run_menu_loop(rt, [&](int c) {
    switch (c) {
      case 1: SUB_LIST(rt); return true;
      case 2: CONT_LIST(rt); return true;
      case 3: return false;
      default: return true;
    }
  });
}

}  // namespace corvane

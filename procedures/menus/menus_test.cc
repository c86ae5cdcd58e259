#include <gtest/gtest.h>

#include "procedures/procedures.h"
#include "runtime/runtime.h"
#include "base/keys.h"
#include "tests/support/harness.h"

namespace corvane {
namespace {

using testing::attr_at;
using testing::Harness;
using testing::row_text;

// Runs the main menu until the scripted keys run out (or it returns).
// Returns true when the menu returned by itself.
bool run_menu(Harness& h) {
  try {
    ORDER_MENU(*h.rt);
    return true;
  } catch (const platform::ScriptExhausted&) { return false; }
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override { h.open_all(); }
  const platform::CellGrid& frame() { return h.term.frame(); }
  Harness h;
};

TEST_F(MenuTest, TitleLeftWithEscEndsWithoutTheMenuWaiting) {
  for (uint16_t k : {key::kEsc, key::kCtrlEsc}) {
    Harness fresh;
    fresh.open_all();
    fresh.term.push(k);
    EXPECT_TRUE(run_menu(fresh)) << k;
    EXPECT_EQ(fresh.term.keys_read(), 1u) << k;
  }
}

TEST_F(MenuTest, TitleShowsItsBlinkingPromptAndBeepsOnOtherKeys) {
  h.term.push({'A', key::kF1});
  EXPECT_FALSE(run_menu(h));
  // The title window opens at screen row 2, column 3; the prompt is on its row 20.
  EXPECT_EQ(row_text(frame(), 21, 30, 23), "PRESS ENTER TO CONTINUE");
  EXPECT_EQ(attr_at(frame(), 21, 30), 0xF8);  // dark grey on light grey, blinking
  EXPECT_EQ(row_text(frame(), 2, 3, 1), "\xC9");
  EXPECT_EQ(h.term.beeps(), 2);
}

TEST_F(MenuTest, UpOnTheTitleWaitsAgainWithoutABeep) {
  h.term.push(key::kUp);
  EXPECT_FALSE(run_menu(h));
  EXPECT_EQ(h.term.beeps(), 0);
  EXPECT_EQ(row_text(frame(), 21, 30, 23), "PRESS ENTER TO CONTINUE");
}

TEST_F(MenuTest, MainMenuAfterTheTitle) {
  h.term.push(key::kEnter);
  EXPECT_FALSE(run_menu(h));
  // Window at row 3, column 17: the bar on "Contact Processing" (window row 8, column 16).
  EXPECT_EQ(row_text(frame(), 10, 32, 18), "Contact Processing");
  EXPECT_EQ(attr_at(frame(), 10, 32), 0x07);
  EXPECT_EQ(attr_at(frame(), 12, 33), 0x70);
  EXPECT_EQ(row_text(frame(), 6, 33, 17), "*** Quillmark ***");
  EXPECT_EQ(row_text(frame(), 7, 19, 8), "10:30:00");
  EXPECT_EQ(row_text(frame(), 7, 55, 8), "12/22/26");
  EXPECT_EQ(attr_at(frame(), 7, 19), 0x0E);
  EXPECT_EQ(attr_at(frame(), 7, 55), 0x0E);
  EXPECT_EQ(row_text(frame(), 7, 35, 12), "Corvane V2.2");
}

struct BarCase {
  const char* name;
  std::vector<uint16_t> keys;
  int row, col;  // screen position of the choice that must carry the bar
};

TEST_F(MenuTest, BarMoves) {
  const BarCase cases[] = {
      {"down wraps from Quit", {key::kEnd, key::kDown}, 10, 32},
      {"shift-tab wraps to Quit", {key::kShiftTab}, 16, 39},
      {"letter moves without choosing", {'P'}, 14, 35},
      {"tab moves on", {key::kTab}, 12, 33},
  };
  for (const auto& c : cases) {
    Harness fresh;
    fresh.open_all();
    fresh.term.push(key::kEnter);
    for (auto k : c.keys) fresh.term.push(k);
    EXPECT_FALSE(run_menu(fresh)) << c.name;
    EXPECT_EQ(attr_at(fresh.term.frame(), c.row, c.col), 0x07) << c.name;
  }
}

TEST_F(MenuTest, QuitEscAndCtrlEscLeaveTheMainMenu) {
  const std::vector<uint16_t> scripts[] = {
      {key::kEnter, 'Q', key::kEnter},
      {key::kEnter, key::kEsc},
      {key::kEnter, key::kCtrlEsc},
  };
  for (const auto& keys : scripts) {
    Harness fresh;
    fresh.open_all();
    for (auto k : keys) fresh.term.push(k);
    EXPECT_TRUE(run_menu(fresh));
  }
}

TEST_F(MenuTest, MaintenanceMenuOpensCentredAndReturnsToItsChoice) {
  h.term.push({key::kEnter, 'F', key::kEnter});
  EXPECT_FALSE(run_menu(h));
  EXPECT_EQ(row_text(frame(), 4, 16, 1), "\xC9");
  EXPECT_EQ(row_text(frame(), 22, 65, 1), "\xBC");
  EXPECT_EQ(row_text(frame(), 5, 30, 23), "MASTER FILE MAINTENANCE");
  EXPECT_EQ(attr_at(frame(), 8, 35), 0x07);  // bar on "SUBJECT FILE"

  Harness back;
  back.open_all();
  back.term.push({key::kEnter, 'F', key::kEnter, key::kEsc});
  EXPECT_FALSE(run_menu(back));
  EXPECT_EQ(attr_at(back.term.frame(), 12, 33), 0x07);       // bar on "File Maintenance"
  EXPECT_EQ(row_text(back.term.frame(), 4, 17, 1), "\xB3");  // main menu frame again
}

TEST_F(MenuTest, ReportsMenuOpensRightOfItsChoice) {
  h.term.push({key::kEnter, 'P', key::kCtrlEnter});
  EXPECT_FALSE(run_menu(h));
  EXPECT_EQ(row_text(frame(), 6, 48, 1), "\xC9");
  EXPECT_EQ(row_text(frame(), 6, 80, 1), "\xBB");
  EXPECT_EQ(row_text(frame(), 7, 58, 12), "Reports Menu");
  EXPECT_EQ(attr_at(frame(), 10, 58), 0x07);  // bar on "Subject List"
}

TEST_F(MenuTest, SubMenuBarStartsOnTheFirstChoiceEachCall) {
  // Into maintenance, move to QUIT TO MAIN and take it, then enter again.
  h.term.push({key::kEnter, 'F', key::kEnter, 'Q', key::kEnter, key::kEnter});
  EXPECT_FALSE(run_menu(h));
  EXPECT_EQ(attr_at(frame(), 8, 35), 0x07);
}

}  // namespace
}  // namespace corvane

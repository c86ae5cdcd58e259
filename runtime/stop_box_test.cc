/*
 * Drives Runtime::STOP with scripted keys and checks the frame shown at each wait, the beeps and
 * the cells left behind. The fixture leaves F2 as the last key, lays dots across the message row
 * and copies the cells, so a test can tell whether the box put everything back. Each test queues
 * its keys before calling STOP, because the call ends only on a key it reads.
 */
#include <gtest/gtest.h>

#include "screen/box.h"
#include "runtime/runtime.h"
#include "base/keys.h"
#include "tests/support/harness.h"

namespace corvane {
namespace {

using testing::row_text;

// The frames the user saw each time the box waited for a key.
struct StopBoxTest : ::testing::Test {
  StopBoxTest() {
    h.term.push({key::F(2)});
    h.rt->read_key();  // KEYCODE() F2 before the box
    // Hooked up after F2 has been read, so that key adds no frame and seen[0] is the box's first
    // wait.
    h.term.on_key = [this](uint16_t) { seen.push_back(h.term.frame()); };
    for (int c = 1; c <= 80; ++c) h.rt->cells.at(12, c) = {'.', 0x1E};
    before = h.rt->cells;
  }
  testing::Harness h;
  std::vector<platform::CellGrid> seen;
  platform::CellGrid before;
};

TEST_F(StopBoxTest, ShowsTheMessageCutTo46InQuotesAndReturnsOnEnter) {
  const std::string message = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx";  // 60
  h.term.push({'x', key::kEnter});
  h.rt->STOP(message);

  ASSERT_EQ(seen.size(), 2u);
  const platform::CellGrid& g = seen[0];
  EXPECT_EQ(g.at(10, 16).ch, screen::box::kTopLeft);
  EXPECT_EQ(g.at(10, 65).ch, screen::box::kTopRight);
  EXPECT_EQ(g.at(16, 16).ch, screen::box::kBottomLeft);
  EXPECT_EQ(g.at(16, 65).ch, screen::box::kBottomRight);
  EXPECT_EQ(g.at(13, 16).ch, screen::box::kVertical);
  EXPECT_NE(row_text(g, 10, 16, 50).find(" Program Stop "), std::string::npos);
  // The 46 characters and two quotes fill the 48 columns inside the frame exactly; the cut falls
  // after 'j'.
  EXPECT_EQ(row_text(g, 12, 17, 48), "'" + message.substr(0, 46) + "'");
  EXPECT_NE(row_text(g, 14, 17, 48).find("Press Esc to quit program, Enter to continue"),
            std::string::npos);
  EXPECT_EQ(row_text(g, 12, 15, 1), ".");  // nothing outside the box is touched
  EXPECT_EQ(row_text(g, 12, 66, 1), ".");
  EXPECT_EQ(h.term.beeps(), 1);  // the letter
  EXPECT_EQ(h.rt->cells.cells, before.cells);
  EXPECT_EQ(h.rt->screen.KEYCODE(), key::F(2));
}

TEST_F(StopBoxTest, WithoutAMessageGivesNoReasonAndCtrlEnterContinues) {
  h.term.push({key::kCtrlEnter});
  h.rt->STOP();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(row_text(seen[0], 12, 17, 48).find("NO REASON GIVEN"), std::string::npos);
  EXPECT_EQ(h.rt->cells.cells, before.cells);
  EXPECT_EQ(h.term.beeps(), 0);
}

TEST_F(StopBoxTest, EscCtrlEscAndCtrlQQuit) {
  for (uint16_t k : {key::kEsc, key::kCtrlEsc, key::kCtrlQ}) {
    h.term.push({key::kTab, k, key::kEnter});
    EXPECT_THROW(h.rt->STOP("going"), QuitProgram) << k;
    EXPECT_EQ(h.term.keys_left(), 1u) << k;  // ended at once
    // Takes the unread Enter off the queue; left there, it would close the next pass's box before
    // its Tab and quit key.
    h.term.read_key();
  }
  EXPECT_EQ(h.term.beeps(), 3);  // each Tab
}

TEST_F(StopBoxTest, OtherKeysOnlyBeep) {
  h.term.push({key::kShiftEnter, key::kF1, ' ', key::Ctrl('E'), key::kEnter});
  h.rt->STOP("wait");
  EXPECT_EQ(h.term.beeps(), 4);
  EXPECT_EQ(seen.size(), 5u);
}

}  // namespace
}  // namespace corvane

// Screen writing, colour override, centring, time, date and help naming.
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include "base/dates.h"
#include "platform/memory_files.h"
#include "tests/support/harness.h"

namespace corvane {
namespace {

using testing::attr_at;
using testing::row_text;

TEST(Center, TrimsAndPlacesTheOddBlankLeft) {
  struct Case {
    std::string_view text;
    int width;
    std::string want;
  };
  const Case cases[] = {
      {"ABC", 8, "   ABC  "},
      {"  ABC   ", 8, "   ABC  "},
      {"ABCD", 8, "  ABCD  "},
      {"OPENING FILE: SUBJECT", 80,
       std::string(30, ' ') + "OPENING FILE: SUBJECT" + std::string(29, ' ')},
      {"", 4, "    "},
      {"ABCDEF", 3, "ABCDEF"},  // longer than the width: the text as it is
      {"AB", -2, "AB"},
  };
  for (const Case& c : cases) EXPECT_EQ(Runtime::CENTER(c.text, c.width), c.want) << c.text;
  // The result stops at 255 characters, whether the text or the width asks for more.
  EXPECT_EQ(Runtime::CENTER(std::string(300, 'X'), 80).size(), 255u);
  EXPECT_EQ(Runtime::CENTER("X", 400).size(), 255u);
}

TEST(Override, BlankAndShowTakeTheOverrideColoursOnlyWhileItIsOn) {
  testing::Harness h;
  Runtime& rt = *h.rt;
  // Row 5 starts in a colour other than the 0x07 of the untouched cells, so that a kept and a
  // changed attribute can be told apart.
  for (int c = 1; c <= 80; ++c) rt.cells.at(5, c) = {'x', 0x1E};

  rt.BLANK(5, 1, 1, 40);  // no override: the cells keep their colours
  EXPECT_EQ(row_text(rt.cells, 5, 1, 41), std::string(40, ' ') + "x");
  EXPECT_EQ(attr_at(rt.cells, 5, 1), 0x1E);

  // Black on light grey: 0 | 7 << 4 is 0x70.
  rt.SETHUE(0, 7);
  EXPECT_EQ(rt.hue(), 0x70);
  rt.BLANK(5, 1, 1, 80);
  EXPECT_EQ(attr_at(rt.cells, 5, 80), 0x70);
  EXPECT_EQ(attr_at(rt.cells, 4, 1), 0x07);  // only the rectangle
  rt.SHOW(6, 78, "ABCDE");                   // cut at column 80
  EXPECT_EQ(row_text(rt.cells, 6, 78, 3), "ABC");
  EXPECT_EQ(attr_at(rt.cells, 6, 78), 0x70);

  rt.SETHUE(16 + 14, 1);  // blinking yellow on blue
  EXPECT_EQ(rt.hue(), 0x80 | 0x1E);

  // Column 1 of row 6 was not written while the override was on, so it must still have 0x07 after
  // the next SHOW.
  rt.SETHUE();
  EXPECT_EQ(rt.hue(), -1);
  rt.SHOW(6, 1, "Z");
  EXPECT_EQ(attr_at(rt.cells, 6, 1), 0x07);
}

TEST(Override, WritesOutsideTheScreenAreDropped) {
  testing::Harness h;
  Runtime& rt = *h.rt;
  const platform::CellGrid before = rt.cells;
  rt.SHOW(0, 1, "A");
  rt.SHOW(26, 1, "A");
  rt.SHOW(3, 81, "A");
  // The first rectangle starts at row 30, past the last row. The second ends at row 1 - 3 - 1 =
  // -3, before its start. Neither may touch a cell.
  rt.BLANK(30, 1, 5, 5);
  rt.BLANK(1, 1, -3, 80);
  EXPECT_EQ(rt.cells.cells, before.cells);
  rt.SHOW(3, -1, "ABC");  // only what falls inside
  EXPECT_EQ(row_text(rt.cells, 3, 1, 2), "C ");
  rt.BLANK();
  for (const platform::Cell& cell : rt.cells.cells) EXPECT_EQ(cell.ch, ' ');
}

TEST(Clock, TodayAndTimeNumbers) {
  testing::Harness h;
  Runtime& rt = *h.rt;
  // The harness clock starts at 10:30 on 22 December 2026.
  EXPECT_EQ(rt.TODAY(), dates::day_number(2026, 12, 22));
  EXPECT_EQ(rt.CLOCK(), ((10 * 60 + 30) * 60) * 100 + 1);
  h.clock.set({1991, 3, 5, 0, 0, 0, 0});
  EXPECT_EQ(rt.TODAY(), 69463);
  EXPECT_EQ(rt.CLOCK(), 1);  // midnight
  // The last hundredth of the day gives 24 * 60 * 60 * 100, as counting starts at 1.
  h.clock.set({1991, 3, 5, 23, 59, 59, 99});
  EXPECT_EQ(rt.CLOCK(), 8640000);
  h.clock.set({2150, 1, 1, 0, 0, 0, 0});  // beyond the calendar: no date
  EXPECT_EQ(rt.TODAY(), 0);
}

TEST(Age, WithoutABaseIsTodaysAge) {
  testing::Harness h;  // today is 22 December 2026
  // This birthday is tomorrow, so the year is not complete: 2026 - 1970 - 1 = 55. Born one day
  // earlier, the person turns 56 today.
  EXPECT_EQ(h.rt->AGE(dates::day_number(1970, 12, 23)), "55 YRS");
  EXPECT_EQ(h.rt->AGE(dates::day_number(1970, 12, 22)), "56 YRS");
  EXPECT_EQ(h.rt->AGE(0), "");
}

TEST(Help, NamesTheFileAndAnUpperCaseTopic) {
  struct Case {
    std::string_view file, topic, want_file, want_topic;
  };
  // An extension is added only where the last part of the path has none, so HELP.TXT keeps its
  // own. Topics are cut to 8 characters.
  const Case cases[] = {
      {"CORVANE.HLP", "", "CORVANE.HLP", ""},
      {"CORVANE", "main_hel", "CORVANE.HLP", "MAIN_HEL"},
      {"help/CORVANE", "toolongtopic", "help/CORVANE.HLP", "TOOLONGT"},
      {"my.dir/HELP", "", "my.dir/HELP.HLP", ""},
      {"HELP.TXT", "x", "HELP.TXT", "X"},
  };
  for (const Case& c : cases) {
    // Each case has its own harness, so a name or topic left by the case before cannot make it
    // pass.
    testing::Harness h;
    h.rt->HELP(c.file, c.topic);
    EXPECT_EQ(h.rt->help_file(), c.want_file);
    EXPECT_EQ(h.rt->help_topic(), c.want_topic);
  }
}

TEST(Keys, ReadKeyPresentsTheScreenAndSetsKeycode) {
  testing::Harness h;
  h.term.push({'A'});
  // SHOW changes the cells only; the Q is found in the terminal's frame below because read_key()
  // presents them.
  h.rt->SHOW(1, 1, "Q");
  EXPECT_TRUE(h.rt->key_waiting());
  EXPECT_EQ(h.rt->read_key(), 'A');
  EXPECT_EQ(h.rt->screen.KEYCODE(), 'A');
  EXPECT_EQ(row_text(h.term.frame(), 1, 1, 1), "Q");
  EXPECT_FALSE(h.rt->key_waiting());
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(Clear, VariablesToBlanksLowestAndHighest) {
  std::string s = "ABC";
  int16_t i = 5;
  double d = 2.5;
  Runtime::CLEAR(s);
  Runtime::CLEAR(i);
  Runtime::CLEAR(d);
  EXPECT_EQ(s, "   ");
  EXPECT_EQ(i, 0);
  EXPECT_EQ(d, 0.0);
  Runtime::CLEAR(s, -1);
  Runtime::CLEAR(i, -1);
  // The count is needed, because a string built from a bare literal would end at its first zero
  // character.
  EXPECT_EQ(s, std::string(3, '\0'));
  EXPECT_EQ(i, INT16_MIN);
  Runtime::CLEAR(s, 1);
  Runtime::CLEAR(i, 1);
  EXPECT_EQ(s, "\xFF\xFF\xFF");
  EXPECT_EQ(i, INT16_MAX);
}

// Waiting for a key with none typed ahead, the program flushes what it changed into the files
// themselves: after a power cut they hold the record even without the log. While keys are
// typed ahead nothing is flushed.
TEST(IdleCheckpoint, AWaitWithNoKeyAheadFlushesTheFiles) {
  for (bool typed_ahead : {true, false}) {
    SCOPED_TRACE(typed_ahead ? "typed ahead" : "idle");
    platform::MemoryFileSystem fs;
    testing::Harness h{&fs};
    h.open_all();
    // Flushing here leaves the record added below as the change that the wait has to write.
    h.rt->db.checkpoint();
    h.rt->db.CLEAR(storage::FileId::Contacts);
    h.rt->db.set(storage::CON.NAME, "FLUSHED");
    h.rt->db.ADD(storage::FileId::Contacts);
    ASSERT_EQ(h.rt->db.ERRORCODE(), 0);
    // Counted after ADD, so that syncs made by ADD itself are not taken for the flush.
    const uint64_t syncs = fs.syncs();
    if (typed_ahead) {
      h.term.push('x');
      EXPECT_EQ(h.rt->read_key(), 'x');
      EXPECT_EQ(fs.syncs(), syncs);
      continue;
    }
    // With no key scripted the wait ends in an exception, but next_key() makes its checkpoint
    // before it reads, so the flush is already done.
    EXPECT_THROW(h.rt->read_key(), platform::ScriptExhausted);
    EXPECT_GT(fs.syncs(), syncs);
    // With the log removed as well, a new engine has only the data files to read, so the name it
    // finds must have been flushed into them.
    fs.crash(platform::MemoryFileSystem::Crash::Drop);
    fs.remove(h.dir.file("CORVANE.LOG"));
    storage::Engine e(fs, h.dir.path(), nullptr);
    e.GET(storage::FileId::Contacts, 1);
    ASSERT_EQ(e.ERRORCODE(), 0);
    // Only the 7 characters of the name are compared, leaving out whatever fills the rest of the
    // field.
    EXPECT_EQ(e.str(storage::CON.NAME).substr(0, 7), "FLUSHED");
  }
}

}  // namespace
}  // namespace corvane

// The subject list by key script: rows shown, where the bar is, and what is written.
#include <algorithm>

#include "procedures/tables/table_test_support.h"

namespace corvane::tables::testing {
namespace {

// The list's window opens at screen row 2, column 1; its rows are screen rows 5 to 19.
constexpr int kTitleRow = 3, kFirstRow = 5, kPage = 15, kBarColour = 0x07;

class CustomerTest : public TableTest {
 protected:
  void add_subjects(int n) {
    for (int i = 1; i <= n; ++i) add_subject(numbered("S", i), day(1990, 1, i), "MONI");
  }
  std::string name_on(int k) { return trim(text_at(kFirstRow + k - 1, 3, 30)); }
  // Row (1..15) under the bar, 0 when none.
  int bar_row() {
    for (int k = 1; k <= kPage; ++k)
      if (attr(kFirstRow + k - 1, 3) == kBarColour) return k;
    return 0;
  }
  // The rows show subjects first, first + 1, ... up to `last`, blanks below.
  void expect_rows(int first, int last) {
    for (int k = 1; k <= kPage; ++k) {
      const int n = first + k - 1;
      EXPECT_EQ(name_on(k), n <= last ? numbered("S", n) : "") << "row " << k;
    }
  }
};

struct Move {
  const char* name;
  std::vector<uint16_t> keys;
  int first, bar;  // subject on row 1; row of the bar
};

TEST_F(CustomerTest, BarKeysOnTwentySubjects) {
  using namespace key;
  add_subjects(20);
  const std::vector<Move> moves = {
      {"opens on the first page", {}, 1, 1},
      {"PgDn moves by the five remaining", {kPgDn}, 6, 1},
      {"PgDn at the end changes nothing", {kPgDn, kPgDn}, 6, 1},
      {"Down on the bottom row scrolls by one", {kEnd, kDown}, 2, 15},
      {"Down twice past the bottom", {kEnd, kDown, kDown}, 3, 15},
      {"Up on the top row scrolls back", {kPgDn, kUp}, 5, 1},
      {"Up at the start changes nothing", {kUp}, 1, 1},
      {"PgUp after PgDn", {kPgDn, kPgUp}, 1, 1},
      {"Ctrl-PgDn: last page, bar on its last row", {kCtrlPgDn}, 6, 15},
      {"Down after the last subject changes nothing", {kCtrlPgDn, kDown}, 6, 15},
      {"Ctrl-PgUp: first page, bar on row 1", {kCtrlPgDn, kCtrlPgUp}, 1, 1},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    for (uint16_t k : m.keys) term().push(k);
    EXPECT_FALSE(run(CUSTOMER));
    expect_rows(m.first, 20);
    EXPECT_EQ(bar_row(), m.bar);
  }
}

TEST_F(CustomerTest, BarKeysOnAPartlyFilledPage) {
  using namespace key;
  add_subjects(5);
  const std::vector<Move> moves = {
      {"Down on the last row runs to the bottom and comes back on row 1",
       {kDown, kDown, kDown, kDown, kDown},
       1,
       1},
      {"Ctrl-PgDn puts the bar on the last subject", {kCtrlPgDn}, 1, 5},
      {"PgDn changes nothing", {kPgDn}, 1, 1},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    for (uint16_t k : m.keys) term().push(k);
    EXPECT_FALSE(run(CUSTOMER));
    expect_rows(m.first, 5);
    EXPECT_EQ(bar_row(), m.bar);
  }
}

TEST_F(CustomerTest, AddedSubjectIsLocatedWithTheBarOnIt) {
  struct Case {
    const char* name;
    int first, bar;  // subject on row 1 (numbered in twos), row of the bar
  };
  // Subjects S02, S04, ... S40.
  for (int i = 1; i <= 20; ++i) add_subject(numbered("S", 2 * i), day(1990, 1, i));
  // S11 starts the page; S39 has only S40 after it, so the page is the last one (S14 to S40,
  // S11 included in the file by then).
  const Case cases[] = {{"S11", 11, 1}, {"S39", 14, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    add_subject_through_form(c.name);
    EXPECT_FALSE(run(CUSTOMER));
    EXPECT_EQ(trim(text_at(kFirstRow, 3, 30)), numbered("S", c.first));
    EXPECT_EQ(trim(text_at(kFirstRow + c.bar - 1, 3, 30)), c.name);
    EXPECT_EQ(attr(kFirstRow + c.bar - 1, 3), kBarColour);
  }
  const auto names = column(storage::SUB.NAME);
  EXPECT_EQ(names.size(), 22u);
  EXPECT_NE(std::find(names.begin(), names.end(), "S39"), names.end());
}

TEST_F(CustomerTest, ChangeFromTheBar) {
  struct Case {
    const char* name;
    std::vector<uint16_t> form_keys;  // in the subject form, opened on row 5 (S05)
    const char* first;                // subject on row 1 afterwards
    int bar;
    const char* on_bar;
  };
  const Case cases[] = {
      // S99 sorts last: the rebuilt page is the last page, with the bar on S99.
      {"renamed: the page is rebuilt around it",
       {key::kCtrlHome, 'S', '9', '9', key::kCtrlEnter},
       "S07",
       15,
       "S99"},
      {"abandoned: the page stays", {key::kEsc}, "S01", 5, "S05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().SET(storage::SUB.SUB_KEY);
    for (;;) {  // a fresh file of S01 .. S20 for each case
      db().NEXT(FileId::Subject);
      if (db().ERRORCODE() != 0) break;
      db().DELETE(FileId::Subject);
    }
    add_subjects(20);
    keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter});
    for (uint16_t k : c.form_keys) term().push(k);
    EXPECT_FALSE(run(CUSTOMER));
    EXPECT_TRUE(shown("Record will be Changed"));
    EXPECT_EQ(name_on(1), c.first);
    EXPECT_EQ(bar_row(), c.bar);
    EXPECT_EQ(name_on(c.bar), c.on_bar);
    const auto names = column(storage::SUB.NAME);
    EXPECT_EQ(names.size(), 20u);
    EXPECT_NE(std::find(names.begin(), names.end(), c.on_bar), names.end());
  }
}

TEST_F(CustomerTest, DeletingRowFourKeepsTheFirstRowAndTheBar) {
  add_subjects(20);
  // Del on row 4, Enter confirms in the form.
  keys({key::kDown, key::kDown, key::kDown, key::kDel, key::kEnter});
  EXPECT_FALSE(run(CUSTOMER));
  EXPECT_EQ(name_on(1), "S01");
  EXPECT_EQ(name_on(4), "S05");
  EXPECT_EQ(name_on(15), "S16");
  EXPECT_EQ(bar_row(), 4);
  const auto names = column(storage::SUB.NAME);
  EXPECT_EQ(names.size(), 19u);
  EXPECT_EQ(std::find(names.begin(), names.end(), "S04"), names.end());
}

TEST_F(CustomerTest, EmptyFileOpensTheFormAndClosesWhenNothingIsAdded) {
  keys({key::kEsc});
  EXPECT_TRUE(run(CUSTOMER));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(row_of("Record will be Added", &frames[0]));
  EXPECT_EQ(term().keys_left(), 0u);
  EXPECT_TRUE(column(storage::SUB.NAME).empty());
}

TEST_F(CustomerTest, EmptyFileGetsItsFirstSubject) {
  add_subject_through_form("FIRST");
  EXPECT_FALSE(run(CUSTOMER));
  EXPECT_EQ(name_on(1), "FIRST");
  EXPECT_EQ(bar_row(), 1);
  EXPECT_EQ(column(storage::SUB.NAME), std::vector<std::string>{"FIRST"});
}

TEST_F(CustomerTest, PickerOutcomes) {
  add_subjects(3);
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int16_t action;      // ACTION on return
    const char* picked;  // SUB:NAME on return, when picked
    bool form_opened;
  };
  const Case cases[] = {
      {"Enter picks", {key::kDown, key::kEnter}, 0, "S02", false},
      {"Esc declines", {key::kEsc}, 4, nullptr, false},
      {"Ctrl-Esc declines", {key::kCtrlEsc}, 4, nullptr, false},
      {"Ctrl-Enter opens the form for change, Esc there and on the bar",
       {key::kDown, key::kCtrlEnter, key::kEsc, key::kEsc},
       4,
       nullptr,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt().db.CLEAR(FileId::Subject);
    rt().db.set(storage::SUB.NAME, "NOBODY");
    for (uint16_t k : c.keys) term().push(k);
    EXPECT_TRUE(run(CUSTOMER, action::kPick));
    EXPECT_EQ(rt().ACTION, c.action);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(trim(text_at(kFirstRow, 3, 30, &frames[0])), "S01") << "opens on the first page";
    if (c.picked) {
      EXPECT_EQ(trim(db().str(storage::SUB.NAME)), c.picked);
      EXPECT_EQ(db().POINTER(FileId::Subject), 2);
    }
    EXPECT_EQ(shown("Record will be Changed"), c.form_opened);
  }
}

TEST_F(CustomerTest, AgeColumnShowsTheWholeYears) {
  // Today is 22 December 2026.
  add_subject("A TWENTY", day(2006, 12, 22));
  add_subject("B EIGHT MONTHS", day(2026, 4, 22));
  add_subject("C NO DATE", 0);
  add_subject("D A HUNDRED AND FOUR", day(1922, 3, 1));
  EXPECT_FALSE(run(CUSTOMER));
  EXPECT_EQ(text_at(kFirstRow, 47, 2), "20");
  EXPECT_EQ(text_at(kFirstRow + 1, 47, 2), "0 ");
  EXPECT_EQ(text_at(kFirstRow + 2, 47, 2), "  ");
  EXPECT_EQ(text_at(kFirstRow + 2, 37, 8), "  /  /  ");
  EXPECT_EQ(text_at(kFirstRow + 3, 47, 2), "**");
}

}  // namespace
}  // namespace corvane::tables::testing

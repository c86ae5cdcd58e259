// The Find window by key script: what it shows as the user types, and Enter in each of the
// three places it opens from.
#include "procedures/tables/find.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "procedures/tables/table_test_support.h"

namespace corvane::tables::testing {
namespace {

const std::string kJose = "JOS\x90 GARCIA";

class FindWindowTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    for (int i = 1; i <= 20; ++i) add_subject(numbered("S", i), day(1990, 1, i), "MONI");
    add_subject(kJose, day(1980, 5, 5), "SPOOKY");
    for (int i = 1; i <= 14; ++i)
      add_contact("S05", day(2020, 1, i), "ABC", numbered("CORNER ", i));
    contact_ = add_contact("S05", day(2020, 2, 1), "XYZ", "PARKED RED HONDA BY THE STORE");
  }
  // Screen row of the first row of matches, from the window's frame.
  int find_row(std::string_view text) { return row_of(text); }

  int32_t contact_ = 0;
};

TEST_F(FindWindowTest, TypingFillsTheRowsWithTheMatchesAndMarksTheWordsFound) {
  keys({kFindKey});
  type("red hon");
  EXPECT_FALSE(run(CUSTOMER));
  EXPECT_EQ(golden_text(1, 8),
            "╔══════════════════════════════════════════════════════════════════════════════╗\n"
            "║                              Find in All Files                               ║\n"
            "╠══════════════════════════════════════════════════════════════════════════════╣\n"
            "║ Find: red hon                                                                ║\n"
            "╟──────────────────────────────────────────────────────────────────────────────╢\n"
            "║ Subject                        Where            Text                         ║\n"
            "║ S05                            contact 02/01/20 PARKED RED HONDA BY THE STOR ║\n"
            "║                                                                              ║\n");
  // The line in the selected colour with the cursor after the text; the words found marked.
  EXPECT_EQ(attr(4, 9), 0x78);
  EXPECT_EQ(term().cursor_row(), 4);
  EXPECT_EQ(term().cursor_col(), 16);
  EXPECT_EQ(golden_colours(7, 1),
            "WWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRBBBRBBBBBRRRRRRRRRRRRWW\n");
}

TEST_F(FindWindowTest, AccentsAndCaseDoNotMatterAndANameRanksFirst) {
  add_associate("S01", "JOSE GARCIA");
  keys({kFindFunctionKey});
  type("jose");
  EXPECT_FALSE(run(CUSTOMER));
  EXPECT_EQ(text_at(7, 3, 30), pad(kJose, 22) + " 5/05/80") << "the date of birth beside it";
  EXPECT_EQ(trim(text_at(7, 34, 16)), "NAME");
  EXPECT_EQ(trim(text_at(8, 3, 30)), "S01");
  EXPECT_EQ(trim(text_at(8, 34, 16)), "associate");
}

// Subjects of one name are told apart on their rows by the date of birth, or the moniker
// where there is none; records of the other files belong to the name and show it alone.
TEST_F(FindWindowTest, SubjectsOfOneNameShowTheirDateOfBirthOrMoniker) {
  add_subject("SMITH JOHN", day(1985, 2, 3), "");
  add_subject("SMITH JOHN", day(1988, 7, 9), "");
  add_subject("SMITH JOHN", 0, "THE VERY TALL ONE");
  add_associate("SMITH JOHN", "JOHN SMITH");
  keys({kFindKey});
  type("smith john");
  EXPECT_FALSE(run(CUSTOMER));
  std::vector<std::string> rows;
  for (int r = 7; r <= 21; ++r)
    if (!trim(text_at(r, 3, 30)).empty()) rows.push_back(text_at(r, 3, 30));
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{pad("SMITH JOHN"), "SMITH JOHN             2/03/85",
                                            "SMITH JOHN             7/09/88",
                                            "SMITH JOHN        THE VERY TAL"}));
}

// Nothing matches: the first row says so; typing on brings the matches back.
TEST_F(FindWindowTest, NothingMatchingShowsALineSayingSo) {
  struct Case {
    const char* typed;
    const char* first_row;
  };
  const Case cases[] = {{"zebra", "No match in any file"},
                        {"zebra\b\b\b\b\bspooky", kJose.c_str()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    keys({kFindKey});
    for (const char* p = c.typed; *p; ++p) keys({*p == '\b' ? key::kBackspace : uint16_t(*p)});
    EXPECT_FALSE(run(CUSTOMER));
    EXPECT_EQ(trim(text_at(7, 3, 21)), c.first_row);
    EXPECT_EQ(trim(text_at(8, 3, 30)), "");
  }
}

TEST_F(FindWindowTest, EnterOnTheSubjectListPutsTheBarOnTheSubject) {
  keys({kFindKey});
  type("s17");
  keys({key::kDown, key::kEnter});
  EXPECT_FALSE(run(CUSTOMER));
  // The subject list is back, rebuilt around S17 (the last page, as fewer than a page of
  // subjects follow it), with the bar on it.
  ASSERT_EQ(row_of("Master Subject List"), 3);
  const int row = row_of("S17");
  ASSERT_GT(row, 0);
  EXPECT_EQ(attr(row, 3), 0x07);
}

TEST_F(FindWindowTest, EnterInThePickerPicksTheSubject) {
  keys({kFindKey});
  type("spooky");
  keys({key::kDown, key::kEnter});
  EXPECT_TRUE(run(CUSTOMER, action::kPick));
  EXPECT_EQ(rt().ACTION, action::kDone);
  EXPECT_EQ(trim(db().str(storage::SUB.NAME)), kJose);
}

TEST_F(FindWindowTest, EnterFromContactProcessingOpensTheSubjectsContactsOnTheMatchedOne) {
  keys({kFindKey});
  type("honda");
  keys({key::kDown, key::kEnter});
  EXPECT_FALSE(run(PROCESS));
  EXPECT_EQ(trim(rt().CURRENT_SUBJECT), "S05");
  const int row = row_of("PARKED RED HONDA");
  ASSERT_GT(row, 0);
  EXPECT_EQ(attr(row, 11), 0x07) << "the bar is on the matched contact";
  EXPECT_EQ(trim(text_at(4, 49, 30)), "S05");
}

TEST_F(FindWindowTest, EscGoesBackToTheLineAndLeavesFromThere) {
  // Esc on the rows: back to the line (typing goes on there); Esc on the line: out, with
  // the subject list as it was.
  keys({kFindKey});
  type("s1");
  keys({key::kDown, key::kDown, key::kEsc});
  type("7");
  keys({key::kEsc});
  EXPECT_FALSE(run(CUSTOMER));
  EXPECT_EQ(row_of("Find in All Files"), 0);
  EXPECT_EQ(trim(text_at(5, 3, 30)), kJose);
  EXPECT_EQ(attr(5, 3), 0x07);
}

TEST_F(FindWindowTest, CtrlEscLeavesFromTheRows) {
  keys({kFindKey});
  type("s1");
  keys({key::kDown, key::kCtrlEsc});
  EXPECT_FALSE(run(CUSTOMER));
  EXPECT_EQ(row_of("Find in All Files"), 0);
  EXPECT_EQ(row_of("Master Subject List"), 3);
}

TEST_F(FindWindowTest, PagesMoveThroughTheMatches) {
  struct Case {
    const char* name;
    const char* query;
    std::vector<uint16_t> keys;
    int row;              // screen row of the bar
    const char* subject;  // shown there
  };
  using namespace key;
  const Case cases[] = {
      // Twenty subjects with the moniker, the last added first.
      {"PgDn shows the next page", "moni", {kDown, kPgDn}, 7, "S05"},
      {"PgUp comes back", "moni", {kDown, kPgDn, kPgUp}, 7, "S20"},
      {"Down on the last row scrolls by one", "moni", {kDown, kEnd, kDown}, 21, "S05"},
      {"Ctrl-PgDn: the last match on the last row", "moni", {kDown, kCtrlPgDn}, 21, "S01"},
      {"PgDn on the last page: the bar to the last match", "corner", {kDown, kPgDn}, 20, "S05"},
      {"Up on the first match goes back to the line", "moni", {kDown, kUp}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keys({kFindKey});
    type(c.query);
    for (uint16_t k : c.keys) keys({k});
    EXPECT_FALSE(run(CUSTOMER));
    int bar = 0;
    for (int r = 7; r <= 21; ++r)
      if (attr(r, 3) == 0x07) bar = r;
    EXPECT_EQ(bar, c.row);
    if (bar) {
      EXPECT_EQ(trim(text_at(bar, 3, 21)), c.subject);
    } else {
      EXPECT_EQ(attr(4, 9), 0x78) << "the line is selected";
    }
  }
}

// Each key shows on the line before its matches are looked for, and a key typed while they
// are looked for is taken first: the rows then come for the line as it is, not as it was.
TEST_F(FindWindowTest, EachKeyShowsBeforeItsMatchesAndAKeyTypedMeanwhileComesFirst) {
  // Per frame of the window: the line and the subject on the first row.
  std::vector<std::pair<std::string, std::string>> frames;
  bool typed_meanwhile = false;
  term().on_present = [&](const CellGrid& g) {
    if (corvane::testing::row_text(g, 4, 3, 5) != "Find:") return;
    frames.push_back({trim(corvane::testing::row_text(g, 4, 9, 70)),
                      trim(corvane::testing::row_text(g, 7, 3, 30))});
    // The "n" comes while the matches of "red ho" are being looked for.
    if (!typed_meanwhile && frames.back() == std::pair<std::string, std::string>{"red ho", ""}) {
      term().type("n");
      typed_meanwhile = true;
    }
  };
  keys({kFindKey});
  type("red ho");
  EXPECT_FALSE(run(CUSTOMER));
  using Frame = std::pair<std::string, std::string>;
  const auto at = [&](const Frame& f) { return std::find(frames.begin(), frames.end(), f); };
  ASSERT_TRUE(typed_meanwhile);
  EXPECT_EQ(at({"red ho", "S05"}), frames.end()) << "the rows of a line already typed over";
  ASSERT_NE(at({"red hon", ""}), frames.end());
  ASSERT_NE(at({"red hon", "S05"}), frames.end());
  EXPECT_LT(at({"red hon", ""}), at({"red hon", "S05"}));
  EXPECT_EQ(frames.back(), (Frame{"red hon", "S05"}));
}

// The index file is made at the first Find of the folder; a deleted or damaged one is made
// again at the next. Each time row 25 tells the rebuild file by file, and is given back
// before the matches show.
TEST_F(FindWindowTest, AMissingOrDamagedIndexIsRebuiltWithAProgressLineBeforeTheMatches) {
  const struct {
    const char* what;
    void (*before)(const std::string& index);
    bool rebuilt;
  } cases[] = {
      {"no index yet", [](const std::string&) {}, true},
      {"a current index", [](const std::string&) {}, false},
      {"the index deleted", [](const std::string& p) { std::remove(p.c_str()); }, true},
      {"the index damaged",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary | std::ios::trunc) << "damaged";
       },
       true},
  };
  std::vector<std::string> progress;
  term().on_present = [&](const CellGrid& g) {
    const std::string r = corvane::testing::row_text(g, platform::kRows);
    if (r.find("REBUILDING FIND INDEX") != std::string::npos)
      progress.push_back(trim(r.substr(r.find_first_not_of(' '))));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c != &cases[0]) {
      // The program ends cleanly and starts again on the folder.
      rt().finder.checkpoint();
      rt().db.close_all();
      h.rt.reset();
      c.before(h.dir.file("CORVANE.FND"));
      h.rt = std::make_unique<Runtime>(
          Seams{h.term, h.clock, h.printer, h.posix, h.dir.path(), h.dir.path(), {}});
      h.open_all();
    }
    progress.clear();
    keys({kFindKey});
    type("spooky");
    EXPECT_FALSE(run(CUSTOMER));
    EXPECT_EQ(trim(text_at(7, 3, 21)), kJose);
    EXPECT_EQ(corvane::testing::row_text(screen(), platform::kRows).find("REBUILDING"),
              std::string::npos);
    if (!c.rebuilt) {
      EXPECT_EQ(progress, std::vector<std::string>{});
      continue;
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), "REBUILDING FIND INDEX FOR SUBJECT 0%");
    EXPECT_NE(std::find(progress.begin(), progress.end(), "REBUILDING FIND INDEX FOR SUBJECT 100%"),
              progress.end());
    EXPECT_EQ(progress.back(), "REBUILDING FIND INDEX FOR ADDRESS 100%");
  }
}

}  // namespace
}  // namespace corvane::tables::testing

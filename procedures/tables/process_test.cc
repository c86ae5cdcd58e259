// Contact processing by key script. Its window covers the whole screen: the name field is at
// row 4, column 49; the contact rows are rows 11 to 22, the date from column 12, the officer
// from 23 and the location from 31.
#include "procedures/tables/find.h"
#include "procedures/tables/table_test_support.h"

namespace corvane::tables::testing {
namespace {

// These follow the layout in process.cc: the row repeat starts at screen row 11 with twelve
// copies, and the location display sits at column 31 of each. Moving an item there means changing
// these too.
constexpr int kFirstRow = 11, kPage = 12, kLocationCol = 31;
constexpr uint8_t kBarColour = 0x07;

// Each test pushes its keys first and then calls run, which plays them against the screen. Run
// gives false when the keys run out with the screen still open, and true when a key has left it.
// Most checks then read the last screen, or the record buffers and files behind it. Two subjects
// are on file: SMITH with every header field filled, and ADAMS with a name to pick.
class ProcessTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    // The record buffer is emptied first, so that the SMITH record holds only the fields set
    // below.
    db().CLEAR(FileId::Subject);
    db().set(storage::SUB.NAME, "SMITH");
    db().set(storage::SUB.ADDRESS, "12 MAIN ST");
    db().set(storage::SUB.CITYSTATE, "SPRINGFIELD, IL");
    // Phone and zip are plain numbers; the screen's pictures split them. 2175550123 shows as (217)
    // 555-0123 and 627011234 as 62701-1234.
    db().set(storage::SUB.PHONE, 2175550123.0);
    db().set(storage::SUB.ZIP, 627011234.0);
    db().set(storage::SUB.DOB, static_cast<double>(day(1970, 6, 15)));
    add(FileId::Subject);
    // ADAMS sorts before SMITH, so it is the first row of the subject list and a single Enter
    // there picks it. It gets no contacts here, which the tests of the contact form count on.
    add_subject("ADAMS");
  }
  // The day of January and the LOC number rise together, so the number on a row tells the
  // contact's place in date order. As i is the day, n must not go beyond 31.
  void add_contacts(int n) {
    for (int i = 1; i <= n; ++i) add_contact("SMITH", day(1991, 1, i), "OFC", numbered("LOC ", i));
  }
  // Row k counts from 1: k = 1 reads screen row 11 and k = 12 reads row 22. A row with no contact
  // gives an empty string.
  std::string location_on(int k) { return trim(text_at(kFirstRow + k - 1, kLocationCol, 40)); }
  // Finds the bar by its colour at the location column, which works because the bar spans the
  // whole row, columns 11 to 71. The result counts from 1 like location_on, and 0 means that no
  // row has the bar.
  int bar_row() {
    for (int k = 1; k <= kPage; ++k)
      if (attr(kFirstRow + k - 1, kLocationCol) == kBarColour) return k;
    return 0;
  }
  // The Enter matters: typing alone changes the name field, but the contacts are fetched only once
  // the name is confirmed.
  void name(std::string_view n) {
    type(n);
    keys({key::kEnter});
  }
};

TEST_F(ProcessTest, FifteenContacts) {
  add_contacts(15);
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int first, bar;
  };
  // first is the contact number expected on row 1, and row k must then show first + k - 1. After
  // End and Down the page starts at 2, so row 12 shows 2 + 11 = 13. The last page of fifteen
  // starts at 15 - 12 + 1 = 4.
  const Case cases[] = {
      {"the first page holds the twelve earliest", {}, 1, 1},
      {"Down on row 12 shows the 13th on row 12", {key::kEnd, key::kDown}, 2, 12},
      {"Ctrl-PgDn shows 4 to 15", {key::kCtrlPgDn}, 4, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name field offers what CON:NAME holds, and the case before left SMITH there. Blanking it
    // starts each case from an empty field.
    db().set(storage::CON.NAME, "");
    name("SMITH");
    for (uint16_t k : c.keys) term().push(k);
    EXPECT_FALSE(run(PROCESS));
    for (int k = 1; k <= kPage; ++k)
      EXPECT_EQ(location_on(k), numbered("LOC ", c.first + k - 1)) << k;
    EXPECT_EQ(bar_row(), c.bar);
    EXPECT_EQ(trim(rt().CURRENT_SUBJECT), "SMITH");
  }
}

TEST_F(ProcessTest, OpensWithTheHeaderOfTheNameItHoldsAndNoRows) {
  add_contacts(2);
  // A one-digit hour, to show that the time is padded with a blank and not a zero: 9:05:07 fills
  // eight columns as " 9:05:07".
  h.clock.set({2026, 12, 22, 9, 5, 7, 0});
  struct Case {
    const char* name;
    const char* held;  // CON:NAME on entry
    const char *header_name, *address, *dob;
  };
  // The header is refreshed at every pass from the name held, before any Enter. A blank name finds
  // no subject, so the record is cleared and its zero birth date shows as bare slashes. SMITH is
  // found and fills the header at once.
  const Case cases[] = {
      {"first time in a run: a cleared subject", "", "", "", "  /  /  "},
      {"again after SMITH: SMITH at once", "SMITH", "SMITH", "12 MAIN ST", " 6/15/70"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().set(storage::CON.NAME, c.held);
    EXPECT_FALSE(run(PROCESS));  // the keys run out in the name field
    EXPECT_EQ(text_at(4, 49, 30), pad(c.held)) << "the name field offers the name held";
    EXPECT_EQ(text_at(4, 3, 30), pad(c.header_name));
    EXPECT_EQ(text_at(5, 3, 30), pad(c.address));
    EXPECT_EQ(text_at(8, 3, 8), c.dob);
    EXPECT_EQ(text_at(6, 49, 8), "12/22/26");
    EXPECT_EQ(text_at(7, 49, 8), " 9:05:07");
    EXPECT_EQ(location_on(1), "") << "no rows until a name is confirmed";
    // A name that is merely offered does not become the current subject, even when the header
    // already shows its record.
    EXPECT_EQ(trim(rt().CURRENT_SUBJECT), "");
  }
}

TEST_F(ProcessTest, SubjectWithoutContactsOpensTheFormAndEscReturnsToTheName) {
  name("SMITH");
  keys({key::kEsc});  // in the contact form: nothing added
  keys({key::kEsc});  // on the name field: out of the screen
  EXPECT_TRUE(run(PROCESS));
  // No key left over means that both Esc were needed: one closed the form and the other left the
  // screen.
  EXPECT_EQ(term().keys_left(), 0u);
  // The contact form opened at once with the subject's name in its name field.
  EXPECT_TRUE(shown("Record will be Added"));
  EXPECT_TRUE(shown("NAME    :SMITH"));
  // No contact record was written, although the form had the name filled in.
  EXPECT_TRUE(column(storage::CON.NAME).empty());
}

// The subject list opens at the first name at or after the one typed, with the bar on it
// (on the last row when every name sorts before it); Enter there picks it.
TEST_F(ProcessTest, NameNotOnFileOpensTheListAtTheNearestName) {
  add_subject("JONES");
  add_subject("WALKER");
  struct Case {
    const char* typed;
    const char* picked;
  };
  const Case cases[] = {
      {"BROWN", "JONES"}, {"AARON", "ADAMS"}, {"SMITHERS", "WALKER"}, {"ZZ", "WALKER"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    db().set(storage::CON.NAME, "");
    name(c.typed);
    keys({key::kEnter});
    EXPECT_FALSE(run(PROCESS));
    // The list as it first showed: the bar on the nearest name.
    const CellGrid* list = nullptr;
    for (const auto& f : frames)
      if (row_of("Master Subject List", &f)) {
        list = &f;
        break;
      }
    ASSERT_NE(list, nullptr);
    const int row = row_of(pad(c.picked), list);
    ASSERT_GT(row, 0);
    EXPECT_EQ(corvane::testing::attr_at(*list, row, 3), kBarColour);
    EXPECT_EQ(text_at(4, 49, 30), pad(c.picked));
    EXPECT_EQ(trim(rt().CURRENT_SUBJECT), c.picked);
  }
}

// Two subjects of one name: the header shows the one picked in the list or taken in Find,
// not the first of the name, also at the passes that follow.
TEST_F(ProcessTest, TheHeaderShowsTheSubjectPickedAmongSubjectsOfOneName) {
  add_contacts(2);
  db().CLEAR(FileId::Subject);
  db().set(storage::SUB.NAME, "SMITH");
  db().set(storage::SUB.ADDRESS, "9 ELM ST");
  db().set(storage::SUB.DOB, static_cast<double>(day(1988, 3, 4)));
  add(FileId::Subject);
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
  };
  std::vector<uint16_t> find = {kFindKey, 'e', 'l', 'm', key::kDown, key::kEnter};
  const Case cases[] = {
      // SMIT is no subject's name: the list opens on the first SMITH; Down, Enter: the second.
      {"picked in the list", {'S', 'M', 'I', 'T', key::kEnter, key::kDown, key::kEnter}},
      {"taken in Find", find},
      {"picked, then its name confirmed again",
       {'S', 'M', 'I', 'T', key::kEnter, key::kDown, key::kEnter, key::kEsc, key::kEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().set(storage::CON.NAME, "");
    for (uint16_t k : c.keys) term().push(k);
    keys({key::kDown, key::kUp});  // passes over the rows
    EXPECT_FALSE(run(PROCESS));
    EXPECT_EQ(text_at(4, 3, 30), pad("SMITH"));
    EXPECT_EQ(text_at(5, 3, 30), pad("9 ELM ST"));
    EXPECT_EQ(text_at(8, 3, 8), " 3/04/88");
    EXPECT_EQ(location_on(1), "LOC 01");
    // Contact processing opened again: the header shows that subject at once.
    EXPECT_FALSE(run(PROCESS));
    EXPECT_EQ(text_at(5, 3, 30), pad("9 ELM ST"));
  }
}

TEST_F(ProcessTest, F10PrintsAndRebuildsTheRowsWithTheBarOnItsRow) {
  add_contacts(3);
  // This date falls among SMITH's three, 1/01 to 1/03, so only the name can keep the contact out
  // of the printout.
  add_contact("ADAMS", day(1991, 1, 2), "XYZ", "ELSEWHERE");
  name("SMITH");
  keys({key::kDown, key::F(10)});
  EXPECT_FALSE(run(PROCESS));
  // The contacts of the subject confirmed last reach the printer, under its name, and
  // nobody else's.
  const std::string& printed = h.printer.bytes();
  EXPECT_NE(printed.find("Subject Name: " + pad("SMITH")), std::string::npos);
  for (int i = 1; i <= 3; ++i) {
    // The expected line is built as printed: the date with a blank for the month's first digit,
    // the officer, then the location padded to 40 columns. The search below also takes in the line
    // ends, so the padding must match exactly.
    const std::string detail =
        "  1/0" + std::to_string(i) + "/91     OFC     " + pad(numbered("LOC ", i), 40);
    EXPECT_NE(printed.find(detail + "\n\n\r"), std::string::npos) << i;
  }
  EXPECT_EQ(printed.find("ELSEWHERE"), std::string::npos);
  EXPECT_EQ(location_on(1), "LOC 01");
  EXPECT_EQ(location_on(3), "LOC 03");
  // Down had put the bar on row 2 before F10, so a rebuild that started again at the top would
  // give 1 here.
  EXPECT_EQ(bar_row(), 2);
}

// F9 opens the associates of the subject shown, whatever subject the associates table
// showed last (its record buffer still names it).
TEST_F(ProcessTest, F9OpensTheAssociatesOfTheSubjectShownAndTheRowsComeBack) {
  add_contacts(3);
  add_associate("SMITH", "PAL");
  add_associate("ADAMS", "OTHER PAL");
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;  // after SMITH is confirmed
  };
  const Case cases[] = {{"on the bar", {key::F(9)}}, {"in the name field", {key::kEsc, key::F(9)}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().set(storage::CON.NAME, "");
    db().set(storage::ASS.NAME, "ADAMS");
    name("SMITH");
    for (uint16_t k : c.keys) term().push(k);
    // The name offered taken with Enter; Esc back to it and out of that table.
    keys({key::kEnter, key::kEsc, key::kEsc});
    EXPECT_FALSE(run(PROCESS));
    EXPECT_TRUE(shown("Subject Name:SMITH"));
    EXPECT_TRUE(shown("PAL"));
    EXPECT_FALSE(shown("OTHER PAL"));
    EXPECT_EQ(trim(db().str(storage::ASS.NAME)), "SMITH");
    EXPECT_EQ(location_on(1), "LOC 01");
    EXPECT_EQ(location_on(3), "LOC 03");
  }
}

TEST_F(ProcessTest, BlankNameClearsTheCurrentSubjectAndKeepsTheRows) {
  add_contacts(2);
  name("SMITH");
  // Esc on the rows goes back to the name field instead of leaving the screen. The blank name then
  // finds no subject, which clears the header, but the rows fetched for SMITH stay.
  keys({key::kEsc, key::kCtrlHome, key::kEnter});  // back to the name, blank it
  EXPECT_FALSE(run(PROCESS));
  EXPECT_EQ(trim(rt().CURRENT_SUBJECT), "");
  EXPECT_EQ(text_at(4, 3, 30), pad(""));
  EXPECT_EQ(text_at(8, 3, 8), "  /  /  ");
  EXPECT_EQ(location_on(1), "LOC 01");
}

// Before any subject is confirmed a blank name has no subject to file contacts under: the
// subject list opens instead of the contact form; declining it stays on the name.
TEST_F(ProcessTest, BlankNameWithNoSubjectYetOpensTheList) {
  struct Case {
    const char* name;
    std::vector<uint16_t> in_list;
    const char* confirmed;  // CURRENT_SUBJECT afterwards
  };
  const Case cases[] = {
      {"declined: back on the name, out with Esc", {key::kEsc}, ""},
      // ADAMS has no contacts: the contact form opens for ADAMS, left with Ctrl-Esc.
      {"picked: the subject is confirmed", {key::kEnter, key::kCtrlEsc}, "ADAMS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().set(storage::CON.NAME, "");
    // Both the name and the current subject are reset, as a subject confirmed earlier would change
    // what a blank name does.
    rt().CURRENT_SUBJECT = pad("");
    keys({key::kEnter});
    for (uint16_t k : c.in_list) term().push(k);
    // In the declined case this leaves from the name field. In the picked case the list's own
    // Ctrl-Esc has closed the form, and this one leaves contact processing.
    keys({key::kCtrlEsc});
    EXPECT_TRUE(run(PROCESS));
    EXPECT_TRUE(shown("Master Subject List"));
    // The form's name line must have been shown exactly when a subject was picked; an empty
    // confirmed string stands for the declined case.
    EXPECT_EQ(shown("NAME    :ADAMS"), *c.confirmed != 0);
    EXPECT_EQ(trim(rt().CURRENT_SUBJECT), c.confirmed);
    EXPECT_TRUE(column(storage::CON.NAME).empty());
  }
}

TEST_F(ProcessTest, CtrlEscLeavesAtOnce) {
  add_contacts(2);
  name("SMITH");
  // Pressed on the rows, where a plain Esc would only go back to the name field.
  keys({key::kCtrlEsc});
  EXPECT_TRUE(run(PROCESS));
  EXPECT_EQ(term().keys_left(), 0u);
}

TEST_F(ProcessTest, Screen) {
  add_contacts(2);
  name("SMITH");
  EXPECT_FALSE(run(PROCESS));
  // The age follows from the test clock: born 6/15/70, the subject has had the 2026 birthday by
  // 12/22/26, so 2026 - 1970 = 56.
  EXPECT_EQ(golden_text(1, 25),
            "╔══════════════════════════════════════════════════════════════════════════════╗\n"
            "║ Quillmark                                 ** Corvane **                      ║\n"
            "╠══════════════════════════════════════════════════════════════════════════════╣\n"
            "║ SMITH                           Subject Name: SMITH                          ║\n"
            "║ 12 MAIN ST                                                                   ║\n"
            "║ SPRINGFIELD, IL                         Date: 12/22/26                       ║\n"
            "║ (217) 555-0123      62701-1234          Time: 10:30:00                       ║\n"
            "║  6/15/70   56yrs                                                             ║\n"
            "╟──────────────────────────────────────────────────────────────────────────────╢\n"
            "║            Date   Officer   Location                                         ║\n"
            "║           1/01/91   OFC     LOC 01                                           ║\n"
            "║           1/02/91   OFC     LOC 02                                           ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "║                                                                              ║\n"
            "╠══════════════════════════════════════════════════════════════════════════════╣\n"
            "║  ENTER to Select  INS to Add  DEL to Delete  F10 to Print  F9 for Associates ║\n"
            "╚══════════════════════════════════════════════════════════════════════════════╝\n");
  // One letter for each screen cell. Y falls on the label areas, B on the bar at the first
  // contact, R on the other eleven rows, used or not, and W on the rest of the window.
  EXPECT_EQ(golden_colours(1, 25),
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWWWWYYYYYYYYYYYYYYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWWWWWWWWBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBWWWWWWWWW\n"
            "WWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWW\n"
            "WWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWW\n"
            "WWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWW\n"
            "WWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWW\n"
            "WWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWW\n"
            "WWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWW\n"
            "WWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWW\n"
            "WWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWW\n"
            "WWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWW\n"
            "WWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWW\n"
            "WWWWWWWWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n"
            "WWWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWW\n"
            "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n");
}

}  // namespace
}  // namespace corvane::tables::testing

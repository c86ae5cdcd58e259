// The subject-bound tables by key script: the subject name, the picker, pages bounded to the
// subject, adding to a subject without records, F3 and the history table's one entry a page.
#include <utility>

#include "procedures/tables/table_fixture.h"

namespace corvane::tables::testing {
namespace {

// ASS_TABLE's window is placed by the field last worked in, so positions are taken from its
// title ("Associate List" at window row 2, column 19): the name field is at window row 4,
// column 18; the rows are window rows 6 to 18, the associate from column 11.
constexpr int kAssPage = 13;
constexpr uint8_t kBarColour = 0x07;

class AssociatesTest : public TableTest {
 protected:
  void add_associates(std::string_view name, int n) {
    for (int i = 1; i <= n; ++i) add_associate(name, numbered("A", i));
  }
  // Screen row and column of window row 1, column 1.
  std::pair<int, int> origin() {
    const int r = row_of("Associate List");
    return {r - 1, static_cast<int>(corvane::testing::row_text(screen(), r).find("Associate List")) + 1 - 18};
  }
  std::string associate_on(int k) {
    const auto [top, left] = origin();
    return trim(text_at(top + 5 + k - 1, left + 10, 30));
  }
  std::string name_field() {
    const auto [top, left] = origin();
    return trim(text_at(top + 3, left + 17, 30));
  }
  int bar_row() {
    const auto [top, left] = origin();
    for (int k = 1; k <= kAssPage; ++k)
      if (attr(top + 5 + k - 1, left + 10) == kBarColour) return k;
    return 0;
  }
  void name(std::string_view n) {
    type(n);
    keys({key::kEnter});
  }
};

TEST_F(AssociatesTest, PagesAreBoundedToTheSubject) {
  using namespace key;
  add_associates("ADAMS", 3);
  add_associates("SMITH", 15);
  add_associates("ZED", 2);
  add_subject("SMITH");
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int first, last, bar;  // associates A<first> .. A<last> on the rows, from row 1
  };
  const Case cases[] = {
      {"first page", {}, 1, 13, 1},
      {"Up before the subject's first record", {kUp}, 1, 13, 1},
      {"PgDn moves by what remains", {kPgDn}, 3, 15, 1},
      {"Ctrl-PgDn: the subject's last page", {kCtrlPgDn}, 3, 15, 13},
      {"Down after the subject's last record", {kCtrlPgDn, kDown}, 3, 15, 13},
      {"Down on the bottom row", {kEnd, kDown}, 2, 14, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().set(storage::ASS.NAME, "SMITH");
    keys({kEnter});
    for (uint16_t k : c.keys) term().push(k);
    EXPECT_FALSE(run(ASS_TABLE));
    for (int k = 1; k <= kAssPage; ++k) EXPECT_EQ(associate_on(k), numbered("A", c.first + k - 1)) << k;
    EXPECT_EQ(bar_row(), c.bar);
    EXPECT_EQ(trim(rt().CURRENT_SUBJECT), "SMITH");
  }
}

TEST_F(AssociatesTest, UnknownNameOpensThePicker) {
  add_subject("ADAMS");
  add_subject("SMITH");
  add_associates("SMITH", 2);
  // Picking SMITH (row 2 of the list) fills the name field and shows SMITH's associates.
  name("NOBODY");
  keys({key::kDown, key::kEnter});
  EXPECT_FALSE(run(ASS_TABLE));
  EXPECT_TRUE(shown("Master Subject List"));
  EXPECT_EQ(name_field(), "SMITH");
  EXPECT_EQ(associate_on(1), "A01");
  EXPECT_EQ(associate_on(2), "A02");
  EXPECT_EQ(trim(rt().CURRENT_SUBJECT), "SMITH");
}

TEST_F(AssociatesTest, DecliningThePickerKeepsTheUserOnTheName) {
  add_subject("SMITH");
  add_associates("SMITH", 2);
  name("NOBODY");
  keys({key::kEsc});  // leaves the picker
  type("X");          // lands in the name field again
  EXPECT_FALSE(run(ASS_TABLE));
  EXPECT_EQ(rt().ACTION, 0);
  EXPECT_EQ(associate_on(1), "");
  EXPECT_EQ(trim(rt().CURRENT_SUBJECT), "");
  EXPECT_EQ(term().cursor_row(), origin().first + 3);
}

TEST_F(AssociatesTest, AddingToASubjectWithoutRecords) {
  add_subject("SMITH");
  add_subject("JONES");  // the form looks associates up among the subjects
  name("SMITH");
  type("JONES");  // the form opens at once; its associate field
  keys({key::kEnter});
  EXPECT_FALSE(run(ASS_TABLE));
  EXPECT_TRUE(shown("Record will be Added"));
  EXPECT_EQ(associate_on(1), "JONES");
  EXPECT_EQ(bar_row(), 1);
  db().SET(storage::ASS.ASSO_KEY);
  db().NEXT(FileId::Associat);
  EXPECT_EQ(trim(db().str(storage::ASS.NAME)), "SMITH");
  EXPECT_EQ(trim(db().str(storage::ASS.ASSOCIATE)), "JONES");
}

TEST_F(AssociatesTest, AbandonedAddSendsTheUserBackToTheName) {
  add_subject("SMITH");
  name("SMITH");
  keys({key::kEsc});  // leaves the form without adding
  keys({key::kEsc});  // on the name field: out of the table
  EXPECT_TRUE(run(ASS_TABLE));
  EXPECT_EQ(term().keys_left(), 0u);
  EXPECT_EQ(trim(db().str(storage::ASS.NAME)), "SMITH");
  EXPECT_TRUE(column(storage::ASS.ASSOCIATE).empty());
}

TEST_F(AssociatesTest, F3PrintsAndRebuildsFromTheFirstRow) {
  add_subject("SMITH");
  add_associates("SMITH", 3);
  add_associate("ZED", "OTHER PAL");
  name("SMITH");
  keys({key::kDown, key::F(3)});
  EXPECT_FALSE(run(ASS_TABLE));
  // The subject's associates reach the printer under its name, and nobody else's.
  const std::string& printed = h.printer.bytes();
  EXPECT_NE(printed.find("Subject Name:" + pad("SMITH")), std::string::npos);
  for (int i = 1; i <= 3; ++i)
    EXPECT_NE(printed.find("\r" + pad(numbered("A", i)) + "\r\n\r"), std::string::npos) << i;
  EXPECT_EQ(printed.find("OTHER PAL"), std::string::npos);
  EXPECT_EQ(associate_on(1), "A01");
  EXPECT_EQ(associate_on(3), "A03");
  EXPECT_EQ(bar_row(), 2);
}

// SUB_HIST_TAB is 80 columns wide; its title is on window row 2. The entry's date is at
// window row 6, column 5, its ten memo lines at window rows 6 to 15 from column 17.
class HistoryTest : public TableTest {
 protected:
  int top() { return row_of("SUBJECT'S HISTORY") - 1; }
};

TEST_F(HistoryTest, ScrollsOneEntryAtATime) {
  add_subject("SMITH");
  for (int i = 1; i <= 3; ++i) {
    std::string memo = "ENTRY " + std::to_string(i) + " LINE 1";
    memo.resize(60, ' ');
    memo += "ENTRY " + std::to_string(i) + " LINE 2";
    add_history("SMITH", day(1990, 1, i), memo);
  }
  add_history("ZED", day(1990, 2, 1), "OTHER SUBJECT");
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int entry;
  };
  const Case cases[] = {
      {"first entry", {}, 1},
      {"Down", {key::kDown}, 2},
      {"Down twice", {key::kDown, key::kDown}, 3},
      {"Down past the subject's last entry", {key::kDown, key::kDown, key::kDown}, 3},
      {"Up after Down", {key::kDown, key::kUp}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().set(storage::HIS.NAME, "SMITH");
    keys({key::kEnter});
    for (uint16_t k : c.keys) term().push(k);
    EXPECT_FALSE(run(SUB_HIST_TAB));
    const std::string n = std::to_string(c.entry);
    const int r = top() + 5;
    EXPECT_EQ(text_at(r, 5, 8), " 1/0" + n + "/90");
    EXPECT_EQ(text_at(r, 17, 60), pad("ENTRY " + n + " LINE 1", 60));
    EXPECT_EQ(text_at(r + 1, 17, 60), pad("ENTRY " + n + " LINE 2", 60));
    EXPECT_EQ(text_at(r + 2, 17, 60), pad("", 60));
  }
}

}  // namespace
}  // namespace corvane::tables::testing

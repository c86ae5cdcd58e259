// The subject-bound tables by key script: the subject name, the picker, pages bounded to the
// subject, adding to a subject without records, F3 and the history table's one entry a page.
#include <algorithm>
#include <cctype>
#include <utility>

#include "procedures/tables/find.h"
#include "procedures/tables/table_test_support.h"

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
    return {
        r - 1,
        static_cast<int>(corvane::testing::row_text(screen(), r).find("Associate List")) + 1 - 18};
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
    for (int k = 1; k <= kAssPage; ++k)
      EXPECT_EQ(associate_on(k), numbered("A", c.first + k - 1)) << k;
    EXPECT_EQ(bar_row(), c.bar);
    EXPECT_EQ(trim(rt().CURRENT_SUBJECT), "SMITH");
  }
}

TEST_F(AssociatesTest, UnknownNameOpensThePicker) {
  add_subject("ADAMS");
  add_subject("SMITH");
  add_associates("SMITH", 2);
  // Picking SMITH (row 2 of the list) fills the name field and shows SMITH's associates.
  name("AARON");
  keys({key::kDown, key::kEnter});
  EXPECT_FALSE(run(ASS_TABLE));
  EXPECT_TRUE(shown("Master Subject List"));
  EXPECT_EQ(name_field(), "SMITH");
  EXPECT_EQ(associate_on(1), "A01");
  EXPECT_EQ(associate_on(2), "A02");
  EXPECT_EQ(trim(rt().CURRENT_SUBJECT), "SMITH");
}

// Ctrl-Enter on the name takes the name typed there, as Enter does: with another subject
// confirmed before, and with none (no picker then).
TEST_F(AssociatesTest, CtrlEnterOnTheNameTakesTheTypedName) {
  add_subject("ADAMS");
  add_subject("SMITH");
  add_associates("ADAMS", 1);
  add_associates("SMITH", 2);
  for (const char* before : {"ADAMS", ""}) {
    SCOPED_TRACE(before);
    db().set(storage::ASS.NAME, before);
    if (*before) keys({key::kEnter, key::kEsc});  // ADAMS confirmed, back on the name
    keys({key::kCtrlHome});
    type("SMITH");
    keys({key::kCtrlEnter});
    EXPECT_FALSE(run(ASS_TABLE));
    EXPECT_FALSE(shown("Master Subject List"));
    EXPECT_EQ(name_field(), "SMITH");
    EXPECT_EQ(associate_on(1), "A01");
    EXPECT_EQ(associate_on(2), "A02");
    EXPECT_EQ(trim(rt().CURRENT_SUBJECT), "SMITH");
  }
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

// The four subject-bound tables page over one subject's records and no one else's. Every
// record shows a marker: R01 .. R14 for the subject's, X01 for the neighbours' (a name before
// and a name after). The addresses and the history entries all carry the same date, so their
// key values are equal and only the record numbers keep them apart.
class BoundPagingTest : public TableTest {
 protected:
  // Adds one record of `file` for `name` that shows `marker`.
  void add_marked(FileId file, std::string_view name, const std::string& marker) {
    switch (file) {
      case FileId::Associat: add_associate(name, marker); break;
      case FileId::Relcase:
        db().CLEAR(file);
        db().set(storage::REL.NAME, name);
        db().set(storage::REL.CASE_NUMBER, marker);
        add(file);
        break;
      case FileId::History: add_history(name, day(1991, 3, 5), marker); break;
      default:
        db().CLEAR(FileId::Address);
        db().set(storage::ADD.NAME, name);
        db().set(storage::ADD.DATE, day(1989, 11, 2));
        db().set(storage::ADD.ADDRESS, marker);
        add(FileId::Address);
        break;
    }
  }
  // The markers on screen, top to bottom (R01 as 1, X01 as -1), and the one under the bar.
  std::vector<int> markers(int* bar) const {
    std::vector<int> out;
    *bar = 0;
    for (int r = 1; r <= platform::kRows; ++r) {
      const std::string line = corvane::testing::row_text(screen(), r);
      for (size_t c = 0; c + 2 < line.size(); ++c) {
        if ((line[c] != 'R' && line[c] != 'X') ||
            !isdigit(static_cast<unsigned char>(line[c + 1])) ||
            !isdigit(static_cast<unsigned char>(line[c + 2])))
          continue;
        const int n = line[c] == 'R' ? std::stoi(line.substr(c + 1, 2)) : -1;
        out.push_back(n);
        const uint8_t a = attr(r, static_cast<int>(c) + 1);
        if (a == kBarColour || a == 0x78) *bar = n;
      }
    }
    return out;
  }
};

TEST_F(BoundPagingTest, PagesStayWithTheSubjectWhateverTheKeyTies) {
  using namespace key;
  struct Member {
    const char* name;
    void (*procedure)(Runtime&);
    FileId file;
    storage::FieldId name_field;
    int page;
    bool ties;  // every record of the subject has the same key value
  };
  const Member members[] = {
      {"ASS_TABLE", ASS_TABLE, FileId::Associat, storage::ASS.NAME, 13, false},
      {"REL_CASE_TAB", REL_CASE_TAB, FileId::Relcase, storage::REL.NAME, 11, false},
      {"SUB_HIST_TAB", SUB_HIST_TAB, FileId::History, storage::HIS.NAME, 1, true},
      {"ADD_TABLE", ADD_TABLE, FileId::Address, storage::ADD.NAME, 11, true},
  };
  constexpr int kRecords = 14;
  add_subject("SMITH");
  for (const Member& m : members) {
    add_marked(m.file, "ADAMS", "X01");
    // Added out of order, so that record order is not key order where keys differ.
    for (int i = kRecords; i >= 1; i -= 2) add_marked(m.file, "SMITH", numbered("R", i));
    for (int i = 1; i <= kRecords; i += 2) add_marked(m.file, "SMITH", numbered("R", i));
    add_marked(m.file, "ZED", "X01");
  }
  for (const Member& m : members) {
    // Where keys tie the order is the order of adding.
    std::vector<int> order;
    for (int i = kRecords; i >= 1; i -= 2) order.push_back(i);
    for (int i = 1; i <= kRecords; i += 2) order.push_back(i);
    if (!m.ties) std::sort(order.begin(), order.end());
    auto page_from = [&](int first) {  // the markers of a page starting at position `first`
      return std::vector<int>(order.begin() + first - 1, order.begin() + first - 1 + m.page);
    };
    struct Case {
      const char* name;
      std::vector<uint16_t> keys;
      int first, bar;  // positions (1..14) in key order: the top row, the bar
    };
    const int last_first = kRecords - m.page + 1;
    const Case cases[] = {
        {"first page", {}, 1, 1},
        {"Up at the subject's first record", {kUp}, 1, 1},
        {"Down past the bottom row", {kEnd, kDown}, 2, m.page + 1},
        {"PgDn then PgUp", {kPgDn, kPgUp}, 1, 1},
        {"PgDn twice, no further than the subject's end",
         {kPgDn, kPgDn},
         std::min(1 + 2 * m.page, last_first),
         std::min(1 + 2 * m.page, last_first)},
        {"Ctrl-PgDn", {kCtrlPgDn}, last_first, kRecords},
        {"Down after the subject's last record", {kCtrlPgDn, kDown}, last_first, kRecords},
        {"Up from the last page", {kCtrlPgDn, kHome, kUp}, last_first - 1, last_first - 1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.name);
      db().set(m.name_field, "SMITH");
      keys({kEnter});
      for (uint16_t k : c.keys) term().push(k);
      EXPECT_FALSE(run(m.procedure));
      int bar = 0;
      EXPECT_EQ(markers(&bar), page_from(c.first));
      EXPECT_EQ(bar, order[static_cast<size_t>(c.bar - 1)]);
    }
  }
}

// Records whose rows show nothing (blank fields, as a damaged or foreign file may hold) give
// the bar no row to rest on: the user goes back to the subject name, no form opens unasked,
// and Esc there leaves the table.
TEST_F(BoundPagingTest, RowsThatShowNothingSendTheUserBackToTheName) {
  struct Case {
    const char* name;
    void (*procedure)(Runtime&);
    FileId file;
    storage::FieldId name_field;
  };
  const Case cases[] = {
      {"ASS_TABLE", ASS_TABLE, FileId::Associat, storage::ASS.NAME},
      {"REL_CASE_TAB", REL_CASE_TAB, FileId::Relcase, storage::REL.NAME},
  };
  add_subject("SMITH");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    add_marked(c.file, "SMITH", "");
    db().set(c.name_field, "SMITH");
    keys({key::kEnter});  // confirms SMITH: a page of one row that shows nothing
    keys({key::kEsc});    // back on the name: out of the table
    EXPECT_TRUE(run(c.procedure));
    EXPECT_EQ(term().keys_left(), 0u);
    EXPECT_FALSE(shown("Record will be"));
    EXPECT_EQ(trim(rt().CURRENT_SUBJECT), "SMITH");
  }
}

// Find opens from the subject name field of each table (Ctrl-F or F2): the match taken
// confirms its subject and puts the bar on the record found.
TEST_F(BoundPagingTest, FindFromTheNameFieldShowsTheSubjectWithTheBarOnTheMatch) {
  struct Case {
    const char* name;
    void (*procedure)(Runtime&);
    FileId file;
    storage::FieldId name_field;
    uint16_t find_key;
  };
  const Case cases[] = {
      {"ASS_TABLE", ASS_TABLE, FileId::Associat, storage::ASS.NAME, kFindKey},
      {"REL_CASE_TAB", REL_CASE_TAB, FileId::Relcase, storage::REL.NAME, kFindFunctionKey},
      {"SUB_HIST_TAB", SUB_HIST_TAB, FileId::History, storage::HIS.NAME, kFindKey},
      {"ADD_TABLE", ADD_TABLE, FileId::Address, storage::ADD.NAME, kFindFunctionKey},
  };
  add_subject("ADAMS");
  add_subject("SMITH");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 1; i <= 3; ++i) add_marked(c.file, "SMITH", numbered("R", i));
    db().set(c.name_field, "ADAMS");
    keys({c.find_key});
    type("r02");
    keys({key::kDown, key::kEnter});
    EXPECT_FALSE(run(c.procedure));
    EXPECT_TRUE(shown("Find in All Files"));
    EXPECT_EQ(trim(rt().CURRENT_SUBJECT), "SMITH");
    int bar = 0;
    const std::vector<int> on_screen = markers(&bar);
    EXPECT_NE(std::find(on_screen.begin(), on_screen.end(), 2), on_screen.end());
    EXPECT_EQ(bar, 2);
    // The records of this table are deleted again, so that the next table's are the only
    // matches.
    db().SET(storage::KeyId{c.file});
    for (db().NEXT(c.file); db().ERRORCODE() == 0; db().NEXT(c.file)) db().DELETE(c.file);
  }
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

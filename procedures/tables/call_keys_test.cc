// The keys that call a procedure from a table (F10 and F9 in contact processing, F3 in the
// associates table) act once per key pressed: the stop field after the name and a bar that
// passes over an empty page complete without reading a key, and must not act on the key
// code a second time.
#include "procedures/tables/table_test_support.h"

namespace corvane::tables::testing {
namespace {

constexpr int kNameRow = 4, kNameCol = 49;  // contact processing's name field

class CallKeysTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    add_subject("SMITH");
  }
  // Times the print-out's header reached the printer.
  size_t printed(std::string_view header) const {
    size_t n = 0;
    const std::string& b = h.printer.bytes();
    for (size_t p = b.find(header); p != std::string::npos; p = b.find(header, p + 1)) ++n;
    return n;
  }
};

TEST_F(CallKeysTest, APrintKeyPrintsOnceAndTheNextKeyIsReadWhereItWasPressed) {
  struct Case {
    const char* name;
    void (*procedure)(Runtime&);
    bool with_rows;
    std::vector<uint16_t> keys;  // after the name is typed and confirmed
    const char* header;
  };
  const Case cases[] = {
      {"F10 on an empty contact list, after Ctrl-Esc from the add form",
       PROCESS,
       false,
       {key::kCtrlEsc, key::F(10)},
       "List of Contacts"},
      {"F10 in the name field of a subject with contacts",
       PROCESS,
       true,
       {key::kEsc, key::F(10)},
       "List of Contacts"},
      {"F3 on an empty associates table",
       ASS_TABLE,
       false,
       {key::kCtrlEsc, key::F(3)},
       "ASSOCIATES:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.printer = platform::MemoryPrinter();
    if (c.with_rows) add_contact("SMITH", day(1991, 1, 2), "OFC", "THE PARK");
    db().set(storage::CON.NAME, "");
    db().set(storage::ASS.NAME, "");
    type("SMITH");
    keys({key::kEnter});
    for (uint16_t k : c.keys) term().push(k);
    EXPECT_FALSE(run(c.procedure));  // the keys run out: the program waits for one
    EXPECT_EQ(printed(c.header), 1u);
    if (c.procedure == PROCESS) {
      // The cursor waits in the name field, not on the bar.
      EXPECT_EQ(term().cursor_row(), kNameRow);
      EXPECT_EQ(term().cursor_col(), kNameCol);
    }
  }
}

// The subject's records followed by one filed under the name in other letters (the key makes
// no difference of case, so it sorts right after them): the page rebuilt after the key, and
// the last page, still show the subject's records, and no add form opens.
TEST_F(CallKeysTest, RecordsFollowedByTheNameInOtherLettersStayShown) {
  struct Case {
    const char* name;
    void (*procedure)(Runtime&);
    uint16_t key;
  };
  const Case cases[] = {
      {"F10 in contact processing", PROCESS, key::F(10)},
      {"Ctrl-PgDn in contact processing", PROCESS, key::kCtrlPgDn},
      {"F3 in the associates table", ASS_TABLE, key::F(3)},
      {"Ctrl-PgDn in the associates table", ASS_TABLE, key::kCtrlPgDn},
  };
  for (int i = 1; i <= 3; ++i) add_contact("SMITH", day(1991, 1, i), "OFC", numbered("LOC ", i));
  add_contact("Smith", day(1991, 2, 1), "OFC", "OTHER LETTERS");
  for (int i = 1; i <= 3; ++i) add_associate("SMITH", numbered("A", i));
  add_associate("Smith", "B01");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().set(storage::CON.NAME, "");
    db().set(storage::ASS.NAME, "");
    type("SMITH");
    keys({key::kEnter, c.key});
    EXPECT_FALSE(run(c.procedure));
    EXPECT_FALSE(shown("Record will be Added"));
    const bool contacts = c.procedure == PROCESS;
    for (int i = 1; i <= 3; ++i)
      EXPECT_GT(row_of(contacts ? numbered("LOC ", i) : numbered("A", i)), 0) << i;
    EXPECT_EQ(row_of(contacts ? "OTHER LETTERS" : "B01"), 0);
  }
}

TEST_F(CallKeysTest, CtrlEscThatLeftTheAssociatesDoesNotAlsoLeaveContactProcessing) {
  add_contact("SMITH", day(1991, 1, 2), "OFC", "THE PARK");
  db().set(storage::CON.NAME, "");
  type("SMITH");
  keys({key::kEnter, key::kEsc});    // to the name field
  keys({key::F(9), key::kCtrlEsc});  // the associates table, left with Ctrl-Esc
  keys({key::kEsc});                 // read in contact processing's name field: out
  EXPECT_TRUE(run(PROCESS));
  EXPECT_EQ(term().keys_left(), 0u);
}

}  // namespace
}  // namespace corvane::tables::testing

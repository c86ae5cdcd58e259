// Typing into the forms as an officer does: dates as they are written in either entry mode,
// nothing running on into the next field, a name the form offers typed over, Up out of a
// note keeping it, a pasted note of paragraphs, and a date of birth never in the future.
#include <gtest/gtest.h>

#include <string>

#include "base/dates.h"
#include "procedures/forms/form_test_support.h"

namespace corvane::forms::testing {
namespace {

using namespace storage;
namespace k = corvane::key;

double day(int y, int m, int d) { return dates::day_number(y, m, d); }

// The contact record filed by `officer`, whose contacts the tests tell apart by it.
struct Filed {
  bool found = false;
  std::string name, location, note;
  double date = 0;
};

class TypingTest : public FormTest {
 protected:
  Filed filed_by(std::string_view officer) {
    Filed f;
    db().SET(KeyId{FileId::Contacts});
    for (db().NEXT(FileId::Contacts); db().ERRORCODE() == 0; db().NEXT(FileId::Contacts)) {
      if (trim(db().str(CON.OFFICER)) != officer) continue;
      f = {true, trim(db().str(CON.NAME)), trim(db().str(CON.LOCATION)), db().memo(CON.TEXT).text(),
           db().num(CON.DATE)};
    }
    return f;
  }
  // Prepares the contact form's buffer as contact processing does for Ins.
  void prepare_add(std::string_view name) {
    db().CLEAR(FileId::Contacts);
    db().set(CON.NAME, name);
  }
};

// The date typed as written and the officer's initials after it (the officer field moves on
// by itself after three letters). Ins in the name field switches insert mode on for every
// field without a mode of its own, the date among them (calculator entry).
TEST_F(TypingTest, TheContactDateAsWrittenInEitherModeAndNothingRunsOn) {
  struct Case {
    bool press_ins;  // once: the mode stays in force for the cases after it
    const char* date;
    const char* officer;
    double want;
  };
  const Case cases[] = {
      {false, "01/04/2027", "AAA", day(2027, 1, 4)}, {false, "1/4/27", "BBB", day(2027, 1, 4)},
      {true, "1/4/27", "CCC", day(2027, 1, 4)},      {false, "01/04/2027", "DDD", day(2027, 1, 4)},
      {false, "12/5/1991", "EEE", day(1991, 12, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.officer);
    prepare_add("SMITH");
    if (c.press_ins) term().push(k::kIns);
    term().push(k::kEnter);  // the name as offered
    term().type(c.date);
    term().type(c.officer);
    term().type("MAIN ST");
    term().push(k::kCtrlEnter);
    run(ORDER_UPDATE, action::kAdd);
    EXPECT_EQ(rt().ACTION, action::kDone);
    const Filed f = filed_by(c.officer);
    ASSERT_TRUE(f.found);
    EXPECT_EQ(f.date, c.want);
    EXPECT_EQ(f.location, "MAIN ST");
    EXPECT_EQ(term().beeps(), 0);
  }
}

// The name the form offers (the current subject) is replaced by a name typed over it, in
// either mode: LEE over JONES is LEE, not LEEES or LEEJONES, and no subject list opens.
TEST_F(TypingTest, ANameTypedOverTheOfferedOneReplacesIt) {
  add_subject("LEE", "M");
  for (const bool ins : {false, true}) {
    SCOPED_TRACE(ins ? "insert" : "overwrite");
    prepare_add("JONES");
    if (ins) term().push(k::kIns);
    term().type("LEE");
    term().push(k::kEnter);
    term().type("010427");
    term().type(ins ? "INS" : "OVR");
    term().push(k::kCtrlEnter);
    run(ORDER_UPDATE, action::kAdd);
    const Filed f = filed_by(ins ? "INS" : "OVR");
    ASSERT_TRUE(f.found);
    EXPECT_EQ(f.name, "LEE");
    EXPECT_FALSE(shown("Master Subject List"));
  }
}

// Words and a second line added to a contact's note, then Up twice to correct the location:
// the note keeps what was typed, and Ctrl-Enter writes both.
TEST_F(TypingTest, UpOutOfTheContactNoteKeepsWhatWasTyped) {
  db().CLEAR(FileId::Contacts);
  db().set(CON.NAME, "SMITH");
  db().set(CON.DATE, kSomeDay);
  db().set(CON.OFFICER, "ABC");
  db().set(CON.LOCATION, "PARK");
  db().memo(CON.TEXT).set_text("SEEN AT THE PARK");
  db().ADD(FileId::Contacts);
  const int32_t p = db().POINTER(FileId::Contacts);
  db().GET(FileId::Contacts, p);

  term().push({k::kEnter, k::kEnter, k::kEnter, k::kEnter, k::kEnd});
  term().type(" TODAY");
  term().push(k::kEnter);
  term().type("WITH TWO");
  term().push({k::kUp, k::kUp, k::kCtrlHome});
  term().type("ELM ST");
  term().push({k::kEnter, k::kCtrlEnter});
  run(ORDER_UPDATE, action::kChange);

  EXPECT_EQ(rt().ACTION, action::kDone);
  const Filed f = filed_by("ABC");
  EXPECT_EQ(f.location, "ELM ST");
  EXPECT_EQ(trim(f.note), pad("SEEN AT THE PARK TODAY", 50) + "WITH TWO");
  EXPECT_EQ(term().beeps(), 0);
}

// A note of three paragraphs pasted into a new contact: the contact is filed once with every
// paragraph, its blank lines kept, and nothing of the paste reaches the name or another form.
TEST_F(TypingTest, APastedNoteOfParagraphsIsFiledWhole) {
  const size_t before = records(FileId::Contacts).size();
  prepare_add("SMITH");
  term().push(k::kEnter);
  term().type("010427");
  term().type("JRK");
  term().type("MAIN ST");
  term().push(k::kEnter);
  term().paste("Seen with two members\r\n\r\nnear the store\r\n\r\nleft on foot\r\n");
  term().push(k::kEnter);  // at the end of the note, in column 1: the note ends
  run(ORDER_UPDATE, action::kAdd);

  EXPECT_EQ(rt().ACTION, action::kDone);
  EXPECT_EQ(records(FileId::Contacts).size(), before + 1);
  const Filed f = filed_by("JRK");
  EXPECT_EQ(f.name, "SMITH");
  EXPECT_EQ(trim(f.note), pad("SEEN WITH TWO MEMBERS", 50) + std::string(50, ' ') +
                              pad("NEAR THE STORE", 50) + std::string(50, ' ') + "LEFT ON FOOT");
}

// The subject form's date of birth reads a two-digit year into the past: on 22 December
// 2026, 05/15/28 is a birth in 1928, not one two years ahead.
TEST_F(TypingTest, TheDateOfBirthIsNeverInTheFuture) {
  db().GET(FileId::Subject, smith);
  // Name, year, moniker, make, the two answers, model, the answer, colour, gang, licence.
  for (int i = 0; i < 11; ++i) term().push(k::kEnter);
  term().type("051528");
  term().push(k::kCtrlEnter);
  run(CUS_UPDATE, action::kChange);
  EXPECT_EQ(rt().ACTION, action::kDone);
  db().GET(FileId::Subject, smith);
  EXPECT_EQ(db().num(SUB.DOB), day(1928, 5, 15));
}

}  // namespace
}  // namespace corvane::forms::testing

// The form loop shared by the six update forms: add, change and delete through each form,
// the delete confirmation, complete mode, leaving without writing, the write failure and
// the message line.
#include <gtest/gtest.h>

#include <algorithm>

#include "procedures/forms/form.h"
#include "procedures/forms/form_test_support.h"
#include "storage/subject_labels.h"

namespace corvane::forms::testing {
namespace {

using namespace storage;
namespace k = corvane::key;

// One row per form: its procedure, its file, a complete record to start from, the field
// of its first data field (a name in every form) and a name to change it to (a subject on
// file where the form looks names up).
struct FormCase {
  const char* form;
  void (*procedure)(Runtime&);
  FileId file;
  void (*fill)(Store&);
  FieldId first;
  const char* changed_name;
};
// Test names and failure messages show the case by its name.
inline void PrintTo(const FormCase& c, std::ostream* os) { *os << c.form; }

const FormCase kForms[] = {
    {"CUS_UPDATE", CUS_UPDATE, FileId::Subject,
     [](Store& db) {
       db.set(SUB.NAME, "SMYTHE");
       db.set(SUB.SEX, "M");
       db.set(SUB.MONIKER, "SLIM");
       db.set(SUB.GMADMIT, "Y");  // complete mode chooses the bar of every menu
       db.set(SUB.SEARCH, "N");
       db.set(SUB.GMASSOC, "N");
       db.set(SUB.DOB, kSomeDay);
       db.set(SUB.HGT, 511);
       db.set(SUB.PHONE, 2135551234);
       db.set(SUB.SSN, 123456789);
       db.set(SUB.HANGOUTS, "PARK");
     },
     SUB.NAME, "ROE, JANE"},
    {"ORDER_UPDATE", ORDER_UPDATE, FileId::Contacts,
     [](Store& db) {
       db.set(CON.NAME, "SMITH");
       db.set(CON.DATE, kSomeDay);
       db.set(CON.OFFICER, "ABC");
       db.set(CON.LOCATION, "MAIN ST");
       db.memo(CON.TEXT).set_text("SEEN AT THE PARK");
     },
     CON.NAME, "ADAMS"},
    {"CUS_UPD_2", CUS_UPD_2, FileId::Associat,
     [](Store& db) {
       db.set(ASS.NAME, "SMITH");
       db.set(ASS.ASSOCIATE, "JONES");
     },
     ASS.ASSOCIATE, "ADAMS"},
    {"REL_CASE_UPD", REL_CASE_UPD, FileId::Relcase,
     [](Store& db) {
       db.set(REL.NAME, "SMITH");
       db.set(REL.CASE_NUMBER, "C-1");
       db.set(REL.CODE, "WIT");
       db.set(REL.TYPE, "187");
     },
     REL.NAME, "JONES"},
    {"HIST_UPD", HIST_UPD, FileId::History,
     [](Store& db) {
       db.set(HIS.NAME, "SMITH");
       db.set(HIS.DATE, kSomeDay);
       db.memo(HIS.TEXT).set_text("ARRESTED");
     },
     HIS.NAME, "JONES"},
    {"ADD_UPD", ADD_UPD, FileId::Address,
     [](Store& db) {
       db.set(ADD.NAME, "SMITH");
       db.set(ADD.ADDRESS, "1 ELM");
       db.set(ADD.DATE, kSomeDay);
       db.set(ADD.CITY_STATE, "LA CA");
       db.set(ADD.PHONE, 2135551234);
     },
     ADD.NAME, "JONES"},
};

class EachForm : public FormTest, public ::testing::WithParamInterface<FormCase> {
 protected:
  // Puts the case's record on file and makes it the current record, in the buffer.
  int32_t file_record() {
    const FormCase& c = GetParam();
    db().CLEAR(c.file);
    c.fill(db());
    db().ADD(c.file);
    EXPECT_EQ(db().ERRORCODE(), 0);
    const int32_t p = db().POINTER(c.file);
    db().GET(c.file, p);
    return p;
  }
  size_t count() { return records(GetParam().file).size(); }
};

INSTANTIATE_TEST_SUITE_P(Forms, EachForm, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.form); });

// Ctrl-Enter on the first data field completes the rest and adds the prepared record as it
// stood, memo included.
TEST_P(EachForm, AddsThePreparedRecord) {
  const FormCase& c = GetParam();
  const size_t before = count();
  db().CLEAR(c.file);
  c.fill(db());
  const RecordBuffer prepared = db().record(c.file);
  std::string memo;
  if (decl_of(c.file).memo_length) memo = db().memo(MemoId{c.file}).text();

  term().push(k::kCtrlEnter);
  run(c.procedure, action::kAdd);

  EXPECT_EQ(rt().ACTION, action::kDone);
  ASSERT_EQ(count(), before + 1);
  bool found = false;
  for (const auto& r : records(c.file)) found |= r == prepared;
  EXPECT_TRUE(found) << "the added record differs from the prepared buffer";
  if (!memo.empty()) {
    bool memo_found = false;
    db().SET(KeyId{c.file});
    for (db().NEXT(c.file); db().ERRORCODE() == 0; db().NEXT(c.file))
      memo_found |= db().memo(MemoId{c.file}).text() == memo;
    EXPECT_TRUE(memo_found);
  }
}

// The user retypes the name and finishes with Ctrl-Enter: the record is rewritten in place.
TEST_P(EachForm, ChangesTheCurrentRecord) {
  const FormCase& c = GetParam();
  const int32_t p = file_record();
  const size_t before = count();
  db().GET(c.file, p);

  term().push(k::kCtrlHome);
  term().type(c.changed_name);
  term().push(k::kCtrlEnter);
  run(c.procedure, action::kChange);

  EXPECT_EQ(rt().ACTION, action::kDone);
  EXPECT_EQ(count(), before);
  const auto names = column(c.first);
  EXPECT_NE(std::find(names.begin(), names.end(), c.changed_name), names.end());
}

// A delete goes from field 1 straight to the confirmation; Enter deletes.
TEST_P(EachForm, DeletesAfterEnterOnTheConfirmation) {
  const FormCase& c = GetParam();
  const int32_t p = file_record();
  const size_t before = count();
  db().GET(c.file, p);
  term().push(k::kEnter);
  run(c.procedure, action::kDelete);
  EXPECT_EQ(rt().ACTION, action::kDone);
  EXPECT_EQ(count(), before - 1);
}

// Ctrl-Esc anywhere leaves at once: nothing written, ACTION as it was.
TEST_P(EachForm, CtrlEscLeavesWithoutWriting) {
  const FormCase& c = GetParam();
  const int32_t p = file_record();
  const auto before = records(c.file);
  for (int16_t act : {action::kAdd, action::kChange, action::kDelete}) {
    db().GET(c.file, p);
    // Ctrl-Home blanks the first data field (on the delete confirmation it beeps and the
    // confirmation is asked again); Ctrl-Esc then leaves.
    term().push({k::kCtrlHome, k::kCtrlEsc});
    run(c.procedure, act);
    EXPECT_EQ(rt().ACTION, act);
    EXPECT_EQ(records(c.file), before) << "ACTION " << act;
  }
}

// The alert keys end a text box wherever its cursor stands: Ctrl-Enter in the contact note
// writes the note as typed, Ctrl-Esc leaves without writing.
TEST_F(FormTest, AlertKeysEndTheContactNote) {
  struct Case {
    uint16_t key;
    int16_t action_after;
    const char* note_on_file;
  };
  const Case cases[] = {
      {k::kCtrlEsc, action::kChange, "SEEN AT THE PARK"},
      {k::kCtrlEnter, action::kDone, "XEEN AT THE PARK"},
  };
  db().CLEAR(FileId::Contacts);
  db().set(CON.NAME, "SMITH");
  db().set(CON.DATE, kSomeDay);
  db().memo(CON.TEXT).set_text("SEEN AT THE PARK");
  db().ADD(FileId::Contacts);
  const int32_t p = db().POINTER(FileId::Contacts);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    db().GET(FileId::Contacts, p);
    // Name, date, officer and location as they are; an X over the note's first letter.
    term().push({k::kEnter, k::kEnter, k::kEnter, k::kEnter, 'X', c.key});
    run(ORDER_UPDATE, action::kChange);
    EXPECT_EQ(rt().ACTION, c.action_after);
    db().GET(FileId::Contacts, p);
    EXPECT_EQ(trim(db().memo(CON.TEXT).text()), c.note_on_file);
  }
}

// ---- The delete confirmation ----

struct ConfirmCase {
  const char* name;
  std::vector<uint16_t> keys;
  bool deleted;
  int16_t action_after;
  int beeps;
};
// Test names and failure messages show the case by its name.
inline void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }

class DeleteConfirmation : public FormTest, public ::testing::WithParamInterface<ConfirmCase> {};

const ConfirmCase kConfirmations[] = {
    {"Enter", {k::kEnter}, true, action::kDone, 0},
    {"OtherKeyBeeps", {'X', k::kDown, k::kEnter}, true, action::kDone, 2},
    {"Esc", {k::kEsc}, false, action::kDelete, 0},
    {"CtrlEnterBeepsAndAsksAgain", {k::kCtrlEnter, k::kEnter}, true, action::kDone, 1},
    {"CtrlEsc", {k::kCtrlEsc}, false, action::kDelete, 0},
};

INSTANTIATE_TEST_SUITE_P(Keys, DeleteConfirmation, ::testing::ValuesIn(kConfirmations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DeleteConfirmation, OnTheAddressForm) {
  const ConfirmCase& c = GetParam();
  db().CLEAR(FileId::Address);
  db().set(ADD.NAME, "SMITH");
  db().set(ADD.ADDRESS, "1 ELM");
  db().ADD(FileId::Address);
  const int beeps_before = term().beeps();
  for (uint16_t key : c.keys) term().push(key);
  run(ADD_UPD, action::kDelete);
  EXPECT_EQ(rt().ACTION, c.action_after);
  EXPECT_EQ(records(FileId::Address).size(), c.deleted ? 0u : 1u);
  EXPECT_EQ(term().beeps() - beeps_before, c.beeps);
}

// The subject form's confirmation stands at (24, 79) with the message centred above.
TEST_F(FormTest, SubjectDeleteAsksOnTheLastField) {
  db().GET(FileId::Subject, smith);
  term().push(k::kEnter);
  run(CUS_UPDATE, action::kDelete);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(text_at(0, 3, 26, 30), "     Press Enter to Delete    ");
  EXPECT_EQ(column(SUB.NAME), (std::vector<std::string>{"ADAMS", "JONES"}));
}

// Find names a subject's fields by the labels of storage/subject_labels.h and matches its
// numbers as their pictures show them: each label stands on the subject form (followed by
// blanks and a colon), and each number there is shown in the table's picture.
TEST_F(FormTest, TheSubjectFormHasTheLabelsAndPicturesFindUses) {
  db().GET(FileId::Subject, smith);
  // Each number as many digits as its picture holds, a different one in each field.
  int k = 0;
  for (const SubjectLabel& t : kSubjectLabels) {
    if (t.picture.none()) continue;
    const auto digits = std::count(t.picture.pattern.begin(), t.picture.pattern.end(), '#');
    db().set(t.field, std::stod(std::string("9876543210").substr(0, size_t(digits))) - ++k);
  }
  db().PUT(FileId::Subject);
  term().push(k::kEsc);
  run(CUS_UPDATE, action::kChange);
  ASSERT_FALSE(frames.empty());
  const auto labelled = [&](std::string_view label) {
    for (int r = 1; r <= platform::kRows; ++r) {
      const std::string row = corvane::testing::row_text(frames[0], r);
      for (size_t at = row.find(label); at != std::string::npos; at = row.find(label, at + 1)) {
        const size_t colon = row.find_first_not_of(' ', at + label.size());
        if ((at == 0 || row[at - 1] == ' ') && colon != std::string::npos && row[colon] == ':')
          return true;
      }
    }
    return false;
  };
  for (const SubjectLabel& t : kSubjectLabels) {
    SCOPED_TRACE(std::string(t.label));
    EXPECT_TRUE(labelled(t.label));
    if (!t.picture.none()) { EXPECT_TRUE(shown(format(t.picture, db().num(t.field)))); }
  }
}

// ---- Complete mode ----

// Ctrl-Enter on the name completes the following fields until the empty required case
// number, which stops with a beep and solid blocks; once it is typed the record is added.
TEST_F(FormTest, CompleteModeStopsAtAnEmptyRequiredField) {
  db().CLEAR(FileId::Relcase);
  db().set(REL.NAME, "SMITH");
  term().push(k::kCtrlEnter);
  term().type("C-9");
  term().push(k::kCtrlEnter);
  run(REL_CASE_UPD, action::kAdd);

  ASSERT_GE(frames.size(), 2u);
  // Window at row 2, column 1: the case number field is at screen row 6, column 16.
  EXPECT_EQ(text_at(1, 6, 16, 10), std::string(10, '\xDB'));
  EXPECT_EQ(rt().ACTION, action::kDone);
  const auto recs = records(FileId::Relcase);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(trim(recs[0].get_string(REL.CASE_NUMBER.index)), "C-9");
  // Complete mode chose the bar's code, the first choice.
  EXPECT_EQ(trim(recs[0].get_string(REL.CODE.index)), "SUSP");
}

// On the subject form Ctrl-Enter on the name of a change writes after the remaining 41
// data fields; a blank SEX stops it there until a value is typed.
TEST_F(FormTest, SubjectCompleteModeAndTheRequiredSex) {
  struct Case {
    const char* sex;
    std::vector<uint16_t> keys;
  };
  const Case cases[] = {
      {"M", {k::kEnd, 'X', k::kCtrlEnter}},
      {" ", {k::kEnd, 'X', k::kCtrlEnter, 'F', k::kCtrlEnter}},
  };
  for (const Case& c : cases) {
    db().GET(FileId::Subject, adams);
    db().set(SUB.NAME, "ADAMS");
    db().set(SUB.SEX, c.sex);
    db().PUT(FileId::Subject);
    db().GET(FileId::Subject, adams);
    for (uint16_t key : c.keys) term().push(key);
    run(CUS_UPDATE, action::kChange);
    EXPECT_EQ(rt().ACTION, action::kDone) << "sex '" << c.sex << "'";
    db().GET(FileId::Subject, adams);
    EXPECT_EQ(trim(db().str(SUB.NAME)), "ADAMSX");
    EXPECT_NE(trim(db().str(SUB.SEX)), "");
  }
}

// ---- Leaving ----

TEST_F(FormTest, EscOnTheFirstDataFieldLeavesWithoutWriting) {
  db().CLEAR(FileId::History);
  db().set(HIS.NAME, "SMITH");
  term().push(k::kEsc);
  run(HIST_UPD, action::kAdd);
  EXPECT_EQ(rt().ACTION, action::kAdd);
  EXPECT_TRUE(records(FileId::History).empty());
}

// ---- The write failure ----

TEST(WriteFailureText, IsCutTo32Characters) {
  struct Case {
    std::string_view error;
    int16_t act;
    std::string_view word;
    std::string_view shown;
  };
  const Case cases[] = {
      {"ACCESS DENIED", action::kAdd, "CONTACTS", "Error: ACCESS DENIED Adding to C"},
      {"RECORD NOT AVAILABLE", action::kChange, "ADDRESS", "Error: RECORD NOT AVAILABLE Chan"},
      {"RECORD NOT AVAILABLE", action::kDelete, "SUBJECT", "Error: RECORD NOT AVAILABLE Dele"},
      {"X", action::kDelete, "HISTORY", "Error: X Deleting from HISTORY"},
  };
  for (const Case& c : cases) EXPECT_EQ(write_failure_text(c.error, c.act, c.word), c.shown);
}

// A change or delete without a current record is refused by the file: the stop box shows
// the cut text; Enter continues and the form returns with ACTION 0, Esc ends the program.
TEST_F(FormTest, RefusedWriteShowsTheStopBox) {
  struct Case {
    int16_t act;
    uint16_t confirm;  // the key that reaches the write
    const char* shown;
  };
  const Case cases[] = {
      {action::kChange, k::kCtrlEnter, "'Error: RECORD NOT AVAILABLE Chan'"},
      {action::kDelete, k::kEnter, "'Error: RECORD NOT AVAILABLE Dele'"},
  };
  for (const Case& c : cases) {
    for (uint16_t answer : {k::kEnter, k::kEsc}) {
      frames.clear();
      db().GET(FileId::Address, 0);  // no current record
      db().CLEAR(FileId::Address);
      db().set(ADD.NAME, "SMITH");
      db().set(ADD.ADDRESS, "1 ELM");
      db().set(ADD.CITY_STATE, "LA CA");
      term().push({c.confirm, answer});
      bool quit = false;
      term().on_key = [this](uint16_t) { frames.push_back(term().frame()); };
      rt().ACTION = c.act;
      try {
        ADD_UPD(rt());
      } catch (const QuitProgram&) { quit = true; }
      term().on_key = nullptr;
      EXPECT_TRUE(shown(c.shown)) << c.shown;
      EXPECT_EQ(quit, answer == k::kEsc);
      if (!quit) { EXPECT_EQ(rt().ACTION, action::kDone); }
      EXPECT_TRUE(records(FileId::Address).empty());
    }
  }
}

// ---- The message line ----

// Whatever the caller left in MESSAGE, the line shows the action message centred, bright.
TEST_F(FormTest, MessageLineShowsTheActionMessageCentred) {
  struct Case {
    int16_t act;
    const char* line;
  };
  const Case cases[] = {
      {action::kAdd, "     Record will be Added     "},
      {action::kChange, "    Record will be Changed    "},
      {action::kDelete, "     Press Enter to Delete    "},
  };
  for (const Case& c : cases) {
    frames.clear();
    rt().MESSAGE = "  LEFT BY THE CALLER  ";
    db().GET(FileId::Associat, 0);
    db().CLEAR(FileId::Associat);
    term().push(k::kCtrlEsc);
    run(CUS_UPD_2, c.act);
    ASSERT_EQ(frames.size(), 1u);
    // Window at row 2, column 1: the message line is at screen row 5, column 9.
    EXPECT_EQ(text_at(0, 5, 9, 30), c.line) << c.act;
    EXPECT_EQ(corvane::testing::attr_at(frames[0], 5, 9), 0x0F);
  }
}

}  // namespace
}  // namespace corvane::forms::testing

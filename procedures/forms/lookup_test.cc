// The subject lookup of the contact and associate forms, the contact name rules, and the
// subject record put back after the small forms' writes.
#include <gtest/gtest.h>

#include "procedures/forms/form.h"
#include "procedures/forms/form_test_support.h"

namespace corvane::forms::testing {
namespace {

using namespace storage;
namespace k = corvane::key;

// Keys that finish the contact form from the date field: date, officer and location with
// Enter, then Enter in the empty note completes it and the record is written.
const std::vector<uint16_t> kFinishContact = {k::kEnter, k::kEnter, k::kEnter, k::kEnter};

struct LookupCase {
  const char* name;
  void (*procedure)(Runtime&);
  FileId file;
  FieldId var;
  std::vector<uint16_t> keys;  // typed into the name field, and what follows
  bool needs_picker;           // keys go to the real subject list
  std::string filed;           // the name the written record carries
  std::string shown;           // what the name field shows after the lookup ("" unchecked)
};
// Test names and failure messages show the case by its name.
inline void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint16_t> keys(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
std::vector<uint16_t> typed(std::string_view s) { return {s.begin(), s.end()}; }

// The contact is bound to JONES (CON:NAME and CURRENT_SUBJECT) when the form opens.
const LookupCase kLookups[] = {
    // Found: the contact carries the name the field shows, not CURRENT_SUBJECT.
    {"ContactFoundWithEnter", ORDER_UPDATE, FileId::Contacts, CON.NAME,
     keys({{k::kCtrlHome}, typed("smith"), {k::kEnter}, kFinishContact}), false, "SMITH", "SMITH"},
    {"ContactFoundWithCtrlEnterOnTheName", ORDER_UPDATE, FileId::Contacts, CON.NAME,
     keys({{k::kCtrlHome}, typed("smith"), {k::kCtrlEnter}}), false, "SMITH", ""},
    {"ContactFoundThenCtrlEnterLater", ORDER_UPDATE, FileId::Contacts, CON.NAME,
     keys({{k::kCtrlHome}, typed("smith"), {k::kEnter, k::kCtrlEnter}}), false, "SMITH", "SMITH"},
    // Blank: CURRENT_SUBJECT, shown in the field.
    {"ContactBlankTakesCurrentSubject", ORDER_UPDATE, FileId::Contacts, CON.NAME,
     keys({{k::kCtrlHome, k::kEnter}, kFinishContact}), false, "JONES", "JONES"},
    // Not on file, nothing picked: back on the name, which the user corrects.
    {"ContactDeclinedThenCorrected", ORDER_UPDATE, FileId::Contacts, CON.NAME,
     keys({{k::kCtrlHome},
           typed("AARON"),
           {k::kEnter, k::kEsc, k::kCtrlHome},
           typed("ADAMS"),
           {k::kEnter},
           kFinishContact}),
     true, "ADAMS", "ADAMS"},
    // Not on file, picked from the list (Enter takes the bar's subject, the first: ADAMS).
    {"ContactPicked", ORDER_UPDATE, FileId::Contacts, CON.NAME,
     keys({{k::kCtrlHome}, typed("AARON"), {k::kEnter, k::kEnter}, kFinishContact}), true, "ADAMS",
     "ADAMS"},
    {"AssociateFound", CUS_UPD_2, FileId::Associat, ASS.ASSOCIATE,
     keys({{k::kCtrlHome}, typed("adams"), {k::kEnter}}), false, "ADAMS", ""},
    {"AssociateDeclinedThenCorrected", CUS_UPD_2, FileId::Associat, ASS.ASSOCIATE,
     keys({{k::kCtrlHome},
           typed("AARON"),
           {k::kEnter, k::kEsc, k::kCtrlHome},
           typed("SMITH"),
           {k::kEnter}}),
     true, "SMITH", ""},
    {"AssociatePicked", CUS_UPD_2, FileId::Associat, ASS.ASSOCIATE,
     keys({{k::kCtrlHome}, typed("AARON"), {k::kEnter, k::kEnter}}), true, "ADAMS", ""},
};

class SubjectLookup : public FormTest, public ::testing::WithParamInterface<LookupCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, SubjectLookup, ::testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SubjectLookup, FilesUnderTheNameShown) {
  const LookupCase& c = GetParam();
  const bool real = picker_is_real();
  if (c.needs_picker && std::string(c.name).find("Picked") != std::string::npos && !real)
    GTEST_SKIP() << "the subject list is still a placeholder";

  db().CLEAR(c.file);
  if (c.file == FileId::Contacts) {
    db().set(CON.NAME, "JONES");
    db().set(CON.DATE, kSomeDay);
  } else {
    db().set(ASS.NAME, "JONES");
  }
  for (uint16_t key : c.keys) {
    // The placeholder list reads no keys: its Esc is not pushed.
    if (c.needs_picker && !real && key == k::kEsc) continue;
    term().push(key);
  }
  run(c.procedure, action::kAdd);

  EXPECT_EQ(rt().ACTION, action::kDone);
  EXPECT_EQ(column(c.var), std::vector<std::string>{c.filed});
  if (!c.shown.empty()) {
    // The name field of a form window at row 2, column 1: contact (5, 13), associate (7, 14).
    const bool contact = c.file == FileId::Contacts;
    EXPECT_EQ(trim(text_at(frames.size() - 1, contact ? 5 : 7, contact ? 13 : 14, 30)), c.shown);
  }
}

// ---- The subject record after a small form's write ----

// However the subject buffer was left by what ran before, the stored subject is never
// changed; the name's lookup leaves the subject found in the buffer.
TEST_F(FormTest, SubjectRecordIsNeverChangedByASmallFormsWrite) {
  struct Case {
    const char* name;
    void (*disturb)(Store&);
  };
  const Case cases[] = {
      {"as stored", [](Store&) {}},
      {"cleared", [](Store& db) { db.CLEAR(FileId::Subject); }},
      {"edited", [](Store& db) { db.set(SUB.MONIKER, "ABANDONED EDIT"); }},
      {"no current record", [](Store& db) { db.GET(FileId::Subject, 0); }},
  };
  db().GET(FileId::Subject, smith);
  const RecordBuffer stored = db().record(FileId::Subject);
  for (const Case& c : cases) {
    db().GET(FileId::Subject, smith);
    c.disturb(db());

    db().CLEAR(FileId::Relcase);
    db().set(REL.NAME, "SMITH");
    db().set(REL.CASE_NUMBER, "C-1");
    term().push(k::kCtrlEnter);
    run(REL_CASE_UPD, action::kAdd);
    EXPECT_EQ(rt().ACTION, action::kDone) << c.name;
    EXPECT_TRUE(db().record(FileId::Subject) == stored) << c.name;

    db().GET(FileId::Subject, smith);
    EXPECT_TRUE(db().record(FileId::Subject) == stored) << c.name;
    EXPECT_EQ(column(SUB.NAME), (std::vector<std::string>{"ADAMS", "JONES", "SMITH"})) << c.name;
  }
}

}  // namespace
}  // namespace corvane::forms::testing

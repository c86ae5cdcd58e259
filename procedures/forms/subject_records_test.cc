// A subject's records stay with the subject: the subject form refiles them on a rename and
// deletes them with the subject, leaves those another subject of the name shares, and
// warns before a second subject of a name is written; the small forms file records only
// under a subject on file.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/memory_files.h"
#include "procedures/forms/form.h"
#include "procedures/forms/form_test_support.h"
#include "procedures/forms/subject_records.h"
#include "tests/support/check_files.h"

namespace corvane::forms::testing {
namespace {

using namespace storage;
namespace k = corvane::key;

constexpr int kMessageRow = 3, kMessageCol = 26;  // the subject form's message line

class SubjectRecords : public FormTest {
 protected:
  explicit SubjectRecords(platform::FileSystem* fs = nullptr) : FormTest(fs) {}

  // One record of `name` in each dependent file (two contacts), with notes where the file
  // has them; returns how many were filed.
  int file_records(std::string_view name) {
    auto add = [&](FileId f, auto fill) {
      db().CLEAR(f);
      fill();
      db().ADD(f);
      EXPECT_EQ(db().ERRORCODE(), 0);
    };
    for (int i = 1; i <= 2; ++i) {
      add(FileId::Contacts, [&] {
        db().set(CON.NAME, name);
        db().set(CON.DATE, kSomeDay + i);
        db().set(CON.LOCATION, "PARK");
        db().memo(CON.TEXT).set_text(std::string(name) + " NOTE");
      });
    }
    add(FileId::Associat, [&] {
      db().set(ASS.NAME, name);
      db().set(ASS.ASSOCIATE, "ADAMS");
    });
    add(FileId::Relcase, [&] {
      db().set(REL.NAME, name);
      db().set(REL.CASE_NUMBER, "C-1");
    });
    add(FileId::History, [&] {
      db().set(HIS.NAME, name);
      db().set(HIS.DATE, kSomeDay);
      db().memo(HIS.TEXT).set_text(std::string(name) + " HISTORY");
    });
    add(FileId::Address, [&] {
      db().set(ADD.NAME, name);
      db().set(ADD.DATE, kSomeDay);
    });
    return 6;
  }

  // The names of every record of the five dependent files, in key order, file after file.
  std::vector<std::string> dependent_names() {
    std::vector<std::string> out;
    for (FileId f : kDependentFiles)
      for (const auto& n : column(FieldId{f, 0})) out.push_back(n);
    return out;
  }
  // The notes of the contacts and history entries filed under `name`, in key order, read
  // as the tables read them: from the name's first key entry on while the name holds.
  std::vector<std::string> notes_of(std::string_view name) {
    std::vector<std::string> out;
    for (FileId f : {FileId::Contacts, FileId::History}) {
      const FieldId name_field{f, 0};
      db().CLEAR(f, -1);
      db().set(name_field, name);
      db().SET(KeyId{f}, KeyId{f});
      for (db().NEXT(f); db().ERRORCODE() == 0 && trim(db().str(name_field)) == name; db().NEXT(f))
        out.push_back(trim(db().memo(MemoId{f}).text()));
    }
    return out;
  }
  // Files an associate entry of `name` naming `associate`.
  void list_associate(std::string_view name, std::string_view associate) {
    db().CLEAR(FileId::Associat);
    db().set(ASS.NAME, name);
    db().set(ASS.ASSOCIATE, associate);
    db().ADD(FileId::Associat);
    EXPECT_EQ(db().ERRORCODE(), 0);
  }
  // Every associate entry as "NAME>ASSOCIATE", in key order.
  std::vector<std::string> associate_entries() {
    std::vector<std::string> out;
    db().SET(KeyId{FileId::Associat});
    for (db().NEXT(FileId::Associat); db().ERRORCODE() == 0; db().NEXT(FileId::Associat))
      out.push_back(trim(db().str(ASS.NAME)) + ">" + trim(db().str(ASS.ASSOCIATE)));
    return out;
  }
  // Dependent records found by a subject's name as the tables look them up.
  int32_t filed_under(std::string_view name) { return count_dependents(db(), name).total(); }

  // The message line's text without the blanks that centre it.
  std::string message_line_at(size_t frame) {
    std::string s = trim(text_at(frame, kMessageRow, kMessageCol, 30));
    return s.substr(std::min(s.size(), s.find_first_not_of(' ')));
  }
  bool message_shown(std::string_view text) {
    for (size_t n = 0; n < frames.size(); ++n)
      if (message_line_at(n).find(text) != std::string::npos) return true;
    return false;
  }

  // Opens the subject form on subject record p for ACTION `act` and runs the keys.
  void on_subject(int32_t p, int16_t act, std::initializer_list<uint16_t> ks,
                  std::string_view new_name = {}) {
    db().GET(FileId::Subject, p);
    if (!new_name.empty()) {
      term().push(k::kCtrlHome);
      term().type(new_name);
    }
    for (uint16_t key : ks) term().push(key);
    run(CUS_UPDATE, act);
  }
};

// The rename reaches every record of the subject in all five files, notes included, and no
// one else's; the files stay sound.
TEST_F(SubjectRecords, RenameCarriesTheRecordsInAllFiveFiles) {
  const int filed = file_records("SMITH");
  file_records("JONES");

  on_subject(smith, action::kChange, {k::kCtrlEnter}, "GARCIA-LOPEZ ROSA");

  EXPECT_EQ(rt().ACTION, action::kDone);
  EXPECT_EQ(filed_under("SMITH"), 0);
  EXPECT_EQ(filed_under("GARCIA-LOPEZ ROSA"), filed);
  EXPECT_EQ(filed_under("JONES"), filed);
  EXPECT_EQ(column(SUB.NAME), (std::vector<std::string>{"ADAMS", "GARCIA-LOPEZ ROSA", "JONES"}));
  EXPECT_EQ(notes_of("GARCIA-LOPEZ ROSA"),
            (std::vector<std::string>{"SMITH NOTE", "SMITH NOTE", "SMITH HISTORY"}));
  EXPECT_EQ(notes_of("JONES"),
            (std::vector<std::string>{"JONES NOTE", "JONES NOTE", "JONES HISTORY"}));
  EXPECT_EQ(corvane::testing::check_files(h.dir.path()), std::vector<std::string>{});
}

// Another SMITH keeps the old name: the records belong to both and stay; the form says so
// and writes once the user confirms, with Enter or a second Ctrl-Enter.
TEST_F(SubjectRecords, RenameLeavesRecordsAnotherSubjectOfTheNameShares) {
  const int filed = file_records("SMITH");
  const int32_t second = add_subject("SMITH", "F");
  for (uint16_t confirm : {k::kEnter, k::kCtrlEnter}) {
    SCOPED_TRACE(confirm);
    frames.clear();
    on_subject(second, action::kChange, {k::kCtrlEnter, confirm}, "SMITH-ROE");
    EXPECT_EQ(rt().ACTION, action::kDone);
    EXPECT_TRUE(message_shown("Records stay: Enter to change"));
    EXPECT_EQ(filed_under("SMITH"), filed);
    EXPECT_EQ(column(SUB.NAME), (std::vector<std::string>{"ADAMS", "JONES", "SMITH", "SMITH-ROE"}));
    // Back to SMITH for the next round: a name on file, confirmed likewise.
    on_subject(second, action::kChange, {k::kCtrlEnter, k::kEnter}, "SMITH");
    EXPECT_EQ(filed_under("SMITH"), filed);
  }
}

// The delete confirmation tells what goes with the subject; Enter deletes all of it, and
// Esc deletes nothing.
TEST_F(SubjectRecords, DeleteTakesTheRecordsAfterSayingHowMany) {
  const int filed = file_records("SMITH");
  file_records("JONES");

  on_subject(smith, action::kDelete, {k::kEsc});
  EXPECT_EQ(rt().ACTION, action::kDelete);
  EXPECT_EQ(message_line_at(0), "Delete with 6 records");
  EXPECT_EQ(filed_under("SMITH"), filed);

  frames.clear();
  on_subject(smith, action::kDelete, {k::kEnter});
  EXPECT_EQ(rt().ACTION, action::kDone);
  EXPECT_EQ(column(SUB.NAME), (std::vector<std::string>{"ADAMS", "JONES"}));
  EXPECT_EQ(filed_under("SMITH"), 0);
  EXPECT_EQ(filed_under("JONES"), filed);
  EXPECT_EQ(corvane::testing::check_files(h.dir.path()), std::vector<std::string>{});

  // A subject added later under the name starts with nothing.
  add_subject("SMITH", "M");
  EXPECT_EQ(filed_under("SMITH"), 0);
}

TEST_F(SubjectRecords, DeleteLeavesTheRecordsOfASubjectOfTheSameName) {
  const int filed = file_records("SMITH");
  add_subject("SMITH", "F");

  on_subject(smith, action::kDelete, {k::kEnter});

  EXPECT_EQ(rt().ACTION, action::kDone);
  EXPECT_EQ(message_line_at(0), "Delete; shared records stay");
  EXPECT_EQ(column(SUB.NAME), (std::vector<std::string>{"ADAMS", "JONES", "SMITH"}));
  EXPECT_EQ(filed_under("SMITH"), filed);
}

// Other subjects' associate entries naming a subject follow it: a rename puts the new name
// in them, a delete counts them in its confirmation and deletes them. While another subject
// carries the name they stay, as the subject's own records do.
TEST_F(SubjectRecords, AssociateEntriesNamingTheSubjectFollowItsRenameAndDelete) {
  file_records("SMITH");  // SMITH lists ADAMS
  file_records("JONES");  // JONES lists ADAMS
  list_associate("JONES", "SMITH");

  on_subject(adams, action::kChange, {k::kCtrlEnter}, "ADAMS-COLE");
  EXPECT_EQ(rt().ACTION, action::kDone);
  EXPECT_EQ(associate_entries(),
            (std::vector<std::string>{"JONES>ADAMS-COLE", "JONES>SMITH", "SMITH>ADAMS-COLE"}));

  // A second subject of the name: the delete of one leaves the entries.
  const int32_t second = add_subject("ADAMS-COLE", "M");
  frames.clear();
  on_subject(second, action::kDelete, {k::kEnter});
  EXPECT_EQ(message_line_at(0), "Delete; shared records stay");
  EXPECT_EQ(associate_entries().size(), 3u);

  frames.clear();
  on_subject(adams, action::kDelete, {k::kEnter});
  EXPECT_EQ(rt().ACTION, action::kDone);
  EXPECT_EQ(message_line_at(0), "Delete with 2 mentions");
  EXPECT_EQ(associate_entries(), std::vector<std::string>{"JONES>SMITH"});
  EXPECT_EQ(corvane::testing::check_files(h.dir.path()), std::vector<std::string>{});

  // With records of its own (five: its entry listing ADAMS-COLE went with her), the
  // confirmation counts both.
  frames.clear();
  on_subject(smith, action::kDelete, {k::kEsc});
  EXPECT_EQ(message_line_at(0), "Delete with 6 records");
}

// As the user reaches the form: from the subject list, Enter on SMITH's row renames her
// and Del on her new row deletes her, and her records go along each time.
TEST_F(SubjectRecords, RenameAndDeleteFromTheSubjectList) {
  const int filed = file_records("SMITH");
  file_records("JONES");
  constexpr std::string_view kNew = "GARCIA-LOPEZ ROSA";
  term().push({k::kDown, k::kDown, k::kEnter, k::kCtrlHome});  // ADAMS, JONES, SMITH
  term().type(kNew);
  term().push(k::kCtrlEnter);
  // The list in name order again: ADAMS, GARCIA-LOPEZ ROSA, JONES, the bar on her row.
  term().push({k::kDel, k::kEnter, k::kEsc});
  run(CUSTOMER, action::kDone);
  EXPECT_TRUE(shown(kNew));
  EXPECT_TRUE(message_shown("Delete with 6 records"));
  EXPECT_EQ(column(SUB.NAME), (std::vector<std::string>{"ADAMS", "JONES"}));
  EXPECT_EQ(filed_under("SMITH"), 0);
  EXPECT_EQ(filed_under(kNew), 0);
  EXPECT_EQ(filed_under("JONES"), filed);
  EXPECT_EQ(corvane::testing::check_files(h.dir.path()), std::vector<std::string>{});
}

// Records left under a name that is no subject's (as corvane-check --orphans lists them)
// are refiled through the forms: a stand-in subject of that name is added, renamed to the
// subject they belong to (a name on file, confirmed), and deleted; the records stay with
// the subject.
TEST_F(SubjectRecords, OrphansRefiledThroughAStandIn) {
  const int filed = file_records("GONE");
  db().CLEAR(FileId::Subject);
  db().set(SUB.NAME, "GONE");
  db().set(SUB.SEX, "M");
  db().GET(FileId::Subject, 0);
  term().push(k::kCtrlEnter);
  run(CUS_UPDATE, action::kAdd);
  const int32_t stand_in = db().POINTER(FileId::Subject);
  EXPECT_EQ(filed_under("GONE"), filed);

  on_subject(stand_in, action::kChange, {k::kCtrlEnter, k::kEnter}, "JONES");
  EXPECT_TRUE(message_shown("Name on file! Enter to change"));
  on_subject(stand_in, action::kDelete, {k::kEnter});
  EXPECT_TRUE(message_shown("Delete; shared records stay"));

  EXPECT_EQ(rt().ACTION, action::kDone);
  EXPECT_EQ(column(SUB.NAME), (std::vector<std::string>{"ADAMS", "JONES", "SMITH"}));
  EXPECT_EQ(filed_under("GONE"), 0);
  EXPECT_EQ(filed_under("JONES"), filed);
  EXPECT_EQ(notes_of("JONES"),
            (std::vector<std::string>{"GONE NOTE", "GONE NOTE", "GONE HISTORY"}));
}

TEST(DeletePrompt, CountsWhatFitsOrTheTotal) {
  struct Case {
    Dependents d;
    const char* prompt;
  };
  const Case cases[] = {
      {{{0, 0, 0, 0, 0}}, ""},
      {{{1, 0, 0, 0, 0}}, "Delete with 1 contact"},
      {{{2, 0, 1, 0, 0}}, "Delete with 2 contacts, 1 case"},  // 30: fits exactly
      {{{0, 0, 0, 1, 0}}, "Delete with 1 history entry"},
      {{{12, 0, 3, 0, 0}}, "Delete + 12 contacts, 3 cases"},
      {{{0, 1, 0, 0, 1}}, "Delete with 2 records"},  // "Delete + 1 associate, 1 address": 31
      {{{2, 1, 1, 1, 1}}, "Delete with 6 records"},
      {{{0, 0, 0, 12345, 0}}, "Delete + 12345 history entries"},
  };
  for (const Case& c : cases) {
    const std::string got = delete_prompt(c.d);
    EXPECT_LE(got.size(), 30u);
    EXPECT_EQ(got, c.prompt);
  }
}

// A second subject of a name on file is written only once the user confirms the warning;
// leaving from it writes nothing. A rename onto a name on file warns the same way.
TEST_F(SubjectRecords, SecondSubjectOfANameNeedsConfirming) {
  struct Case {
    const char* name;
    std::vector<uint16_t> after;  // keys after the first Ctrl-Enter
    bool written;
    int beeps;
  };
  const Case cases[] = {
      {"Enter confirms", {k::kEnter}, true, 0},
      {"a second Ctrl-Enter confirms", {k::kCtrlEnter}, true, 0},
      {"another key beeps, then Enter", {'X', k::kEnter}, true, 1},
      {"Ctrl-Esc leaves", {k::kCtrlEsc}, false, 0},
      {"Esc goes back to the fields", {k::kEsc, k::kCtrlEsc}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frames.clear();
    const size_t before = column(SUB.NAME).size();
    const int beeps = term().beeps();
    db().CLEAR(FileId::Subject);
    db().set(SUB.NAME, "JONES");
    db().set(SUB.SEX, "F");
    db().GET(FileId::Subject, 0);
    term().push(k::kCtrlEnter);
    for (uint16_t key : c.after) term().push(key);
    run(CUS_UPDATE, action::kAdd);
    EXPECT_TRUE(message_shown("Name on file! Enter to add"));
    EXPECT_EQ(column(SUB.NAME).size(), before + (c.written ? 1 : 0));
    EXPECT_EQ(rt().ACTION, c.written ? action::kDone : action::kAdd);
    EXPECT_EQ(term().beeps() - beeps, c.beeps);
  }

  frames.clear();
  on_subject(adams, action::kChange, {k::kCtrlEnter, k::kEnter}, "SMITH");
  EXPECT_TRUE(message_shown("Name on file! Enter to change"));
  EXPECT_EQ(column(SUB.NAME),
            (std::vector<std::string>{"JONES", "JONES", "JONES", "JONES", "SMITH", "SMITH"}));
}

// No warning where nothing is shared: a new name, an unchanged one, a change of case only.
TEST_F(SubjectRecords, NoWarningWhereNothingIsShared) {
  file_records("SMITH");
  on_subject(smith, action::kChange, {k::kCtrlEnter});  // name as it was
  EXPECT_EQ(rt().ACTION, action::kDone);
  db().CLEAR(FileId::Subject);
  db().set(SUB.NAME, "NEWMAN");
  db().set(SUB.SEX, "M");
  db().GET(FileId::Subject, 0);
  term().push(k::kCtrlEnter);
  run(CUS_UPDATE, action::kAdd);
  EXPECT_EQ(rt().ACTION, action::kDone);

  // A second JONES stored in other letters (as an import may leave it) retyped in capitals:
  // the records under the name were both subjects' before and stay so.
  const int filed = file_records("JONES");
  const int32_t other = add_subject("Jones", "F");
  on_subject(other, action::kChange, {k::kCtrlEnter}, "JONES");
  EXPECT_EQ(rt().ACTION, action::kDone);
  EXPECT_EQ(filed_under("JONES"), filed);
  EXPECT_FALSE(message_shown("Enter to"));
}

// ---- The small forms file records only under a subject on file ----

struct SmallForm {
  const char* form;
  void (*procedure)(Runtime&);
  FileId file;
  void (*fill)(Store&);    // a complete record of JONES
  int name_row, name_col;  // the name field on the screen (window at row 2, column 1)
};
inline void PrintTo(const SmallForm& c, std::ostream* os) { *os << c.form; }

const SmallForm kSmallForms[] = {
    {"REL_CASE_UPD", REL_CASE_UPD, FileId::Relcase,
     [](Store& db) {
       db.set(REL.NAME, "JONES");
       db.set(REL.CASE_NUMBER, "C-9");
       db.set(REL.CODE, "WIT");
     },
     5, 16},
    {"HIST_UPD", HIST_UPD, FileId::History,
     [](Store& db) {
       db.set(HIS.NAME, "JONES");
       db.set(HIS.DATE, kSomeDay);
       db.memo(HIS.TEXT).set_text("SEEN");
     },
     5, 9},
    {"ADD_UPD", ADD_UPD, FileId::Address,
     [](Store& db) {
       db.set(ADD.NAME, "JONES");
       db.set(ADD.ADDRESS, "1 ELM");
       db.set(ADD.CITY_STATE, "LA CA");
     },
     5, 15},
};

class SmallFormName : public SubjectRecords, public ::testing::WithParamInterface<SmallForm> {
 protected:
  void open_with(std::string_view typed, std::initializer_list<uint16_t> ks) {
    const SmallForm& c = GetParam();
    db().CLEAR(c.file);
    c.fill(db());
    db().GET(c.file, 0);
    term().push(k::kCtrlHome);
    term().type(typed);
    for (uint16_t key : ks) term().push(key);
    run(c.procedure, action::kAdd);
  }
};

INSTANTIATE_TEST_SUITE_P(Forms, SmallFormName, ::testing::ValuesIn(kSmallForms),
                         [](const auto& info) { return std::string(info.param.form); });

TEST_P(SmallFormName, RefusesANameOfNoSubjectAndFilesUnderAPickedOne) {
  const SmallForm& c = GetParam();
  const FieldId name{c.file, 0};
  const int beeps = term().beeps();

  // Not on file: the subject list opens; Esc there puts the user back on the name with a
  // beep, and nothing is filed when the user leaves.
  open_with("AARON", {k::kEnter, k::kEsc, k::kCtrlEsc});
  EXPECT_TRUE(shown("Master Subject List"));
  EXPECT_EQ(term().beeps() - beeps, 1);
  EXPECT_EQ(rt().ACTION, action::kAdd);
  EXPECT_TRUE(column(name).empty());

  // Picked: the list's first subject (ADAMS) is taken, shown and filed under.
  frames.clear();
  open_with("AARON", {k::kEnter, k::kEnter, k::kCtrlEnter});
  EXPECT_EQ(rt().ACTION, action::kDone);
  EXPECT_EQ(column(name), std::vector<std::string>{"ADAMS"});
  EXPECT_EQ(trim(text_at(frames.size() - 1, c.name_row, c.name_col, 30)), "ADAMS");

  // Found: the typed name is taken.
  open_with("smith", {k::kCtrlEnter});
  EXPECT_EQ(column(name), (std::vector<std::string>{"ADAMS", "SMITH"}));
}

// The associate's owner comes from the caller and can be deleted meanwhile from the subject
// list opened as picker: the associate is then not added under the name of no subject.
TEST_F(SubjectRecords, AssociateIsNotAddedForASubjectDeletedFromThePicker) {
  db().CLEAR(FileId::Associat);
  db().set(ASS.NAME, "SMITH");
  db().GET(FileId::Associat, 0);
  const int beeps = term().beeps();
  term().push(k::kCtrlHome);
  term().type("AARON");
  // The list opens on ADAMS, JONES, SMITH: SMITH is deleted, then ADAMS picked.
  term().push({k::kEnter, k::kDown, k::kDown, k::kDel, k::kEnter, k::kEnter, k::kCtrlEsc});
  run(CUS_UPD_2, action::kAdd);
  EXPECT_EQ(column(SUB.NAME), (std::vector<std::string>{"ADAMS", "JONES"}));
  EXPECT_EQ(rt().ACTION, action::kAdd);
  EXPECT_TRUE(records(FileId::Associat).empty());
  EXPECT_EQ(term().beeps() - beeps, 1);
  EXPECT_TRUE(shown("Subject no longer on file"));
}

// The contact form's blank name takes CURRENT_SUBJECT; with none, the subject list opens.
TEST_F(SubjectRecords, BlankContactNameWithNoCurrentSubjectOpensTheList) {
  rt().CURRENT_SUBJECT = pad("");
  db().CLEAR(FileId::Contacts);
  db().set(CON.DATE, kSomeDay);
  db().GET(FileId::Contacts, 0);
  term().push({k::kEnter, k::kEsc, k::kCtrlEsc});
  run(ORDER_UPDATE, action::kAdd);
  EXPECT_TRUE(shown("Master Subject List"));
  EXPECT_EQ(rt().ACTION, action::kAdd);
  EXPECT_TRUE(column(CON.NAME).empty());
}

// The files on a disk in memory, so that a crash can be made (the base of WriteCrash,
// built before the fixture's runtime that uses it).
struct MemoryDisk {
  platform::MemoryFileSystem disk;
};

class WriteCrash : protected MemoryDisk, public SubjectRecords {
 protected:
  WriteCrash() : SubjectRecords(&disk) {}

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& d : kFiles)
      for (std::string_view n : {d.data_name, d.key_name, d.memo_name})
        if (!n.empty()) out.push_back(h.dir.file(n));
    return out;
  }
  // A new run of the program on the files as the disk holds them.
  void restart() {
    h.rt.reset();
    h.rt = std::make_unique<Runtime>(
        Seams{h.term, h.clock, h.printer, disk, h.dir.path(), h.dir.path(), {}});
    h.open_all();
  }

  // Runs the subject form on SMITH with ACTION `act` and the keys `ks`, stopped at its k-th
  // write (the device error box answered with Abort) for k = 1, 2, ... until the form makes
  // fewer writes than k, each stop followed by a crash that keeps a random part of what was
  // written since the last flush. After each, `check` looks at the files as the next start
  // finds them.
  template <typename Check>
  void stop_at_every_write(int16_t act, const std::vector<uint16_t>& ks, Check check) {
    h.rt.reset();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> base;
    for (const auto& p : paths()) base.emplace_back(p, disk.contents(p));

    int stopped = 0;
    for (int k = 1; k < 1000; ++k) {
      for (uint64_t seed = 0; seed < 2; ++seed) {
        SCOPED_TRACE("write " + std::to_string(k) + " seed " + std::to_string(seed));
        h.rt.reset();
        for (const auto& [p, bytes] : base) disk.set_contents(p, bytes);
        restart();
        db().GET(FileId::Subject, smith);
        for (uint16_t key : ks) term().push(key);
        term().push('A');
        disk.fail_write(k, EIO);
        bool aborted = false;
        try {
          rt().ACTION = act;
          CUS_UPDATE(rt());
        } catch (const FatalError& e) {
          EXPECT_EQ(e.code, err::kCriticalErrorAbort);
          aborted = true;
        }
        disk.clear_faults();
        if (!aborted) {
          // The form made fewer writes than k: each of its writes has been stopped once.
          EXPECT_GT(stopped, 10);
          return;
        }
        ++stopped;
        disk.crash(platform::MemoryFileSystem::Crash::Tear, seed);
        restart();
        check();
        if (::testing::Test::HasFailure()) return;
      }
    }
    ADD_FAILURE() << "the write never ended";
  }
};

// A rename stopped at any one of its writes and torn by a crash: the next start finds the
// subject and every one of its records under the old name, or all of them under the new
// one; another subject's records are untouched.
TEST_F(WriteCrash, RenameLeavesTheOldNameEverywhereOrTheNewNameEverywhere) {
  constexpr std::string_view kOld = "SMITH", kNew = "GARCIA-LOPEZ ROSA";
  const int filed = file_records(kOld);
  file_records("JONES");
  list_associate("JONES", kOld);
  std::vector<uint16_t> ks = {k::kCtrlHome};
  ks.insert(ks.end(), kNew.begin(), kNew.end());
  ks.push_back(k::kCtrlEnter);
  stop_at_every_write(action::kChange, ks, [&] {
    const std::vector<std::string> subjects = column(SUB.NAME);
    const bool renamed = std::count(subjects.begin(), subjects.end(), std::string(kNew)) == 1;
    EXPECT_EQ(subjects, renamed ? (std::vector<std::string>{"ADAMS", std::string(kNew), "JONES"})
                                : (std::vector<std::string>{"ADAMS", "JONES", std::string(kOld)}));
    EXPECT_EQ(filed_under(kOld), renamed ? 0 : filed);
    EXPECT_EQ(filed_under(kNew), renamed ? filed : 0);
    EXPECT_EQ(filed_under("JONES"), filed + 1);
    const std::vector<std::string> entries = associate_entries();
    EXPECT_NE(
        std::find(entries.begin(), entries.end(), "JONES>" + std::string(renamed ? kNew : kOld)),
        entries.end());
  });
}

// A delete stopped likewise: the subject is there with all its records, or it is gone with
// all of them; another subject's records are untouched.
TEST_F(WriteCrash, DeleteTakesTheSubjectAndItsRecordsOrNothing) {
  const int filed = file_records("SMITH");
  file_records("JONES");
  stop_at_every_write(action::kDelete, {k::kEnter}, [&] {
    const std::vector<std::string> subjects = column(SUB.NAME);
    const bool deleted = subjects.size() == 2;
    EXPECT_EQ(subjects, deleted ? (std::vector<std::string>{"ADAMS", "JONES"})
                                : (std::vector<std::string>{"ADAMS", "JONES", "SMITH"}));
    EXPECT_EQ(filed_under("SMITH"), deleted ? 0 : filed);
    EXPECT_EQ(notes_of("SMITH").size(), deleted ? 0u : 3u);
    EXPECT_EQ(filed_under("JONES"), filed);
  });
}

}  // namespace
}  // namespace corvane::forms::testing

// Review of stale subjects, validation and purge, through the Review window on a scripted
// terminal and straight through the functions; the release questions before a print-out.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "procedures/review/review.h"
#include "procedures/review/window.h"
#include "procedures/tables/table_test_support.h"
#include "storage/audit.h"

namespace corvane::tables::testing {
namespace {

using storage::AuditEntry;

class ReviewTest : public TableTest {
 protected:
  // The review works on the folder's files.
  storage::Engine& db() { return *h.rt->files; }
  void SetUp() override {
    TableTest::SetUp();
    ASSERT_TRUE(rt().open_audit().whole);
  }
  // Builds the program again over the same folder with these settings.
  void restart(AuditSettings settings) {
    h.rt.reset();
    h.rt = std::make_unique<Runtime>(
        Seams{h.term, h.clock, h.printer, h.posix, h.dir.path(), h.dir.path(), {}, settings});
    h.open_all();
    ASSERT_TRUE(rt().open_audit().whole);
  }
  std::vector<AuditEntry> trail() {
    std::vector<AuditEntry> out;
    storage::walk_audit(h.posix, h.dir.file("CORVANE.AUD"),
                        [&](const AuditEntry& e) { out.push_back(e); });
    return out;
  }
  std::vector<AuditEntry> trail_of(std::string_view event) {
    std::vector<AuditEntry> out;
    for (auto& e : trail())
      if (e.event == event) out.push_back(e);
    return out;
  }
  static int32_t day(int y, int m, int d) { return dates::day_number(y, m, d); }
  // A subject entered before the trail began: its ADD is not in the trail.
  void add_untracked_subject(std::string_view name) {
    db().set_audit(nullptr);
    add_subject(name);
    db().set_audit(&rt().audit);
  }
  std::string file_text(const std::string& name) {
    std::ifstream in(h.dir.file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

// Today is 22 December 2026, the period five years.
TEST_F(ReviewTest, DueListOldestFirstWithTheDateThatMadeItDue) {
  add_untracked_subject("NO DATE");
  add_untracked_subject("OLD CONTACT");
  add_contact("OLD CONTACT", day(2019, 1, 5), "JRK", "PARK");
  add_contact("OLD CONTACT", day(2018, 6, 1), "JRK", "PARK");
  add_untracked_subject("OLD HISTORY");
  add_history("OLD HISTORY", day(2021, 12, 22), "NOTE");  // due today
  add_untracked_subject("RECENT HISTORY");
  add_history("RECENT HISTORY", day(2022, 1, 3), "NOTE");
  add_subject("ENTERED TODAY");  // its ADD is in the trail
  add_untracked_subject("VALIDATED");
  ASSERT_TRUE(review::validate(db(), uint32_t(db().POINTER(FileId::Subject)), "seen"));

  const auto due = review::due_subjects(db(), h.posix, 5, rt().TODAY());
  std::vector<std::string> got;
  for (const auto& d : due) got.push_back(d.name + " | " + review::basis_text(d));
  EXPECT_EQ(got,
            (std::vector<std::string>{"NO DATE | no date on file", "OLD CONTACT | contact  1/05/19",
                                      "OLD HISTORY | history 12/22/21"}));
  // Another period, another day.
  EXPECT_EQ(review::due_subjects(db(), h.posix, 3, rt().TODAY()).size(), 4u);
  EXPECT_EQ(review::due_subjects(db(), h.posix, 5, day(2031, 12, 22)).size(), 6u);
  EXPECT_EQ(review::years_after(day(2024, 2, 29), 5), day(2029, 2, 28));
}

TEST_F(ReviewTest, WindowValidatesAndPurgesWithAReason) {
  add_untracked_subject("ALPHA");
  add_untracked_subject("BRAVO");
  add_contact("BRAVO", day(2001, 1, 1), "JRK", "CORNER");
  add_subject("CHARLIE");  // entered today: not due
  using namespace key;
  keys({review::kReviewKey});
  // Enter on ALPHA with a reason validates it; Del on BRAVO given up with Esc changes
  // nothing; Del again with a reason purges it.
  keys({kEnter});
  type("UNIT REVIEW");
  keys({kEnter});
  keys({kDel, kEsc});  // BRAVO: the purge given up
  keys({kDel});
  type("NO LONGER OF INTEREST");
  keys({kEnter, kEsc});
  EXPECT_FALSE(run(CUSTOMER));
  EXPECT_TRUE(shown("Review"));
  EXPECT_TRUE(shown("no date on file"));
  EXPECT_TRUE(shown("contact  1/01/01"));
  EXPECT_TRUE(shown("2 subjects due for review"));
  EXPECT_TRUE(shown("Reason:"));
  EXPECT_TRUE(shown("Reason for the purge:"));
  EXPECT_TRUE(shown("No subject is due for review"));
  // Back on the subject list, rebuilt: BRAVO is gone, its contact too.
  EXPECT_TRUE(row_of("ALPHA"));
  EXPECT_FALSE(row_of("BRAVO"));
  EXPECT_EQ(column(storage::SUB.NAME), (std::vector<std::string>{"ALPHA", "CHARLIE"}));
  EXPECT_TRUE(column(storage::CON.NAME).empty());
  const auto v = trail_of("VALIDATE");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].subject, "ALPHA");
  EXPECT_EQ(v[0].detail("reason"), "UNIT REVIEW");
  const auto p = trail_of("PURGE");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].subject, "BRAVO");
  EXPECT_EQ(p[0].detail("reason"), "NO LONGER OF INTEREST");
  EXPECT_EQ(p[0].detail("deleted"), "SUBJECT.DAT:1,CONTACTS.DAT:1");
  // The picker has no Review window.
  keys({review::kReviewKey});
  EXPECT_FALSE(run(CUSTOMER, action::kPick));
  EXPECT_FALSE(shown("due for review"));
}

// After a purge no file of the folder, the log and the Find index included, holds any of
// the subject's words, old versions of its notes, or its name outside the trail.
TEST_F(ReviewTest, PurgeLeavesNothingBehind) {
  add_subject("VANDERBILT QUENTIN", day(1980, 1, 1), "ZORBLAX");
  db().set(storage::SUB.GANGNAME, "QWERTYGANG");
  db().set(storage::SUB.SCARS, "TATTOOXYZ ON ARM");
  db().PUT(FileId::Subject);
  const uint32_t subject = uint32_t(db().POINTER(FileId::Subject));
  add_subject("KEPT PERSON", day(1981, 1, 1), "KEEPER");
  db().CLEAR(FileId::Contacts);
  db().set(storage::CON.NAME, "VANDERBILT QUENTIN");
  db().set(storage::CON.DATE, double(day(2001, 1, 1)));
  db().set(storage::CON.LOCATION, "UNDERBRIDGEPLACE");
  db().memo(storage::CON.TEXT).set_text(std::string(280, ' ') + "OLDNOTEWORD LONG ENOUGH");
  add(FileId::Contacts);
  db().memo(storage::CON.TEXT).set_text("FLAMINGOWORD SEEN");  // the old note's blocks freed
  db().PUT(FileId::Contacts);
  add_history("VANDERBILT QUENTIN", day(2002, 2, 2), "HISTORYWORDQ ARRESTED");
  add_associate("VANDERBILT QUENTIN", "ASSOCIATENAMEQQ");
  db().CLEAR(FileId::Relcase);
  db().set(storage::REL.NAME, "VANDERBILT QUENTIN");
  db().set(storage::REL.CASE_NUMBER, "CASE987654");
  add(FileId::Relcase);
  db().CLEAR(FileId::Address);
  db().set(storage::ADD.NAME, "VANDERBILT QUENTIN");
  db().set(storage::ADD.ADDRESS, "12 ELSEWHERE LANE");
  add(FileId::Address);
  add_contact("KEPT PERSON", day(2003, 3, 3), "ABC", "KEPTPLACE");
  ASSERT_TRUE(rt().finder.bring_up_to_date());
  auto m = rt().finder.search("FLAMINGOWORD");
  ASSERT_TRUE(m->at(0));  // the index holds the words before the purge

  ASSERT_TRUE(review::purge(db(), subject, "RETENTION ENDED"));
  rt().finder.forget();

  const char* words[] = {"ZORBLAX",     "QWERTYGANG",     "TATTOOXYZ",    "UNDERBRIDGEPLACE",
                         "OLDNOTEWORD", "FLAMINGOWORD",   "HISTORYWORDQ", "ASSOCIATENAMEQQ",
                         "CASE987654",  "ELSEWHERE LANE", "VANDERBILT"};
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(h.dir.path())) {
    const std::string name = entry.path().filename().string();
    const std::string text = file_text(name);
    ++files;
    for (const char* w : words) {
      if (name == "CORVANE.AUD" && std::string_view(w) == "VANDERBILT") continue;
      EXPECT_EQ(text.find(w), std::string::npos) << w << " in " << name;
    }
  }
  EXPECT_GE(files, 12);
  EXPECT_NE(file_text("CORVANE.AUD").find("VANDERBILT QUENTIN\t"), std::string::npos);
  EXPECT_NE(file_text("CORVANE.AUD").find("reason=RETENTION\\x20ENDED"), std::string::npos);
  // The other subject and its records stay, and Find finds them again.
  EXPECT_EQ(column(storage::SUB.NAME), (std::vector<std::string>{"KEPT PERSON"}));
  EXPECT_EQ(column(storage::CON.LOCATION), (std::vector<std::string>{"KEPTPLACE"}));
  ASSERT_TRUE(rt().finder.bring_up_to_date());
  m = rt().finder.search("KEPTPLACE");
  EXPECT_TRUE(m->at(0));
  EXPECT_FALSE(rt().finder.search("FLAMINGOWORD")->at(0));
}

TEST_F(ReviewTest, ReleaseQuestionsBeforeAPrintOut) {
  add_subject("ALPHA");
  // Off by default: the print-out goes out as before, with its PRINT entry.
  EXPECT_TRUE(run(SUB_LIST));
  EXPECT_FALSE(shown("Released to:"));
  EXPECT_FALSE(h.printer.bytes().empty());
  auto p = trail_of("PRINT");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].detail("listing"), "SUBJECT LIST");
  EXPECT_EQ(p[0].detail("ended"), "done");
  EXPECT_EQ(p[0].detail("released_to"), "");

  AuditSettings ask;
  ask.release_ask = true;
  restart(ask);
  const size_t printed = h.printer.bytes().size();
  keys({key::kEsc});  // given up at the first question: nothing printed, nothing logged
  EXPECT_TRUE(run(SUB_LIST));
  EXPECT_TRUE(shown("Released to:"));
  EXPECT_EQ(h.printer.bytes().size(), printed);
  EXPECT_EQ(trail_of("PRINT").size(), 1u);

  type("DISTRICT ATTORNEY");
  keys({key::kEnter});
  type("COURT ORDER 12");
  keys({key::kEnter});
  EXPECT_TRUE(run(SUB_LIST));
  EXPECT_TRUE(shown("Reason:"));
  EXPECT_GT(h.printer.bytes().size(), printed);
  p = trail_of("PRINT");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[1].detail("released_to"), "DISTRICT ATTORNEY");
  EXPECT_EQ(p[1].detail("reason"), "COURT ORDER 12");
}

// A trail with a changed byte stops start-up before any file is opened: the stop box names
// the file and the entry, and no data file is touched (nor the trail).
TEST_F(ReviewTest, DamagedTrailStopsStartUpNamingTheEntry) {
  add_subject("ALPHA");
  add_subject("BRAVO");
  h.rt.reset();
  std::string trail = file_text("CORVANE.AUD");
  const size_t second = trail.find('\n') + 1;
  trail[second + 5] = char(trail[second + 5] ^ 0x20);  // in its time
  std::ofstream(h.dir.file("CORVANE.AUD"), std::ios::binary | std::ios::trunc) << trail;
  std::map<std::string, std::string> before;
  for (const auto& e : std::filesystem::directory_iterator(h.dir.path()))
    before[e.path().filename().string()] = file_text(e.path().filename().string());
  h.rt = std::make_unique<Runtime>(
      Seams{h.term, h.clock, h.printer, h.posix, h.dir.path(), h.dir.path(), {}});
  keys({key::kEnter, key::kEsc});
  frames.clear();
  term().on_key = [this](uint16_t) { frames.push_back(term().frame()); };
  const RunResult r = run_program(rt(), CORVANE);
  EXPECT_EQ(r.ended, RunEnd::Quit);
  EXPECT_TRUE(shown("CORVANE.AUD Damaged At Entry 2"));
  EXPECT_TRUE(shown("CORVANE.AUD ENTRY 2: HASH DOES NOT MATCH"));
  std::map<std::string, std::string> after;
  for (const auto& e : std::filesystem::directory_iterator(h.dir.path()))
    after[e.path().filename().string()] = file_text(e.path().filename().string());
  EXPECT_EQ(after, before);
}

// Reads are logged only when the setting asks for it: the subject confirmed in contact
// processing (VIEW) and the Find query with the subject taken (FIND).
TEST_F(ReviewTest, ReadsAreLoggedOnlyWhenAskedFor) {
  add_subject("GARCIA ROSA");
  for (bool reads : {false, true}) {
    SCOPED_TRACE(reads);
    AuditSettings s;
    s.log_reads = reads;
    restart(s);
    type("GARCIA ROSA");
    keys({key::kEnter, key::kCtrlEsc});
    run(PROCESS);
    keys({key::Ctrl('F')});
    type("GARC");
    keys({key::kDown, key::kEnter, key::kCtrlEsc});
    run(CUSTOMER);
    const auto views = trail_of("VIEW"), finds = trail_of("FIND");
    ASSERT_EQ(views.size(), reads ? 1u : 0u);
    ASSERT_EQ(finds.size(), reads ? 1u : 0u);
    if (!reads) continue;
    EXPECT_EQ(views[0].subject, "GARCIA ROSA");
    EXPECT_EQ(finds[0].subject, "GARCIA ROSA");
    EXPECT_EQ(finds[0].detail("query"), "GARC");
  }
}

}  // namespace
}  // namespace corvane::tables::testing

// corvane-review: the due list, validation and purge from the command line, the lock rules,
// and a purge stopped at every write and flush: whole or not begun.
#include "tools/corvane-review/review_cli.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/dates.h"
#include "platform/memory_files.h"
#include "procedures/review/review.h"
#include "storage/audit.h"
#include "storage/engine.h"

namespace corvane::review_cli {
namespace {

using storage::FileId;
constexpr const char* kDir = "/data";

// A folder of four subjects: one with an old contact (and a note), one with a recent
// history entry, two with no date (entered before the trail), on 22 December 2026.
struct Folder {
  platform::MemoryFileSystem fs;
  // Five years back from this day is 22 December 2021: the contact of 2010 lies before it and the
  // history entry of 2025 after it, so only the first is due by default.
  platform::FixedClock clock{{2026, 12, 22, 10, 30, 0, 0}};

  Folder() {
    // No trail is attached to this engine, so the setup leaves no entries and the tests can
    // compare the whole trail with what the tool wrote.
    storage::Engine db(fs, kDir, nullptr, options());
    for (int i = 0; i < storage::kFileCount; ++i) db.CREATE(FileId(i));
    auto subject = [&](const char* name) {
      db.CLEAR(FileId::Subject);
      db.set(storage::SUB.NAME, name);
      db.set(storage::SUB.MONIKER, "MONIKERWORD");
      db.ADD(FileId::Subject);
    };
    // The order matters: OLD CONTACT becomes record 1, which the crash test purges by number, and
    // RECENT record 2, which the CSV check expects. TWIN is added twice to make a name that must
    // be refused.
    for (const char* n : {"OLD CONTACT", "RECENT", "NO DATE", "TWIN", "TWIN"}) subject(n);
    db.CLEAR(FileId::Contacts);
    db.set(storage::CON.NAME, "OLD CONTACT");
    db.set(storage::CON.DATE, double(dates::day_number(2010, 5, 1)));
    db.memo(storage::CON.TEXT).set_text("NOTEWORD OF THE CONTACT");
    db.ADD(FileId::Contacts);
    db.CLEAR(FileId::History);
    db.set(storage::HIS.NAME, "RECENT");
    db.set(storage::HIS.DATE, double(dates::day_number(2025, 1, 1)));
    db.ADD(FileId::History);
    // The files must be closed here, or the runs of the tool would find them in use.
    db.close_all();
  }
  storage::EngineOptions options() {
    storage::EngineOptions o;
    o.clock = &clock;
    return o;
  }
  // Both streams are emptied first, so each check sees the output of the latest run only. The
  // folder goes in front of the given arguments.
  int run_with(std::vector<std::string> args, std::string years = {}) {
    out.str("");
    err.str("");
    args.insert(args.begin(), kDir);
    return run(args, fs, clock, years, out, err);
  }
  std::ostringstream out, err;
};

TEST(ReviewCli, DueListValidateAndPurge) {
  Folder f;
  ASSERT_EQ(f.run_with({}), kExitOk) << f.err.str();
  EXPECT_EQ(f.out.str(),
            "NO DATE\tnow\tno date on file\n"
            "TWIN\tnow\tno date on file\n"
            "TWIN\tnow\tno date on file\n"
            "OLD CONTACT\t2015-05-01\tcontact 2010-05-01\n");
  // RECENT falls due five years after 2025-01-01, on 2030-01-01, one day before this date.
  ASSERT_EQ(f.run_with({"--as-of", "2030-01-02", "--format", "csv"}), kExitOk);
  EXPECT_NE(f.out.str().find("name,record,review_date,reason,date\n"), std::string::npos);
  EXPECT_NE(f.out.str().find("RECENT,2,2030-01-01,history,2025-01-01\n"), std::string::npos);
  // With twenty years the contact of 2010-05-01 is due on 2030-05-01, after the clock's day, so it
  // drops off the list.
  ASSERT_EQ(f.run_with({}, "20"), kExitOk);  // CORVANE_REVIEW_YEARS
  EXPECT_EQ(f.out.str().find("OLD CONTACT"), std::string::npos);
  ASSERT_EQ(f.run_with({"--years", "20"}), kExitOk);
  EXPECT_EQ(f.out.str().find("OLD CONTACT"), std::string::npos);

  // The lower-case name must find NO DATE, and the validation must take the subject off the next
  // list.
  ASSERT_EQ(f.run_with({"--validate", "no date", "--reason", "checked"}), kExitOk) << f.err.str();
  ASSERT_EQ(f.run_with({}), kExitOk);
  EXPECT_EQ(f.out.str().find("NO DATE"), std::string::npos);
  EXPECT_EQ(f.run_with({"--purge", "TWIN", "--reason", "x"}), kExitFailed);
  EXPECT_NE(f.err.str().find("2 subjects are named TWIN"), std::string::npos);
  EXPECT_EQ(f.run_with({"--purge", "NOBODY", "--reason", "x"}), kExitFailed);
  ASSERT_EQ(f.run_with({"--purge", "Old Contact", "--reason", "retention ended"}), kExitOk)
      << f.err.str();
  ASSERT_EQ(f.run_with({}), kExitOk);
  EXPECT_EQ(f.out.str().find("OLD CONTACT"), std::string::npos);
  std::vector<std::string> events;
  storage::walk_audit(f.fs, std::string(kDir) + "/CORVANE.AUD", [&](const storage::AuditEntry& e) {
    events.push_back(e.event + " " + e.subject);
  });
  // Only the two changes that went through are in the trail: neither the lists nor the refused
  // purges left an entry.
  EXPECT_EQ(events, (std::vector<std::string>{"VALIDATE NO DATE", "PURGE OLD CONTACT"}));
  // All of these stop at the usage checks, before any file is opened, so it does not matter that
  // no subject is named X.
  for (auto bad : {std::vector<std::string>{"--purge", "X"},
                   {"--years", "0"},
                   {"--as-of", "2026-13-01"},
                   {"--reason", "x"},
                   {"--format", "xml"}})
    EXPECT_EQ(f.run_with(bad), kExitUsage) << bad[0];
}

TEST(ReviewCli, RefusedWhileTheProgramHasTheFiles) {
  Folder f;
  // This engine lives until the test ends and holds the subject file during the run, which
  // therefore fails while opening, before it looks for RECENT.
  storage::Engine program(f.fs, kDir, nullptr, f.options());
  program.OPEN(FileId::Subject);
  ASSERT_EQ(program.ERRORCODE(), 0);
  EXPECT_EQ(f.run_with({"--purge", "RECENT", "--reason", "x"}), kExitFailed);
  EXPECT_NE(f.err.str().find("in use (ACCESS DENIED)"), std::string::npos) << f.err.str();
}

// Stopped at every write and flush of a purge, with the disk as a kill or a power cut
// leaves it: afterwards the trail verifies and the purge is whole (subject, contact and
// the PURGE entry gone or there together, no word of the note left) or not begun.
TEST(ReviewCli, PurgeIsWholeOrNotBegunAfterACrash) {
  using Crash = platform::MemoryFileSystem::Crash;
  // Follows the order of run: recovery, trail, set_audit, then the files. Record 1 is OLD CONTACT.
  auto purge = [](Folder& f) {
    storage::AuditTrail trail("officer1", &f.clock);
    storage::Engine db(f.fs, kDir, nullptr, f.options());
    if (db.recover_log() != 0 || !trail.open(f.fs, kDir).whole) return false;
    db.set_audit(&trail);
    for (int i = 0; i < storage::kFileCount; ++i) db.OPEN(FileId(i));
    return review::purge(db, 1, "retention ended");
  };
  uint64_t writes = 0, syncs = 0;
  {
    Folder f;
    // An undisturbed purge is measured first to learn how many places there are to stop at. The
    // counts are differences because building the Folder writes too.
    const uint64_t w0 = f.fs.writes(), s0 = f.fs.syncs();
    ASSERT_TRUE(purge(f));
    writes = f.fs.writes() - w0;
    syncs = f.fs.syncs() - s0;
  }
  int states = 0;
  for (bool at_sync : {false, true}) {
    for (uint64_t k = 1; k <= (at_sync ? syncs : writes); ++k) {
      for (Crash mode : {Crash::Keep, Crash::Drop, Crash::Sectors}) {
        // A new Folder for each case, so nothing carries over from the stop before.
        Folder f;
        if (at_sync) f.fs.kill_at_sync(k);
        else f.fs.kill_at_write(k);
        try {
          // The result is ignored and a FatalError is expected: what counts is the state left on
          // the disk.
          purge(f);
        } catch (const FatalError&) {}
        f.fs.crash(mode, k);
        ++states;
        const std::string where = std::string(at_sync ? "flush " : "write ") + std::to_string(k) +
                                  " mode " + std::to_string(int(mode));
        storage::Engine db(f.fs, kDir, nullptr, f.options());
        // Recovery comes before any check, as it does in the tool; only the state after it has to
        // be whole.
        ASSERT_EQ(db.recover_log(), 0) << where;
        db.close_all();
        std::vector<std::string> entries;
        const storage::AuditCheck c =
            storage::walk_audit(f.fs, std::string(kDir) + "/CORVANE.AUD",
                                [&](const storage::AuditEntry& e) { entries.push_back(e.event); });
        ASSERT_TRUE(c.whole) << where << ": " << c.reason;
        ASSERT_EQ(f.run_with({"--as-of", "2026-12-22"}), kExitOk) << where << f.err.str();
        // The subject is due with its contact or, lacking one, as having no date, so it is listed
        // for as long as its record exists.
        const bool subject_there = f.out.str().find("OLD CONTACT") != std::string::npos;
        // The raw bytes of the file are searched, not the records, so a note left behind in space
        // no longer used would be found too.
        const std::vector<uint8_t> notes = f.fs.contents(std::string(kDir) + "/CONTACTS.MEM");
        const bool note_there =
            std::string(notes.begin(), notes.end()).find("NOTEWORD") != std::string::npos;
        // The trail decides which state to expect: without an entry everything must still be
        // there, with one everything must be gone.
        if (entries.empty()) {
          EXPECT_TRUE(subject_there && note_there) << where << ": begun without its entry";
        } else {
          EXPECT_EQ(entries, std::vector<std::string>{"PURGE"}) << where;
          EXPECT_FALSE(subject_there || note_there) << where << ": entry of a purge not whole";
        }
        // Ends at the first failing case, as the EXPECT checks alone would let the loops run on.
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  // Guards against loops that hardly ran: each stop gives three cases, so at least seven stops are
  // needed to pass 20.
  EXPECT_GT(states, 20);
}

// The trail lies only in a folder: asked for a database (even to purge), the tool says so
// and stops with the usage status, touching nothing.
TEST(ReviewCli, ADatabaseIsRefusedAsFolderOnly) {
  Folder f;
  const std::string trail = std::string(kDir) + "/CORVANE.AUD";
  // Makes the last check of this test mean something: a trail found there can only come from the
  // runs below.
  ASSERT_FALSE(f.fs.exists(trail));
  struct Case {
    std::vector<std::string> args;
    bool database_set;  // CORVANE_DATABASE
  };
  // The option is tried with its value as a separate argument and, after a folder, joined by an
  // equals sign. The third case has neither folder nor option, so only the setting can bring up
  // the message.
  const Case cases[] = {
      {{"--database", "postgresql:///corvane", "--purge", "OLD CONTACT", "--reason", "x"}, false},
      {{kDir, "--database=postgresql:///corvane"}, false},
      {{"--format", "csv"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    f.out.str("");
    f.err.str("");
    // run is called directly because run_with would put a folder first, and the third case needs a
    // call without one.
    EXPECT_EQ(run(c.args, f.fs, f.clock, "", f.out, f.err, c.database_set), kExitUsage);
    EXPECT_NE(f.err.str().find("kept only in a folder of files for now"), std::string::npos)
        << f.err.str();
    EXPECT_EQ(f.out.str(), "");
  }
  EXPECT_FALSE(f.fs.exists(trail));  // no entry of a purge or a view
}

}  // namespace
}  // namespace corvane::review_cli

// The audit trail: what an entry says of a change, and that a change and its entry reach the
// disk together whatever moment a crash stops the process.
#include "storage/audit.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/memory_files.h"
#include "storage/engine.h"

namespace corvane::storage {
namespace {

constexpr const char* kDir = "/data";
using Crash = platform::MemoryFileSystem::Crash;

struct Folder {
  platform::FixedClock clock{{2026, 12, 22, 10, 30, 0, 0}};
  AuditTrail trail{"officer1", &clock};
  std::unique_ptr<Engine> db;

  // A run of the program over fs: the log replayed, the trail opened and checked.
  AuditCheck start(platform::FileSystem& fs) {
    trail.close();
    db.reset();
    EngineOptions o;
    o.clock = &clock;
    db = std::make_unique<Engine>(fs, kDir, nullptr, o);
    EXPECT_EQ(db->recover_log(), 0);
    AuditCheck c = trail.open(fs, kDir);
    if (c.whole) db->set_audit(&trail);
    return c;
  }
};

std::vector<AuditEntry> entries(platform::FileSystem& fs) {
  std::vector<AuditEntry> out;
  walk_audit(fs, std::string(kDir) + "/" + std::string(kAuditName),
             [&](const AuditEntry& e) { out.push_back(e); });
  return out;
}

void add_subject(Engine& db, const std::string& name, const std::string& moniker) {
  db.CLEAR(FileId::Subject);
  db.set(SUB.NAME, name);
  db.set(SUB.MONIKER, moniker);
  db.ADD(FileId::Subject);
  ASSERT_EQ(db.ERRORCODE(), 0);
}

void add_contact(Engine& db, const std::string& name, const std::string& note) {
  db.CLEAR(FileId::Contacts);
  db.set(CON.NAME, name);
  db.set(CON.DATE, 80000);
  db.memo(CON.TEXT).set_text(note);
  db.ADD(FileId::Contacts);
  ASSERT_EQ(db.ERRORCODE(), 0);
}

// The workload: adds, a change of two fields and the note, a rename carried to the
// subject's contact in one transaction, and a delete of the subject with its contact.
void run_op(Engine& db, int i) {
  switch (i) {
    case 0:
      db.CREATE(FileId::Subject);
      db.CREATE(FileId::Contacts);
      break;
    case 1: add_subject(db, "GARCIA ROSA", "ROSIE"); break;
    case 2: add_contact(db, "GARCIA ROSA", "SEEN NEAR THE PARK IN A RED HONDA"); break;
    case 3:
      db.GET(FileId::Contacts, 1);
      db.set(CON.LOCATION, "PARK");
      db.memo(CON.TEXT).set_text("SEEN NEAR THE SCHOOL");
      db.PUT(FileId::Contacts);
      break;
    case 4:
      db.begin();
      db.GET(FileId::Subject, 1);
      db.set(SUB.NAME, "GARCIA R");
      db.PUT(FileId::Subject);
      db.GET(FileId::Contacts, 1);
      db.set(CON.NAME, "GARCIA R");
      db.PUT(FileId::Contacts);
      db.commit();
      break;
    case 5:
      db.begin();
      db.GET(FileId::Subject, 1);
      db.DELETE(FileId::Subject);
      db.GET(FileId::Contacts, 1);
      db.DELETE(FileId::Contacts);
      db.commit();
      break;
    default: break;
  }
}
constexpr int kOps = 6;

// The live records of both files, as text.
std::string snapshot(Engine& db) {
  std::string s;
  for (FileId f : {FileId::Subject, FileId::Contacts}) {
    if (!db.is_open(f)) db.OPEN(f);
    if (!db.is_open(f)) {
      s += "-;";
      continue;
    }
    RecordBuffer rec(decl_of(f));
    MemoBuffer memo(decl_of(f).memo_length);
    for (uint32_t n = 1; n <= db.slot_count(f); ++n)
      if (db.peek(f, n, rec, &memo))
        s += std::to_string(n) + ":" + rec.get_string(0) + memo.text() + ";";
  }
  return s;
}

TEST(AuditTrail, EntriesNameTheChangeAndHashTheValues) {
  platform::MemoryFileSystem fs;
  Folder folder;
  ASSERT_TRUE(folder.start(fs).whole);
  for (int i = 0; i < kOps; ++i) run_op(*folder.db, i);
  const std::vector<AuditEntry> e = entries(fs);
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].event, "ADD");
  EXPECT_EQ(e[0].subject, "GARCIA ROSA");
  EXPECT_EQ(e[0].detail("file"), "SUBJECT.DAT");
  EXPECT_EQ(e[0].officer, "officer1");
  EXPECT_EQ(e[0].time, "2026-12-22T10:30:00");
  EXPECT_EQ(e[2].event, "PUT");
  EXPECT_EQ(e[2].detail("fields"), "CON:LOCATION,CON:TEXT");
  EXPECT_EQ(e[2].detail("rec"), "1");
  EXPECT_EQ(e[3].event, "RENAME");
  EXPECT_EQ(e[3].subject, "GARCIA R");
  EXPECT_EQ(e[3].detail("from"), "GARCIA ROSA");
  EXPECT_EQ(e[3].detail("changed"), "SUBJECT.DAT:1,CONTACTS.DAT:1");
  EXPECT_EQ(e[4].event, "CASCADE");
  EXPECT_EQ(e[4].detail("deleted"), "SUBJECT.DAT:1,CONTACTS.DAT:1");
  // The values themselves are nowhere in the trail: neither the note nor the moniker.
  const std::vector<uint8_t> bytes = fs.contents(std::string(kDir) + "/CORVANE.AUD");
  const std::string text(bytes.begin(), bytes.end());
  for (const char* word : {"HONDA", "SCHOOL", "ROSIE", "PARK"})
    EXPECT_EQ(text.find(word), std::string::npos) << word;
  // Each entry follows the one before; the first starts from a random hash.
  for (size_t i = 1; i < e.size(); ++i) EXPECT_EQ(e[i].prev, e[i - 1].hash);
  EXPECT_EQ(folder.trail.head(), e.back().hash);
}

TEST(AuditTrail, RolledBackChangesLeaveNoEntry) {
  platform::MemoryFileSystem fs;
  Folder folder;
  ASSERT_TRUE(folder.start(fs).whole);
  run_op(*folder.db, 0);
  run_op(*folder.db, 1);
  folder.db->begin();
  add_subject(*folder.db, "LOPEZ ANA", "");
  folder.db->rollback();
  add_subject(*folder.db, "REYES JUAN", "");
  const std::vector<AuditEntry> e = entries(fs);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].subject, "REYES JUAN");
  EXPECT_EQ(e[1].seq, 2u);
}

// Random damage (bytes changed, cut, inserted) is found at the entry it hits or before,
// never read past the file's end, and a trail without damage reads whole.
TEST(AuditTrail, RandomDamageIsFoundAndNeverReadPast) {
  platform::MemoryFileSystem fs;
  Folder folder;
  ASSERT_TRUE(folder.start(fs).whole);
  for (int i = 0; i < kOps; ++i) run_op(*folder.db, i);
  folder.db->close_all();
  const std::string path = std::string(kDir) + "/CORVANE.AUD";
  const std::vector<uint8_t> good = fs.contents(path);
  std::mt19937 rng(21);
  for (int round = 0; round < 500; ++round) {
    std::vector<uint8_t> b = good;
    const size_t at = rng() % b.size();
    switch (rng() % 3) {
      case 0: b[at] = uint8_t(b[at] ^ (1u << (rng() % 8))); break;
      case 1: b.resize(at); break;
      default: b.insert(b.begin() + long(at), uint8_t(rng())); break;
    }
    fs.set_contents(path, b);
    const AuditCheck c = walk_audit(fs, path);
    if (b.empty() || b == good) continue;
    EXPECT_LE(c.end, b.size());
    // A cut at a line's end leaves a whole, shorter chain; anything else is found.
    if (c.whole) { EXPECT_TRUE(b.size() < good.size() && b.back() == '\n') << round; }
  }
}

// The log names the trail among the files it was written for: a trail put back from
// elsewhere after a crash does not fit it, so the log is kept aside and the trail is left
// exactly as put back (never written into at another trail's offsets).
TEST(AuditTrail, ALogDoesNotFitATrailPutBack) {
  const std::string path = std::string(kDir) + "/CORVANE.AUD";
  std::vector<uint8_t> other;
  {
    platform::MemoryFileSystem elsewhere;
    Folder folder;
    ASSERT_TRUE(folder.start(elsewhere).whole);
    run_op(*folder.db, 0);
    add_subject(*folder.db, "SOMEONE ELSE", "");
    folder.db->close_all();
    other = elsewhere.contents(path);
  }
  platform::MemoryFileSystem fs;
  {
    Folder folder;
    ASSERT_TRUE(folder.start(fs).whole);
    run_op(*folder.db, 0);
    run_op(*folder.db, 1);
    folder.db->checkpoint();
    run_op(*folder.db, 2);  // in the log; its in-place writes lost below
    fs.crash(Crash::Drop);
  }
  fs.set_contents(path, other);
  Folder after;
  EXPECT_TRUE(after.start(fs).whole);
  EXPECT_EQ(fs.contents(path), other);
  EXPECT_TRUE(fs.exists(std::string(kDir) + "/CORVANE.L00"));
}

// A failed write of the trail is put to the device error box like any other file's, and
// stops the change: with Abort nothing is changed and nothing is written.
TEST(AuditTrail, AFailedWriteStopsTheChange) {
  platform::MemoryFileSystem fs;
  Folder folder;
  ASSERT_TRUE(folder.start(fs).whole);
  run_op(*folder.db, 0);
  run_op(*folder.db, 1);
  folder.db->checkpoint();
  const std::string before = snapshot(*folder.db);
  fs.fail_write(1, ENOSPC, 1000);
  EXPECT_THROW(add_subject(*folder.db, "LOPEZ ANA", ""), FatalError);
  fs.clear_faults();
  folder.db->close_all();
  ASSERT_TRUE(folder.start(fs).whole);
  EXPECT_EQ(snapshot(*folder.db), before);
  EXPECT_EQ(entries(fs).size(), 1u);
}

// Stopped at every write and every flush, with the disk as a kill or a power cut leaves it:
// afterwards the trail verifies, and each change and its entry are both there or neither.
TEST(AuditTrail, ChangeAndEntrySurviveACrashTogether) {
  std::vector<std::string> state(kOps + 1);
  std::vector<size_t> count(kOps + 1);
  uint64_t writes = 0, syncs = 0;
  {
    // The files are made first (no entry); the sweep stops the changes after it.
    platform::MemoryFileSystem fs;
    Folder folder;
    ASSERT_TRUE(folder.start(fs).whole);
    run_op(*folder.db, 0);
    const uint64_t writes0 = fs.writes(), syncs0 = fs.syncs();
    for (int i = 1; i <= kOps; ++i) {
      if (i > 1) run_op(*folder.db, i - 1);
      count[size_t(i)] = entries(fs).size();
      state[size_t(i)] = snapshot(*folder.db);
    }
    writes = fs.writes() - writes0;
    syncs = fs.syncs() - syncs0;
  }
  int states = 0;
  for (bool at_sync : {false, true}) {
    for (uint64_t k = 1; k <= (at_sync ? syncs : writes); ++k) {
      for (Crash mode : {Crash::Keep, Crash::Drop, Crash::Sectors}) {
        platform::MemoryFileSystem fs;
        int running = kOps;
        {
          Folder folder;
          ASSERT_TRUE(folder.start(fs).whole);
          run_op(*folder.db, 0);
          if (at_sync) fs.kill_at_sync(k);
          else fs.kill_at_write(k);
          for (int i = 1; i < kOps; ++i) {
            try {
              run_op(*folder.db, i);
            } catch (const FatalError&) {
              running = i;
              break;
            }
          }
          if (running == kOps) continue;
          fs.crash(mode, k);
        }
        ++states;
        const std::string where = std::string(at_sync ? "flush " : "write ") + std::to_string(k) +
                                  " mode " + std::to_string(int(mode)) + " in operation " +
                                  std::to_string(running);
        Folder after;
        const AuditCheck c = after.start(fs);
        ASSERT_TRUE(c.whole) << where << ": entry " << c.bad_seq << " " << c.reason;
        const std::string now = snapshot(*after.db);
        const size_t n = size_t(running);  // state[n]: before operation n
        if (c.entries == count[n]) EXPECT_EQ(now, state[n]) << where << ": change without entry";
        else if (c.entries == count[n + 1])
          EXPECT_EQ(now, state[n + 1]) << where << ": entry without change";
        else ADD_FAILURE() << where << ": " << c.entries << " entries";
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  EXPECT_GT(states, 50);
}

}  // namespace
}  // namespace corvane::storage

// Crashes, the log, and damaged files.
//
// The sweep of every kill point and power cut over a whole workload is in
// tools/corvane-check/crash_sweep_test.cc (it needs the checker). Here: what survives a
// crash, what the open finds wrong and repairs, a failed flush, rollback, the clean close,
// and damaged files (random bytes changed), which must give posted or fatal errors only:
// never a crash, a hang or a read out of bounds.
#include <algorithm>
#include <cerrno>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "storage/engine.h"
#include "storage/engine_test_support.h"

namespace corvane::storage {
namespace {

using testing::EngineFixture;

struct Rec {
  std::string name;
  int32_t date;
  std::string memo;
};

class CrashTest : public EngineFixture {
 protected:
  void add(const Rec& r) {
    db().CLEAR(FileId::Contacts);
    db().set(CON.NAME, r.name);
    db().set(CON.DATE, r.date);
    db().memo(CON.TEXT).set_text(r.memo);
    db().ADD(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), 0);
  }

  // Five contacts with memos of one to two blocks; record 3 deleted (a free slot and
  // free memo blocks to reuse).
  void make_base() {
    db().CREATE(FileId::Contacts);
    for (int i = 1; i <= 5; ++i)
      add({"NAME" + std::to_string(i % 3), 69000 + i,
           std::string(size_t(100 * i % 290), char('a' + i))});
    db().GET(FileId::Contacts, 3);
    db().DELETE(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), 0);
    expected_.clear();
    for (int i : {1, 2, 4, 5}) {
      db().GET(FileId::Contacts, i);
      expected_[i] = {db().str(CON.NAME), int32_t(db().num(CON.DATE)), db().memo(CON.TEXT).text()};
    }
  }
  // A new folder holding the base set and nothing else, its files closed, for a case to
  // damage.
  void fresh_closed_base() {
    fs_ = {};
    reopen_engine();
    make_base();
    db().close_all();
  }

  // Every record in key order: record number, name and note.
  std::vector<std::tuple<int32_t, std::string, std::string>> in_key_order() {
    std::vector<std::tuple<int32_t, std::string, std::string>> out;
    db().SET(CON.CONTACT_KEY);
    while (!db().EOF_(FileId::Contacts)) {
      db().NEXT(FileId::Contacts);
      if (db().ERRORCODE() != 0) break;
      out.emplace_back(db().POINTER(FileId::Contacts), db().str(CON.NAME),
                       db().memo(CON.TEXT).text());
    }
    return out;
  }

  std::map<int, Rec> expected_;
};

TEST_F(CrashTest, CompletedOperationsSurviveACrash) {
  make_base();
  fs_.crash(platform::MemoryFileSystem::Crash::Drop);
  reopen_engine();
  db().OPEN(FileId::Contacts);
  ASSERT_EQ(db().ERRORCODE(), 0);
  for (auto& [n, r] : expected_) {
    db().GET(FileId::Contacts, n);
    ASSERT_EQ(db().ERRORCODE(), 0) << n;
    EXPECT_EQ(db().memo(CON.TEXT).text(), r.memo) << n;
  }
  db().SET(CON.CONTACT_KEY);
  int count = 0;
  while (!db().EOF_(FileId::Contacts)) {
    db().NEXT(FileId::Contacts);
    if (db().ERRORCODE() == 0) ++count;
  }
  EXPECT_EQ(count, 4);
}

// A header whose counts disagree with the file (zeroed, or counting slots the file does not
// hold) is not trusted: OPEN asks for the rebuild, which counts the slots again, and no
// record is hidden or overwritten afterwards.
TEST_F(CrashTest, HeaderCountsThatDisagreeWithTheFileAreRepaired) {
  struct Case {
    const char* what;
    uint32_t slots;
  };
  for (Case c : {Case{"zeroed", 0}, Case{"too few", 2}, Case{"beyond the file", 1000}}) {
    SCOPED_TRACE(c.what);
    fresh_closed_base();
    auto b = bytes("CONTACTS.DAT");
    for (int i = 0; i < 4; ++i) b[size_t(5 + i)] = uint8_t(c.slots >> (8 * i));
    for (size_t o : {9u, 25u, 29u, 33u}) b[o] = b[o + 1] = b[o + 2] = b[o + 3] = 0;
    put_bytes("CONTACTS.DAT", b);
    db().OPEN(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), err::kKeyFileMustBeRebuilt);
    db().BUILD(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), 0);
    for (auto& [n, r] : expected_) {
      db().GET(FileId::Contacts, n);
      ASSERT_EQ(db().ERRORCODE(), 0) << n;
      EXPECT_EQ(db().memo(CON.TEXT).text(), r.memo) << n;
    }
    add({"LATER", 72000, "x"});
    EXPECT_EQ(db().POINTER(FileId::Contacts), 3);  // the deleted slot, found again
    const auto h = bytes("CONTACTS.DAT");
    EXPECT_EQ(u32(h, 5), 5u);
    EXPECT_EQ(u32(h, 9), 0u);
  }
}

// Header counts and links beyond the slots the file holds, or a free chain that disagrees
// with the deleted count: OPEN asks for the rebuild, which sets them from the slots.
TEST_F(CrashTest, HeaderLinksBeyondTheSlotsAreRepaired) {
  // offsets in the header: 9 deleted count, 25 highest live, 29 lowest live, 33 free head
  for (auto [at, value] : {std::pair<size_t, uint32_t>{9, 1000},
                           {9, 0},
                           {25, 1000},
                           {29, 1000},
                           {33, 1000},
                           {33, 0}}) {
    SCOPED_TRACE("offset " + std::to_string(at) + " = " + std::to_string(value));
    fresh_closed_base();
    auto b = bytes("CONTACTS.DAT");
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(value >> (8 * i));
    put_bytes("CONTACTS.DAT", b);
    db().OPEN(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), err::kKeyFileMustBeRebuilt);
    db().BUILD(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), 0);
    const auto h = bytes("CONTACTS.DAT");
    EXPECT_EQ(u32(h, 9), 1u);
    EXPECT_EQ(u32(h, 25), 5u);
    EXPECT_EQ(u32(h, 29), 1u);
    EXPECT_EQ(u32(h, 33), 3u);
    EXPECT_EQ(in_key_order().size(), expected_.size());
  }
}

// A key file that does not fit its data file (another file's of the same entry length, or
// an older copy put back) is rebuilt, not believed.
TEST_F(CrashTest, KeyFileOfAnotherFileIsRebuilt) {
  make_base();
  db().CREATE(FileId::Address);
  for (int i = 0; i < 3; ++i) {
    db().CLEAR(FileId::Address);
    db().set(ADD.NAME, "ZED" + std::to_string(i));
    db().ADD(FileId::Address);
  }
  db().close_all();
  auto contacts_key = bytes("CONTACTS.K01");
  put_bytes("CONTACTS.K01", bytes("ADDRESS.K01"));
  put_bytes("ADDRESS.K01", contacts_key);
  db().OPEN(FileId::Contacts);
  EXPECT_EQ(db().ERRORCODE(), err::kKeyFileMustBeRebuilt);
  db().OPEN(FileId::Address);
  EXPECT_EQ(db().ERRORCODE(), err::kKeyFileMustBeRebuilt);
}

// An older copy of the key file put back (its first and last entries still fit, one record
// added since has no entry), or a key file cut short of its header: rebuilt, and every
// record is reached in key order again.
TEST_F(CrashTest, OlderOrTruncatedKeyFileIsRebuilt) {
  for (bool older : {true, false}) {
    SCOPED_TRACE(older ? "older copy" : "cut short");
    fs_ = {};
    reopen_engine();
    make_base();
    const auto old_key = bytes("CONTACTS.K01");
    add({"NAME15", 69100, "between"});
    const auto want = in_key_order();
    ASSERT_EQ(want.size(), 5u);
    db().close_all();
    put_bytes("CONTACTS.K01",
              older ? old_key : std::vector<uint8_t>(old_key.begin(), old_key.begin() + 20));
    db().OPEN(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), err::kKeyFileMustBeRebuilt);
    db().BUILD(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), 0);
    EXPECT_EQ(in_key_order(), want);
  }
}

// A memo file left without its data file may hold the only copy of notes: every CREATE
// that meets one keeps it aside under a name of its own, never over an earlier one.
TEST_F(CrashTest, LeftoverMemoFilesAreKeptAsideEachUnderItsOwnName) {
  std::vector<std::vector<uint8_t>> memos;
  for (int round = 0; round < 2; ++round) {
    db().CREATE(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), 0);
    add({"NOTED", 69000 + round, "note of round " + std::to_string(round)});
    db().close_all();
    memos.push_back(bytes("CONTACTS.MEM"));
    fs_.remove(std::string(testing::kDir) + "/CONTACTS.DAT");
  }
  db().CREATE(FileId::Contacts);
  ASSERT_EQ(db().ERRORCODE(), 0);
  EXPECT_EQ(bytes("CONTACTS.M00"), memos[0]);
  EXPECT_EQ(bytes("CONTACTS.M01"), memos[1]);
  EXPECT_EQ(in_key_order().size(), 0u);

  // With every name taken the memo file stays where it is and CREATE is refused.
  add({"NOTED", 69009, "the last note"});
  db().close_all();
  const auto last = bytes("CONTACTS.MEM");
  fs_.remove(std::string(testing::kDir) + "/CONTACTS.DAT");
  for (int i = 2; i < 100; ++i)
    put_bytes("CONTACTS.M" + std::string(1, char('0' + i / 10)) + char('0' + i % 10), {1});
  db().CREATE(FileId::Contacts);
  EXPECT_EQ(db().ERRORCODE(), err::kAccessDenied);
  EXPECT_EQ(bytes("CONTACTS.MEM"), last);
  EXPECT_FALSE(fs_.exists(std::string(testing::kDir) + "/CONTACTS.DAT"));
}

// A key entry whose record has another key value, or whose slot is deleted (a stale key
// file), never shows that record under it: the key file is rebuilt on the spot and the step
// gives the right one.
TEST_F(CrashTest, RecordUnderAnotherKeyIsNeverShown) {
  const size_t slot2 = 251 + 85;
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    std::vector<std::string> names;
    bool get_first;  // met by GET, else by NEXT
  } cases[] = {
      {"renamed",
       slot2 + 5,
       'Q',
       {"NAME1", "NAME1", "NAME2", "QAME2"},
       true},  // NAME2 is QAME2 now
      {"deleted", slot2, 0x11, {"NAME1", "NAME1", "NAME2"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_closed_base();
    auto b = bytes("CONTACTS.DAT");
    b[c.at] = c.value;
    put_bytes("CONTACTS.DAT", b);
    db().OPEN(FileId::Contacts);  // the first and last entries still fit
    ASSERT_EQ(db().ERRORCODE(), 0);
    if (c.get_first) {
      db().CLEAR(FileId::Contacts);
      db().set(CON.NAME, "NAME2");
      db().set(CON.DATE, 69002);
      db().GET(FileId::Contacts, CON.CONTACT_KEY);
      EXPECT_EQ(db().ERRORCODE(), err::kRecordNotFound);
    }
    std::vector<std::string> names;
    for (const auto& [n, name, memo] : in_key_order()) names.push_back(name.substr(0, 5));
    EXPECT_EQ(names, c.names);
  }
}

// Every flush of a workload failing in turn, answered with Retry, then a power cut: what
// each operation acknowledged is there, because the retry wrote the pages again before it
// flushed again (a failed flush may have dropped them; the file double drops them).
TEST_F(CrashTest, EveryFailedFlushRetriedThenPowerCutLosesNothing) {
  auto workload = [&] {
    db().CREATE(FileId::Contacts);
    for (int i = 1; i <= 6; ++i)
      add({"NAME" + std::to_string(i % 4), 69000 + i, std::string(size_t(90 * i), 'n')});
    db().checkpoint();
    db().GET(FileId::Contacts, 2);
    db().set(CON.NAME, "RENAMED");
    db().memo(CON.TEXT).set_text(std::string(400, 'r'));
    db().PUT(FileId::Contacts);
    db().GET(FileId::Contacts, 4);
    db().DELETE(FileId::Contacts);
    db().BUILD(FileId::Contacts);
    add({"LAST", 70000, "l"});
  };
  workload();
  const auto want = in_key_order();
  const uint64_t syncs = fs_.syncs();
  ASSERT_GT(syncs, 5u);
  errors_.answer = platform::DeviceAnswer::Retry;
  for (uint64_t k = 1; k <= syncs; ++k) {
    SCOPED_TRACE("flush " + std::to_string(k));
    fs_ = {};
    reopen_engine();
    errors_.calls = 0;
    fs_.fail_sync(int(k), EIO);
    workload();
    EXPECT_EQ(errors_.calls, 1);
    fs_.crash(platform::MemoryFileSystem::Crash::Drop);
    reopen_engine();
    db().OPEN(FileId::Contacts);
    if (db().ERRORCODE() == err::kKeyFileMustBeRebuilt) db().BUILD(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), 0);
    EXPECT_EQ(in_key_order(), want);
  }
}

// Recovery writes only the files of the six sets: a whole log record that names another
// file of the folder leaves it as it is, and the record's other writes are still made.
TEST_F(CrashTest, RecoveryWritesOnlyTheFilesOfTheSets) {
  make_base();
  db().close_all();
  const std::vector<uint8_t> other = {'k', 'e', 'p', 't'};
  put_bytes("NOTES.TXT", other);
  ASSERT_EQ(bytes("CONTACTS.MEM")[6 + 4], 'b');  // the first letter of record 1's note
  {
    WriteLog log(fs_, std::string(testing::kDir) + "/CORVANE.LOG", nullptr);
    log.append({{"NOTES.TXT", 0, {'l', 'o', 's', 't'}}, {"CONTACTS.MEM", 6 + 4, {'Z'}}},
               {as_on_disk("NOTES.TXT"), as_on_disk("CONTACTS.MEM")});
    log.abandon();
  }
  reopen_engine();  // the next run finds the log
  db().OPEN(FileId::Contacts);
  ASSERT_EQ(db().ERRORCODE(), 0);
  EXPECT_EQ(bytes("NOTES.TXT"), other);
  db().GET(FileId::Contacts, 1);
  EXPECT_EQ(db().memo(CON.TEXT).text().substr(0, 2), "Zb");
}

// rollback() leaves the files as they were, byte for byte, and the engine reads them so.
TEST_F(CrashTest, RollbackUndoesEveryChangeOfTheTransaction) {
  make_base();
  db().checkpoint();
  std::map<std::string, std::vector<uint8_t>> before;
  for (const char* f : {"CONTACTS.DAT", "CONTACTS.MEM", "CONTACTS.K01"}) before[f] = bytes(f);
  db().begin();
  add({"TEMP", 74000, std::string(290, 't')});
  db().GET(FileId::Contacts, 1);
  db().set(CON.NAME, "CHANGED");
  db().memo(CON.TEXT).set_text("");
  db().PUT(FileId::Contacts);
  db().GET(FileId::Contacts, 2);
  db().DELETE(FileId::Contacts);
  db().rollback();
  EXPECT_FALSE(db().in_transaction());
  for (auto& [f, b] : before) EXPECT_EQ(bytes(f), b) << f;
  for (auto& [n, r] : expected_) {
    db().GET(FileId::Contacts, n);
    ASSERT_EQ(db().ERRORCODE(), 0) << n;
    EXPECT_EQ(db().memo(CON.TEXT).text(), r.memo) << n;
  }
  add({"AFTER", 74001, "a"});
  EXPECT_EQ(db().POINTER(FileId::Contacts), 3);
}

// A commit whose log record is on disk but whose in-place writes were stopped (the device
// error box answered with Abort) is durable: a rollback asked for after it must not start
// the log anew, or the files keep part of the transaction. The next open finds it whole.
TEST_F(CrashTest, RollbackAfterAStoppedCommitKeepsTheCommittedTransaction) {
  make_base();
  db().checkpoint();
  bool ended = false;
  for (int k = 1; k < 200 && !ended; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    reopen_engine();
    db().OPEN(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), 0);
    db().begin();
    add({"TEMP", 74000, std::string(290, 't')});
    db().GET(FileId::Contacts, 1);
    db().set(CON.NAME, "CHANGED");
    db().PUT(FileId::Contacts);
    errors_.answer = platform::DeviceAnswer::Abort;
    fs_.fail_write(k, EIO);
    try {
      db().commit();
      ended = true;  // fewer writes than k: every write has been stopped once
    } catch (const FatalError&) {
      try {
        db().rollback();
      } catch (const FatalError&) {}
    }
    fs_.clear_faults();
    errors_.answer = platform::DeviceAnswer::Retry;
    reopen_engine();
    db().OPEN(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), 0);
    const auto rows = in_key_order();
    const bool added = std::any_of(rows.begin(), rows.end(), [](const auto& r) {
      return std::get<1>(r).rfind("TEMP", 0) == 0;
    });
    db().GET(FileId::Contacts, 1);
    ASSERT_EQ(db().ERRORCODE(), 0);
    const bool changed = db().str(CON.NAME).rfind("CHANGED", 0) == 0;
    EXPECT_EQ(added, changed) << "part of the transaction kept";
    EXPECT_EQ(rows.size(), added ? 5u : 4u);
    if (::testing::Test::HasFailure()) return;
    // Back to the base for the next write number.
    if (added) {
      db().begin();
      db().set(CON.NAME, expected_[1].name);
      db().PUT(FileId::Contacts);
      for (const auto& r : rows)
        if (std::get<1>(r).rfind("TEMP", 0) == 0) {
          db().GET(FileId::Contacts, std::get<0>(r));
          db().DELETE(FileId::Contacts);
        }
      db().commit();
      db().checkpoint();
    }
  }
  EXPECT_TRUE(ended);
}

// After a clean close no log is left, and the files are exactly those of a run without one.
TEST_F(CrashTest, CleanCloseLeavesExactlyTheFiles) {
  auto run = [&](bool durable) {
    fs_ = {};
    EngineOptions o;
    o.durable = durable;
    reopen_engine(o);
    make_base();
    db().GET(FileId::Contacts, 2);
    db().set(CON.NAME, "OTHER");
    db().PUT(FileId::Contacts);
    db().BUILD(FileId::Contacts);
    db().close_all();
    std::map<std::string, std::vector<uint8_t>> files;
    for (const std::string& p : fs_.paths()) files[p] = fs_.contents(p);
    return files;
  };
  auto with_log = run(true);
  EXPECT_EQ(with_log, run(false));
  EXPECT_EQ(with_log.count(std::string(testing::kDir) + "/CORVANE.LOG"), 0u);
}

// Random damage to every file of a set, then a round of operations.
TEST_F(CrashTest, DamagedFilesNeverCrash) {
  std::mt19937_64 rng(12345);
  int fatal = 0, posted = 0, clean = 0;
  for (int round = 0; round < 300; ++round) {
    fresh_closed_base();
    for (const char* name : {"CONTACTS.DAT", "CONTACTS.MEM", "CONTACTS.K01"}) {
      auto b = bytes(name);
      int changes = int(rng() % 6);
      for (int i = 0; i < changes && !b.empty(); ++i) {
        size_t at = rng() % b.size();
        switch (rng() % 4) {
          case 0: b[at] = uint8_t(rng()); break;
          case 1: b[at] ^= uint8_t(1u << (rng() % 8)); break;
          case 2: b.resize(at); break;
          default: b[at] = uint8_t(rng() % 8); break;  // small numbers: plausible counts
        }
      }
      put_bytes(name, b);
    }
    try {
      db().OPEN(FileId::Contacts);
      if (db().ERRORCODE() != 0 && db().ERRORCODE() != 46) {
        ++posted;
        continue;
      }
      if (db().ERRORCODE() == 46) db().BUILD(FileId::Contacts);
      db().SET(CON.CONTACT_KEY);
      for (int i = 0; i < 12 && !db().EOF_(FileId::Contacts); ++i) db().NEXT(FileId::Contacts);
      db().SET(CON.CONTACT_KEY);
      for (int i = 0; i < 12 && !db().BOF(FileId::Contacts); ++i) db().PREVIOUS(FileId::Contacts);
      for (int n = -1; n <= 8; ++n) db().GET(FileId::Contacts, n);
      db().set(CON.NAME, "NAME1");
      db().set(CON.DATE, 69004);
      db().GET(FileId::Contacts, CON.CONTACT_KEY);
      add({"X", 1, std::string(290, 'x')});
      db().memo(CON.TEXT).set_text("y");
      db().PUT(FileId::Contacts);
      db().DELETE(FileId::Contacts);
      db().GET(FileId::Contacts, 2);
      db().DELETE(FileId::Contacts);
      db().BUILD(FileId::Contacts);
      ++clean;
    } catch (const FatalError& e) {
      ++fatal;
      EXPECT_NE(e.code, 0);
    }
  }
  EXPECT_GT(fatal, 0);
  EXPECT_GT(clean, 0);
  EXPECT_EQ(fatal + posted + clean, 300);
}

}  // namespace
}  // namespace corvane::storage

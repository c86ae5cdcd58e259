// Crashes and damaged files.
//
// A crash is simulated by the in-memory file system: the operation is stopped at its k-th
// write (the device error box answered with Abort), then every file falls back to what was
// committed plus a random part of what was written since. After it, OPEN must accept the
// files, BUILD must repair the key file, every operation completed before must be there,
// and the files must keep working. Damaged files (random bytes changed) must give posted
// or fatal errors only: never a crash, a hang or a read out of bounds.
#include <cerrno>
#include <map>
#include <random>
#include <set>
#include <string>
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
      add({"NAME" + std::to_string(i % 3), 69000 + i, std::string(size_t(100 * i % 290), char('a' + i))});
    db().GET(FileId::Contacts, 3);
    db().DELETE(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), 0);
    expected_.clear();
    for (int i : {1, 2, 4, 5}) {
      db().GET(FileId::Contacts, i);
      expected_[i] = {db().str(CON.NAME), int32_t(db().num(CON.DATE)), db().memo(CON.TEXT).text()};
    }
  }

  // The operation that is interrupted; `target` is the record it changes (0 for ADD).
  void run_op(int op) {
    switch (op) {
      case 0:  // ADD with a two-block memo, into the free slot
        add({"NEW", 70000, std::string(280, 'z')});
        break;
      case 1:  // PUT: new key value and a longer memo
        db().GET(FileId::Contacts, 1);
        db().set(CON.NAME, "RENAMED");
        db().memo(CON.TEXT).set_text(std::string(290, 'q'));
        db().PUT(FileId::Contacts);
        break;
      case 2:  // PUT: shorter memo
        db().GET(FileId::Contacts, 2);
        db().memo(CON.TEXT).set_text("short");
        db().PUT(FileId::Contacts);
        break;
      case 3:  // DELETE
        db().GET(FileId::Contacts, 4);
        db().DELETE(FileId::Contacts);
        break;
    }
  }
  static int target_of(int op) { return op == 1 ? 1 : op == 2 ? 2 : op == 3 ? 4 : 0; }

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

TEST_F(CrashTest, InterruptedOperationsLeaveRepairableFiles) {
  int interrupted = 0;
  for (int op = 0; op < 4; ++op) {
    for (int k = 1; k <= 14; ++k) {
      for (uint64_t seed = 0; seed < 3; ++seed) {
        SCOPED_TRACE("op " + std::to_string(op) + " write " + std::to_string(k) + " seed " +
                     std::to_string(seed));
        fs_ = {};
        errors_.answer = platform::DeviceAnswer::Retry;
        reopen_engine();
        make_base();
        errors_.answer = platform::DeviceAnswer::Abort;
        fs_.fail_write(k, EIO);
        bool stopped = false;
        try {
          run_op(op);
        } catch (const FatalError&) {
          stopped = true;
        }
        fs_.clear_faults();
        errors_.answer = platform::DeviceAnswer::Retry;
        if (!stopped) continue;  // the operation has fewer writes than k
        ++interrupted;
        fs_.crash(platform::MemoryFileSystem::Crash::Tear, seed);
        reopen_engine();
        db().OPEN(FileId::Contacts);
        ASSERT_EQ(db().ERRORCODE(), 0);
        db().BUILD(FileId::Contacts);
        ASSERT_EQ(db().ERRORCODE(), 0);
        // Every record the operation did not touch reads back as it was.
        for (auto& [n, r] : expected_) {
          if (n == target_of(op)) continue;
          db().GET(FileId::Contacts, n);
          ASSERT_EQ(db().ERRORCODE(), 0) << n;
          EXPECT_EQ(db().str(CON.NAME), r.name + std::string(30 - r.name.size(), ' '));
          EXPECT_EQ(db().memo(CON.TEXT).text(), r.memo) << n;
        }
        // The key order after BUILD holds every live record with a key, once.
        std::set<int> live;
        for (int n = 1; n <= 7; ++n) {
          db().GET(FileId::Contacts, n);
          if (db().ERRORCODE() == 0) live.insert(n);
        }
        std::set<int> seen;
        db().SET(CON.CONTACT_KEY);
        for (int i = 0; i < 10 && !db().EOF_(FileId::Contacts); ++i) {
          db().NEXT(FileId::Contacts);
          if (db().ERRORCODE() == 0) {
            EXPECT_TRUE(seen.insert(db().POINTER(FileId::Contacts)).second);
          }
        }
        EXPECT_EQ(seen, live);
        // The files keep working: adds reuse slots and blocks without clashing.
        add({"AFTER", 71000, std::string(260, 'w')});
        int after = db().POINTER(FileId::Contacts);
        add({"AFTER2", 71001, std::string(10, 'v')});
        db().GET(FileId::Contacts, after);
        EXPECT_EQ(db().memo(CON.TEXT).text(), std::string(260, 'w') + std::string(40, ' '));
        for (auto& [n, r] : expected_) {
          if (n == target_of(op)) continue;
          db().GET(FileId::Contacts, n);
          EXPECT_EQ(db().memo(CON.TEXT).text(), r.memo) << n;
        }
      }
    }
  }
  EXPECT_GT(interrupted, 30);
}

// Counts that claim more than the file holds are found before anything is read or
// written out there.
TEST_F(CrashTest, CountsBeyondTheFileAreFatal) {
  db().CREATE(FileId::Subject);
  db().close_all();
  auto b = bytes("SUBJECT.DAT");
  b[5] = 0xE8;  // 1000 slots
  b[6] = 0x03;
  put_bytes("SUBJECT.DAT", b);
  db().OPEN(FileId::Subject);
  ASSERT_EQ(db().ERRORCODE(), 0);
  for (int n : {1, 500, 1000}) {
    try {
      db().GET(FileId::Subject, n);
      ADD_FAILURE() << n;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.code, err::kInvalidDataFile);
    }
  }
  db().set(SUB.NAME, "X");
  try {
    db().ADD(FileId::Subject);
    ADD_FAILURE() << "ADD";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, err::kInvalidDataFile);
  }
  EXPECT_EQ(bytes("SUBJECT.DAT").size(), 1244u);
}

// Random damage to every file of a set, then a round of operations.
TEST_F(CrashTest, DamagedFilesNeverCrash) {
  std::mt19937_64 rng(12345);
  int fatal = 0, posted = 0, clean = 0;
  for (int round = 0; round < 300; ++round) {
    fs_ = {};
    reopen_engine();
    make_base();
    db().close_all();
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

// Write-behind of the non-durable mode: the files end with the same bytes as with writes in
// place, the engine reads its own writes while they are held, and a failed write is still
// reported.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/memory_files.h"
#include "storage/engine.h"
#include "storage/engine_test_support.h"
#include "storage/io.h"

namespace corvane::storage {
namespace {

using testing::kDir;
using testing::ScriptedErrors;

struct Folder {
  platform::MemoryFileSystem fs;
  platform::FixedClock clock{{1990, 1, 1, 10, 0, 0, 0}};
  ScriptedErrors errors;

  std::unique_ptr<Engine> engine(size_t behind, bool durable = false) {
    EngineOptions o;
    o.durable = durable;
    o.write_behind_bytes = behind;
    o.clock = &clock;
    return std::make_unique<Engine>(fs, kDir, &errors, o);
  }
};

std::string name_of(int i) { return "NAME " + std::to_string((i * 7919) % 1000); }

// Adds, changes, deletes, reuses freed slots and notes, rebuilds a key in the middle, and
// reads back all along; returns what the reads gave, for comparing runs.
std::vector<std::string> work(Engine& db) {
  std::vector<std::string> seen;
  auto check = [&](const char* what) {
    seen.push_back(std::string(what) + " " + std::to_string(db.ERRORCODE()));
  };
  db.CREATE(FileId::Subject);
  db.CREATE(FileId::Contacts);
  for (int i = 1; i <= 300; ++i) {
    db.CLEAR(FileId::Subject);
    db.set(SUB.NAME, name_of(i));
    db.set(SUB.ADDRESS, std::string(size_t(i % 30), 'A'));
    db.ADD(FileId::Subject);
    db.CLEAR(FileId::Contacts);
    db.set(CON.NAME, name_of(i));
    db.set(CON.DATE, double(700000 + i));
    db.memo(CON.TEXT).set_text(std::string(size_t((i * 37) % 300), char('a' + i % 26)));
    db.ADD(FileId::Contacts);
    if (i % 3 == 0) {
      db.CLEAR(FileId::Contacts);
      db.set(CON.NAME, name_of(i / 2));
      db.set(CON.DATE, double(700000 + i / 2));
      db.GET(FileId::Contacts, CON.CONTACT_KEY);
      check("GET");
      if (db.ERRORCODE() == 0) {
        seen.push_back(db.str(CON.NAME) + "|" + db.memo(CON.TEXT).text());
        db.memo(CON.TEXT).set_text(std::string(size_t((i * 11) % 300 + 1), 'z'));
        db.PUT(FileId::Contacts);
        check("PUT");
      }
    }
    if (i % 5 == 0) {
      db.GET(FileId::Subject, int32_t(i / 2));
      check("GET");
      db.DELETE(FileId::Subject);
      check("DELETE");
      db.GET(FileId::Contacts, int32_t(i - 1));
      db.DELETE(FileId::Contacts);
      check("DELETE");
    }
    if (i == 150) {
      db.BUILD(FileId::Contacts);
      check("BUILD");
    }
  }
  db.SET(SUB.SUB_KEY);
  while (!db.EOF_(FileId::Subject)) {
    db.NEXT(FileId::Subject);
    if (db.ERRORCODE() != 0) break;
    seen.push_back(std::to_string(db.POINTER(FileId::Subject)) + ":" + db.str(SUB.NAME));
  }
  return seen;
}

std::vector<std::vector<uint8_t>> files_of(const platform::MemoryFileSystem& fs) {
  std::vector<std::vector<uint8_t>> out;
  for (const std::string& p : fs.paths()) out.push_back(fs.contents(p));
  return out;
}

// Budgets from one page (flushed at nearly every write) to more than the whole work.
TEST(WriteBehind, FilesEndWithTheBytesOfWritesInPlace) {
  Folder direct;
  std::vector<std::string> reads;
  {
    auto db = direct.engine(0);
    reads = work(*db);
    db->checkpoint();
  }
  for (size_t budget : {Io::kBehindPage, size_t(64) << 10, size_t(64) << 20}) {
    SCOPED_TRACE(budget);
    Folder behind;
    auto db = behind.engine(budget);
    EXPECT_EQ(work(*db), reads);
    db->checkpoint();
    EXPECT_EQ(behind.fs.paths(), direct.fs.paths());
    EXPECT_EQ(files_of(behind.fs), files_of(direct.fs));
  }
}

// Long appends go out as they grow (the stretch behind the file's end) and the key file's
// scattered nodes in runs filled from the file: records changed just after their stretch
// went out, and reads in between, still see their own writes, and the bytes are the same.
TEST(WriteBehind, AppendedStretchesAndScatteredNodesEndWithTheSameBytes) {
  auto run = [](Folder& f, size_t budget) {
    std::vector<std::string> seen;
    auto db = f.engine(budget);
    db->CREATE(FileId::Subject);
    for (int i = 1; i <= 4000; ++i) {
      db->CLEAR(FileId::Subject);
      db->set(SUB.NAME, "N" + std::to_string((i * 7919) % 4001));
      db->set(SUB.ADDRESS, std::string(size_t(i % 40), 'A'));
      db->ADD(FileId::Subject);
      if (i % 97 == 0) {
        db->GET(FileId::Subject, int32_t(i - 50));
        db->set(SUB.ADDRESS, "CHANGED " + std::to_string(i));
        db->PUT(FileId::Subject);
        seen.push_back(std::to_string(db->ERRORCODE()) + db->str(SUB.NAME));
      }
    }
    db->checkpoint();
    return seen;
  };
  Folder direct;
  const std::vector<std::string> seen = run(direct, 0);
  for (size_t budget : {size_t(40) << 10, size_t(300) << 10, size_t(64) << 20}) {
    SCOPED_TRACE(budget);
    Folder behind;
    EXPECT_EQ(run(behind, budget), seen);
    EXPECT_EQ(files_of(behind.fs), files_of(direct.fs));
  }
}

TEST(WriteBehind, WritesWaitForTheBudgetOrACheckpointAndCloseWritesThem) {
  Folder f;
  {
    auto db = f.engine(size_t(64) << 20);
    db->CREATE(FileId::Subject);
    db->OPEN(FileId::Subject);
    const uint64_t before = f.fs.writes();
    for (int i = 0; i < 200; ++i) {
      db->CLEAR(FileId::Subject);
      db->set(SUB.NAME, name_of(i));
      db->ADD(FileId::Subject);
    }
    EXPECT_EQ(f.fs.writes(), before);  // all held
    db->CLEAR(FileId::Subject);
    db->set(SUB.NAME, name_of(17));
    db->GET(FileId::Subject, SUB.SUB_KEY);
    EXPECT_EQ(db->ERRORCODE(), 0);
    EXPECT_EQ(db->POINTER(FileId::Subject), 18);
    db->checkpoint();
    // 200 slots (about 110 KB), the key nodes and both headers, in a few long writes.
    EXPECT_LT(f.fs.writes() - before, 10u);
    for (int i = 200; i < 210; ++i) {
      db->CLEAR(FileId::Subject);
      db->set(SUB.NAME, name_of(i));
      db->ADD(FileId::Subject);
    }
  }  // the engine's close writes the last ten
  auto db = f.engine(0);
  db->OPEN(FileId::Subject);
  ASSERT_EQ(db->ERRORCODE(), 0);
  EXPECT_EQ(db->slot_count(FileId::Subject), 210u);
}

TEST(WriteBehind, AFailedWriteAtTheFlushIsRetriedOrFatal) {
  for (bool handler : {true, false}) {
    SCOPED_TRACE(handler);
    Folder f;
    EngineOptions o;
    o.durable = false;
    o.write_behind_bytes = size_t(64) << 20;
    o.clock = &f.clock;
    Engine db(f.fs, kDir, handler ? &f.errors : nullptr, o);
    db.CREATE(FileId::Subject);
    for (int i = 0; i < 20; ++i) {
      db.CLEAR(FileId::Subject);
      db.set(SUB.NAME, name_of(i));
      db.ADD(FileId::Subject);
    }
    f.fs.fail_write(1, ENOSPC);
    if (handler) {
      db.checkpoint();  // the box's Retry writes again
      EXPECT_EQ(f.errors.calls, 1);
      db.close_all();
      Engine again(f.fs, kDir, nullptr, o);
      again.OPEN(FileId::Subject);
      EXPECT_EQ(again.ERRORCODE(), 0);
      EXPECT_EQ(again.slot_count(FileId::Subject), 20u);
    } else {
      EXPECT_THROW(db.checkpoint(), FatalError);
    }
  }
}

// A page that could not be filled from the file is not kept: the close after the halt must
// not write its zeros over the records already in the file.
TEST(WriteBehind, APageThatCouldNotBeReadIsNotWrittenAtClose) {
  testing::WatchedReads fs;
  EngineOptions o;
  o.durable = false;
  o.write_behind_bytes = size_t(64) << 20;
  {
    Engine db(fs, kDir, nullptr, o);
    db.CREATE(FileId::Subject);
    for (int i = 0; i < 5; ++i) {
      db.CLEAR(FileId::Subject);
      db.set(SUB.NAME, name_of(i));
      db.ADD(FileId::Subject);
    }
    db.checkpoint();
    fs.fail_reads = true;  // the next slot shares its page with the last ones written
    db.CLEAR(FileId::Subject);
    db.set(SUB.NAME, "LOST");
    EXPECT_THROW(db.ADD(FileId::Subject), FatalError);
    fs.fail_reads = false;
  }
  Engine db(fs, kDir, nullptr, o);
  for (int i = 0; i < 5; ++i) {
    db.CLEAR(FileId::Subject);
    db.set(SUB.NAME, name_of(i));
    db.GET(FileId::Subject, SUB.SUB_KEY);
    EXPECT_EQ(db.ERRORCODE(), 0) << i;
    EXPECT_EQ(db.POINTER(FileId::Subject), i + 1);
  }
}

// With the log, every change is its own transaction as before: a budget changes nothing.
TEST(WriteBehind, DurableChangesAreNotHeld) {
  Folder f;
  {
    auto db = f.engine(size_t(64) << 20, true);
    db->CREATE(FileId::Subject);
    db->CLEAR(FileId::Subject);
    db->set(SUB.NAME, "KEPT");
    db->ADD(FileId::Subject);
    ASSERT_EQ(db->ERRORCODE(), 0);
    f.fs.crash(platform::MemoryFileSystem::Crash::Drop);
  }
  auto db = f.engine(0, true);
  db->CLEAR(FileId::Subject);
  db->set(SUB.NAME, "KEPT");
  db->GET(FileId::Subject, SUB.SUB_KEY);
  EXPECT_EQ(db->ERRORCODE(), 0);
}

}  // namespace
}  // namespace corvane::storage

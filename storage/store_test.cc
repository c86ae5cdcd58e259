// The keyed operations as the procedures see them, on both stores from one table of
// cases: the files of a folder, and a database on a throw-away PostgreSQL server (skipped
// where PostgreSQL is not installed). Then what only the database has: several programs
// at once, its layout, and a lost connection.
#include "storage/store.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/memory_files.h"
#include "storage/engine.h"
#include "storage/engine_test_support.h"
#include "storage/pg_store.h"
#include "tests/support/pg_server.h"

namespace corvane::storage {
namespace {

using testing::ScriptedErrors;

enum class Kind { Files, Database };

class StoreTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::Database) {
      const std::string why = corvane::testing::PgServer::unavailable();
      if (!why.empty()) GTEST_SKIP() << why;
      ASSERT_EQ(server_.start(), "");
      database_ = server_.fresh_database();
    }
    reopen();
  }
  // A new store over the same records (as a new run of the program).
  void reopen() {
    store_.reset();
    store_ = make();
  }
  std::unique_ptr<Store> make() {
    if (GetParam() == Kind::Database) return std::make_unique<PgStore>(database_, &errors_);
    return std::make_unique<Engine>(fs_, "/data", &errors_, EngineOptions{.clock = &clock_});
  }
  Store& db() { return *store_; }

  void add_subject(const std::string& name) {
    db().CLEAR(FileId::Subject);
    db().set(SUB.NAME, name);
    db().ADD(FileId::Subject);
    ASSERT_EQ(db().ERRORCODE(), 0);
  }
  // Reads forward from SET(key) and gives the record numbers met.
  std::vector<int> key_order(FileId f) {
    std::vector<int> out;
    db().SET(KeyId{f});
    while (!db().EOF_(f)) {
      db().NEXT(f);
      if (db().ERRORCODE() != 0) break;
      out.push_back(db().POINTER(f));
    }
    return out;
  }

  corvane::testing::PgServer server_;
  std::string database_;
  platform::MemoryFileSystem fs_;
  platform::FixedClock clock_{{1990, 1, 1, 10, 0, 0, 0}};
  ScriptedErrors errors_;
  std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, OrderEdges) {
  db().CREATE(FileId::Subject);
  db().NEXT(FileId::Subject);  // no order yet
  EXPECT_EQ(db().ERRORCODE(), 33);
  EXPECT_TRUE(db().EOF_(FileId::Subject));
  db().SET(SUB.SUB_KEY);
  EXPECT_TRUE(db().EOF_(FileId::Subject));
  EXPECT_TRUE(db().BOF(FileId::Subject));
  db().NEXT(FileId::Subject);
  EXPECT_EQ(db().ERRORCODE(), 33);

  for (const char* n : {"Smith", "adams", "SMITH", "Brown"}) add_subject(n);  // 1..4
  add_subject("");  // 5: blank name, no key entry
  EXPECT_EQ(key_order(FileId::Subject), (std::vector<int>{2, 4, 1, 3}));

  // A name greater than every name: EOF at once, PREVIOUS reads the last.
  db().set(SUB.NAME, "ZZZ");
  db().SET(SUB.SUB_KEY, SUB.SUB_KEY);
  EXPECT_TRUE(db().EOF_(FileId::Subject));
  db().NEXT(FileId::Subject);
  EXPECT_EQ(db().ERRORCODE(), 33);
  db().set(SUB.NAME, "ZZZ");
  db().SET(SUB.SUB_KEY, SUB.SUB_KEY);
  db().PREVIOUS(FileId::Subject);
  EXPECT_EQ(db().POINTER(FileId::Subject), 3);
  EXPECT_FALSE(db().EOF_(FileId::Subject));

  // After NEXT read the last record, EOF although the read succeeded.
  db().set(SUB.NAME, "smith");
  db().SET(SUB.SUB_KEY, SUB.SUB_KEY, 3);
  db().NEXT(FileId::Subject);
  EXPECT_EQ(db().POINTER(FileId::Subject), 3);
  EXPECT_TRUE(db().EOF_(FileId::Subject));
  EXPECT_EQ(db().str(SUB.NAME).substr(0, 5), "SMITH");
  // SET by key value and record number positions on the second duplicate, both ways.
  db().set(SUB.NAME, "smith");
  db().SET(SUB.SUB_KEY, SUB.SUB_KEY, 3);
  db().PREVIOUS(FileId::Subject);
  EXPECT_EQ(db().POINTER(FileId::Subject), 3);
  db().PREVIOUS(FileId::Subject);
  EXPECT_EQ(db().POINTER(FileId::Subject), 1);

  // A value below the first entry: BOF at once; PREVIOUS gives 33.
  db().set(SUB.NAME, "A");
  db().SET(SUB.SUB_KEY, SUB.SUB_KEY);
  EXPECT_TRUE(db().BOF(FileId::Subject));
  db().PREVIOUS(FileId::Subject);
  EXPECT_EQ(db().ERRORCODE(), 33);
  EXPECT_EQ(db().POINTER(FileId::Subject), 0);

  // SET(key) then PREVIOUS reads the last record.
  db().SET(SUB.SUB_KEY);
  db().PREVIOUS(FileId::Subject);
  EXPECT_EQ(db().POINTER(FileId::Subject), 3);

  // SKIP(-1) right after NEXT makes the following NEXT read the same record, also at
  // the first and the last record.
  for (int target : {2, 1, 3}) {
    db().GET(FileId::Subject, target);
    db().SET(SUB.SUB_KEY, SUB.SUB_KEY, target);
    db().NEXT(FileId::Subject);
    ASSERT_EQ(db().POINTER(FileId::Subject), target);
    db().SKIP(FileId::Subject, -1);
    EXPECT_FALSE(db().EOF_(FileId::Subject));
    db().NEXT(FileId::Subject);
    EXPECT_EQ(db().POINTER(FileId::Subject), target);
  }
  db().SET(SUB.SUB_KEY);
  db().SKIP(FileId::Subject, 2);
  db().NEXT(FileId::Subject);
  EXPECT_EQ(db().POINTER(FileId::Subject), 1);
  db().SKIP(FileId::Subject, 100);
  EXPECT_TRUE(db().EOF_(FileId::Subject));
  db().PREVIOUS(FileId::Subject);
  EXPECT_EQ(db().POINTER(FileId::Subject), 3);
}

TEST_P(StoreTest, GetAndCurrentRecord) {
  db().CREATE(FileId::Subject);
  add_subject("Smith");
  add_subject("SMITH");
  EXPECT_EQ(db().ERRORCODE(), 0);  // duplicates are allowed
  db().CLEAR(FileId::Subject);
  db().set(SUB.NAME, "smith");
  db().GET(FileId::Subject, SUB.SUB_KEY);
  EXPECT_EQ(db().POINTER(FileId::Subject), 1);
  EXPECT_EQ(db().str(SUB.NAME).substr(0, 5), "Smith");

  db().CLEAR(FileId::Subject);
  db().set(SUB.NAME, "Jones");
  db().set(SUB.MONIKER, "kept");
  db().GET(FileId::Subject, SUB.SUB_KEY);
  EXPECT_EQ(db().ERRORCODE(), 35);
  EXPECT_EQ(db().str(SUB.MONIKER).substr(0, 4), "kept");
  EXPECT_EQ(db().POINTER(FileId::Subject), 0);
  db().PUT(FileId::Subject);
  EXPECT_EQ(db().ERRORCODE(), 33);

  for (int bad : {0, -1, 3}) {
    db().GET(FileId::Subject, bad);
    EXPECT_EQ(db().ERRORCODE(), 35) << bad;
  }
  // PUT right after ADD changes the record just added; DELETE then PUT gives 33.
  add_subject("Brown");
  db().set(SUB.MONIKER, "BB");
  db().PUT(FileId::Subject);
  EXPECT_EQ(db().ERRORCODE(), 0);
  db().GET(FileId::Subject, 3);
  EXPECT_EQ(db().str(SUB.MONIKER).substr(0, 2), "BB");
  db().set(SUB.NAME, "changed after reading");
  db().DELETE(FileId::Subject);  // removes the entry of the name as read
  EXPECT_EQ(db().ERRORCODE(), 0);
  db().PUT(FileId::Subject);
  EXPECT_EQ(db().ERRORCODE(), 33);
  db().GET(FileId::Subject, 3);
  EXPECT_EQ(db().ERRORCODE(), 35);
  EXPECT_EQ(db().ERROR(), "RECORD NOT FOUND");
}

TEST_P(StoreTest, PositionSurvivesChanges) {
  db().CREATE(FileId::Subject);
  for (const char* n : {"A", "C", "E"}) add_subject(n);
  db().SET(SUB.SUB_KEY);
  db().NEXT(FileId::Subject);  // A
  add_subject("B");            // added between A and C
  db().GET(FileId::Subject, 2);
  db().DELETE(FileId::Subject);  // C goes
  db().NEXT(FileId::Subject);
  EXPECT_EQ(db().str(SUB.NAME)[0], 'B');
  db().NEXT(FileId::Subject);
  EXPECT_EQ(db().str(SUB.NAME)[0], 'E');
  EXPECT_TRUE(db().EOF_(FileId::Subject));
}

TEST_P(StoreTest, KeyOrderFoldsLettersAndOrdersNumbersAndTiesByRecordNumber) {
  db().CREATE(FileId::Contacts);
  struct Row {
    const char* name;
    double date;
  };
  // Record numbers 1..8. Letters fold (a-z as A-Z) but nothing else does: the code page's
  // small u-umlaut (0x81) sorts after Z, and a name with a mark below the blank before it.
  const Row rows[] = {{"smith", 69036}, {"SMITH", 69035}, {"Smith", 69035}, {"\x81ller", 1},
                      {"ZED", 5},       {"SMITH!", 0},    {"", 7},          {"", 0}};
  for (const Row& r : rows) {
    db().CLEAR(FileId::Contacts);
    db().set(CON.NAME, r.name);
    db().set(CON.DATE, r.date);
    db().ADD(FileId::Contacts);
    ASSERT_EQ(db().ERRORCODE(), 0);
  }
  // The blank name with a date has an entry (first: blanks sort low); the wholly blank
  // record 8 has none.
  EXPECT_EQ(key_order(FileId::Contacts), (std::vector<int>{7, 2, 3, 1, 6, 5, 4}));
  reopen();
  EXPECT_EQ(key_order(FileId::Contacts), (std::vector<int>{7, 2, 3, 1, 6, 5, 4}));
}

TEST_P(StoreTest, DeletedRecordNumbersAreReusedLastFirstAndNotesKept) {
  db().CREATE(FileId::History);
  for (const char* n : {"A", "B", "C", "D"}) {
    db().CLEAR(FileId::History);
    db().set(HIS.NAME, n);
    db().set(HIS.DATE, 69035.0);
    db().memo(HIS.TEXT).set_text(std::string("note of ") + n);
    db().ADD(FileId::History);
  }
  for (int n : {2, 4}) {
    db().GET(FileId::History, n);
    db().DELETE(FileId::History);
    ASSERT_EQ(db().ERRORCODE(), 0);
  }
  reopen();
  db().CLEAR(FileId::History);
  db().set(HIS.NAME, "E");
  db().ADD(FileId::History);
  EXPECT_EQ(db().POINTER(FileId::History), 4);
  db().GET(FileId::History, 3);
  EXPECT_EQ(db().memo(HIS.TEXT).text().substr(0, 9), "note of C");
  EXPECT_EQ(db().num(HIS.DATE), 69035.0);
}

INSTANTIATE_TEST_SUITE_P(BothStores, StoreTest, ::testing::Values(Kind::Files, Kind::Database),
                         [](const auto& info) {
                           return std::string(info.param == Kind::Files ? "Files" : "Database");
                         });

// ---- Only the database ----

class SharedDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = corvane::testing::PgServer::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(server_.start(), "");
    database_ = server_.fresh_database();
    one_ = std::make_unique<PgStore>(database_, &errors_);
    two_ = std::make_unique<PgStore>(database_, &errors_);
    for (PgStore* s : {one_.get(), two_.get()})
      for (int i = 0; i < kFileCount; ++i) s->OPEN(FileId(i));
  }
  static void add(Store& s, const std::string& name, const std::string& moniker) {
    s.CLEAR(FileId::Subject);
    s.set(SUB.NAME, name);
    s.set(SUB.MONIKER, moniker);
    s.ADD(FileId::Subject);
    ASSERT_EQ(s.ERRORCODE(), 0);
  }
  std::string sql(const std::string& q) {
    return server_.query(q, database_.substr(database_.rfind('=') + 1));
  }

  corvane::testing::PgServer server_;
  std::string database_;
  ScriptedErrors errors_;
  std::unique_ptr<PgStore> one_, two_;
};

TEST_F(SharedDatabase, APutOrDeleteOfARecordChangedSinceItWasReadChangesNothing) {
  add(*one_, "GARCIA", "FIRST");
  two_->GET(FileId::Subject, 1);
  one_->GET(FileId::Subject, 1);
  one_->set(SUB.MONIKER, "BY ONE");
  one_->PUT(FileId::Subject);
  ASSERT_EQ(one_->ERRORCODE(), 0);

  // The second officer's change of the record as it was read is refused; the buffer then
  // holds the record as it now is, and a PUT of that goes through.
  two_->set(SUB.MONIKER, "BY TWO");
  two_->PUT(FileId::Subject);
  EXPECT_EQ(two_->ERRORCODE(), kChangedByOther);
  EXPECT_EQ(two_->str(SUB.MONIKER).substr(0, 6), "BY ONE");
  EXPECT_EQ(sql("SELECT moniker FROM subject"), "BY ONE");
  two_->DELETE(FileId::Subject);
  EXPECT_EQ(two_->ERRORCODE(), 0);

  // A record deleted by the other: PUT and DELETE change nothing and there is no current
  // record any more.
  add(*one_, "LEE", "L");
  two_->GET(FileId::Subject, 1);
  one_->DELETE(FileId::Subject);
  two_->set(SUB.MONIKER, "BACK");
  two_->PUT(FileId::Subject);
  EXPECT_EQ(two_->ERRORCODE(), kChangedByOther);
  EXPECT_EQ(two_->POINTER(FileId::Subject), 0);
  EXPECT_EQ(sql("SELECT count(*) FROM subject"), "0");
}

TEST_F(SharedDatabase, OthersChangesShowAtTheNextMoveAfterTheProgramWaitedForAKey) {
  add(*one_, "ADAMS", "");
  add(*one_, "CLARK", "");
  two_->SET(SUB.SUB_KEY);
  two_->NEXT(FileId::Subject);
  EXPECT_EQ(two_->str(SUB.NAME).substr(0, 5), "ADAMS");
  add(*one_, "BAKER", "");
  two_->checkpoint();  // the program waits for a key
  two_->NEXT(FileId::Subject);
  EXPECT_EQ(two_->str(SUB.NAME).substr(0, 5), "BAKER");

  // The other program hears of the change without reading (LISTEN/NOTIFY).
  add(*one_, "DAVIS", "");
  bool heard = false;
  for (int i = 0; i < 100 && !heard; ++i) {
    heard = two_->others_changed();
    if (!heard) ::usleep(10000);
  }
  EXPECT_TRUE(heard);
}

TEST_F(SharedDatabase, TheLayoutIsPlainSqlAndAnotherVersionIsRefused) {
  add(*one_, "O'BRIEN", "PAT");
  one_->CLEAR(FileId::Contacts);
  one_->set(CON.NAME, "O'BRIEN");
  one_->set(CON.DATE, 69035);
  one_->memo(CON.TEXT).set_text("CAF\x90 note");
  one_->ADD(FileId::Contacts);
  EXPECT_EQ(sql("SELECT name, moniker FROM subject_records"), "O'BRIEN|PAT");
  EXPECT_EQ(sql("SELECT date, note FROM contacts_records"), "1990-01-01|CAFÉ note");

  sql("UPDATE corvane_schema SET version = 3");
  try {
    PgStore newer(database_, nullptr);
    ADD_FAILURE() << "a layout of another version was used";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, err::kFileMismatch);
    EXPECT_NE(e.detail.find("version 3"), std::string::npos) << e.detail;
  }
}

// The words of every record, "NAME" in the names' group.
class NameWords final : public storage::FindWordsMaker {
 public:
  storage::FindWords words(FileId, const storage::RecordBuffer&,
                           const storage::MemoBuffer*) const override {
    return {"NAME", "", ""};
  }
};

// A layout of version 1 (no find column) is brought to version 2 by the role that owns its
// tables, its records' words made by the first text search; another role is refused with
// the reason and changes nothing.
TEST_F(SharedDatabase, ALayoutOfVersionOneIsUpgradedByItsOwnerOnly) {
  add(*one_, "GARCIA", "");
  add(*one_, "LOPEZ", "");
  one_.reset();
  two_.reset();
  std::string downgrade;
  for (const char* t : {"subject", "contacts", "associat", "relcase", "history", "address"})
    downgrade += std::string("ALTER TABLE ") + t + " DROP COLUMN find;";
  sql(downgrade + "UPDATE corvane_schema SET version = 1");
  const std::string db = database_.substr(database_.rfind('=') + 1);
  sql("CREATE ROLE officer LOGIN; GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA "
      "public TO officer; GRANT CONNECT ON DATABASE " +
      db + " TO officer");
  std::string as_officer = database_;
  as_officer.replace(as_officer.find("user=corvane"), 12, "user=officer");
  try {
    PgStore officer(as_officer, nullptr);
    ADD_FAILURE() << "an officer's role changed the layout";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code, err::kFileMismatch);
    EXPECT_NE(e.detail.find("version 1"), std::string::npos) << e.detail;
    EXPECT_NE(e.detail.find("owns"), std::string::npos) << e.detail;
  }
  EXPECT_EQ(sql("SELECT version FROM corvane_schema"), "1");

  PgStore owner(database_, nullptr);
  EXPECT_EQ(sql("SELECT version FROM corvane_schema"), "2");
  owner.OPEN(FileId::Subject);
  NameWords words;
  owner.set_find_words(&words);
  std::vector<storage::TextCandidate> got;
  ASSERT_TRUE(owner.text_candidates(FileId::Subject, "'nNA':*", 0, 10, &got));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].recno, 2u);  // the highest record number first
  ASSERT_TRUE(owner.text_candidates(FileId::Subject, "'NAME'", 2, 10, &got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].recno, 1u);
}

TEST_F(SharedDatabase, ALostConnectionIsRetriedAndTheWriteAppliedOnce) {
  add(*one_, "FIRST", "");
  sql("SELECT pg_terminate_backend(" + std::to_string(one_->backend_pid()) + ")");
  add(*one_, "SECOND", "");  // meets the lost connection; Retry reconnects
  EXPECT_GE(errors_.calls, 1);
  EXPECT_EQ(sql("SELECT string_agg(name, ',' ORDER BY recno) FROM subject"), "FIRST,SECOND");
  one_->SET(SUB.SUB_KEY);
  one_->NEXT(FileId::Subject);
  EXPECT_EQ(one_->POINTER(FileId::Subject), 1);
}

// A rename carried to the subject's records in one transaction: a connection lost in the
// middle leaves the old name everywhere, and the program is halted rather than told it
// wrote.
TEST_F(SharedDatabase, ARenameCutByALostConnectionLeavesTheOldNameEverywhere) {
  add(*one_, "SMITH", "");
  for (int i = 0; i < 3; ++i) {
    one_->CLEAR(FileId::Associat);
    one_->set(ASS.NAME, "SMITH");
    one_->set(ASS.ASSOCIATE, "FRIEND " + std::to_string(i));
    one_->ADD(FileId::Associat);
  }
  one_->begin();
  one_->GET(FileId::Subject, 1);
  one_->set(SUB.NAME, "SMYTHE");
  one_->PUT(FileId::Subject);
  one_->GET(FileId::Associat, 1);
  one_->set(ASS.NAME, "SMYTHE");
  one_->PUT(FileId::Associat);
  ASSERT_EQ(one_->ERRORCODE(), 0);
  sql("SELECT pg_terminate_backend(" + std::to_string(one_->backend_pid()) + ")");
  EXPECT_THROW(
      {
        one_->GET(FileId::Associat, 2);
        one_->set(ASS.NAME, "SMYTHE");
        one_->PUT(FileId::Associat);
        one_->commit();
      },
      FatalError);
  EXPECT_EQ(sql("SELECT string_agg(DISTINCT name, ',') FROM (SELECT name FROM subject UNION ALL "
                "SELECT name FROM associat) n"),
            "SMITH");
}

// While one officer renames a subject, another's write of a record of that subject waits
// for the rename to end, and then goes to the name as it is after it.
TEST_F(SharedDatabase, ARenameLocksTheSubjectsRecordsAgainstAnotherOfficer) {
  add(*one_, "SMITH", "");
  one_->begin();
  one_->GET(FileId::Subject, 1);
  one_->set(SUB.NAME, "SMYTHE");
  one_->PUT(FileId::Subject);
  std::atomic<bool> added{false};
  std::thread other([&] {
    two_->CLEAR(FileId::Contacts);
    two_->set(CON.NAME, "smith");
    two_->set(CON.DATE, 69035);
    two_->ADD(FileId::Contacts);
    added = true;
  });
  ::usleep(300000);
  EXPECT_FALSE(added.load());
  one_->commit();
  other.join();
  EXPECT_TRUE(added.load());
  EXPECT_EQ(two_->ERRORCODE(), 0);
}

// The roles of scripts/pg-setup.sql: the owner's first start makes the layout; an officer
// works with the records but can neither make the layout nor change its version.
TEST_F(SharedDatabase, TheSetUpScriptGivesOfficersWhatTheyNeedAndNoMore) {
  std::string script = __FILE__;
  script = script.substr(0, script.rfind('/'));
  script = script.substr(0, script.rfind('/')) + "/scripts/pg-setup.sql";
  int st = 0;
  std::string out = server_.psql("-v ON_ERROR_STOP=1 -f " + script, &st);
  ASSERT_EQ(st, 0) << out;
  server_.query("CREATE ROLE officer_garcia LOGIN IN ROLE corvane_officer");
  const std::string host = "host=" + server_.dir() + " dbname=corvane user=";
  EXPECT_THROW(PgStore(host + "officer_garcia", nullptr), FatalError);  // no layout yet
  { PgStore owner(host + "corvane_owner", nullptr); }
  PgStore officer(host + "officer_garcia", nullptr);
  officer.OPEN(FileId::Subject);
  add(officer, "GARCIA", "");
  officer.GET(FileId::Subject, 1);
  officer.set(SUB.MONIKER, "G");
  officer.PUT(FileId::Subject);
  EXPECT_EQ(officer.ERRORCODE(), 0);
  officer.DELETE(FileId::Subject);
  EXPECT_EQ(officer.ERRORCODE(), 0);
  // (psql takes the last -U given.)
  out =
      server_.psql("-U officer_garcia -c 'UPDATE corvane_schema SET version = 2'", &st, "corvane");
  EXPECT_NE(out.find("permission denied"), std::string::npos) << out;
}

// Eight programs adding, deleting and browsing at once: no error, no record lost or given
// twice, every program's key order whole. CORVANE_PG_SECONDS makes the run last that long
// (by default a few hundred operations each).
TEST_F(SharedDatabase, EightProgramsAddingAndBrowsingAtOnceLoseNothing) {
  constexpr int kPrograms = 8;
  const char* env = std::getenv("CORVANE_PG_SECONDS");
  const double seconds = env ? std::atof(env) : 0;
  std::atomic<int> failures{0};
  std::vector<std::vector<std::string>> kept(kPrograms);
  std::vector<std::thread> programs;
  const auto start = std::chrono::steady_clock::now();
  for (int p = 0; p < kPrograms; ++p) {
    programs.emplace_back([&, p] {
      try {
        PgStore db(database_, nullptr);
        for (int i = 0; i < kFileCount; ++i) db.OPEN(FileId(i));
        for (int i = 0;; ++i) {
          const double elapsed =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          if (seconds > 0 ? elapsed > seconds : i >= 150) break;
          const std::string name = "P" + std::to_string(p) + " N" + std::to_string(i);
          db.CLEAR(FileId::Subject);
          db.set(SUB.NAME, name);
          db.ADD(FileId::Subject);
          if (db.ERRORCODE() != 0) ++failures;
          if (i % 3 == 2) {  // every third one deleted again: its number is reused
            db.DELETE(FileId::Subject);
            if (db.ERRORCODE() != 0) ++failures;
          } else {
            kept[size_t(p)].push_back(name);
          }
          if (i % 10 == 0) {  // a page of the list, with the checkpoint of a key wait
            db.checkpoint();
            db.SET(SUB.SUB_KEY);
            for (int r = 0; r < 15 && !db.EOF_(FileId::Subject); ++r) db.NEXT(FileId::Subject);
          }
        }
      } catch (const FatalError& e) {
        ++failures;
        ADD_FAILURE() << e.code << " " << e.detail;
      }
    });
  }
  for (std::thread& t : programs) t.join();
  EXPECT_EQ(failures.load(), 0);
  size_t want = 0;
  for (const auto& k : kept) want += k.size();
  EXPECT_EQ(sql("SELECT count(*) FROM subject"), std::to_string(want));
  EXPECT_EQ(sql("SELECT count(DISTINCT recno) FROM subject"), std::to_string(want));
  EXPECT_EQ(sql("SELECT count(*) FROM subject s JOIN subject_free f ON f.recno = s.recno"), "0");
  std::vector<std::string> names;
  one_->checkpoint();
  one_->SET(SUB.SUB_KEY);
  for (;;) {
    one_->NEXT(FileId::Subject);
    if (one_->ERRORCODE() != 0) break;
    std::string n = one_->str(SUB.NAME);
    names.push_back(n.substr(0, n.find_last_not_of(' ') + 1));
  }
  EXPECT_EQ(names.size(), want);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  if (seconds > 0)
    std::printf("%d programs, %.0f s: %zu subjects kept\n", kPrograms, seconds, want);
}

// peek(), which the Find index reads every record with, gives each record as GET does,
// reading forward and backward, and what is changed after a read.
TEST_F(SharedDatabase, PeekReadsRunsOfRecordsAndSeesChanges) {
  for (int i = 1; i <= 2500; ++i) add(*one_, "N" + std::to_string(i), "");
  for (int n : {7, 1500, 2500}) {
    one_->GET(FileId::Subject, n);
    one_->DELETE(FileId::Subject);
  }
  RecordBuffer rec(decl_of(FileId::Subject));
  auto peeked = [&](uint32_t n) {
    return one_->peek(FileId::Subject, n, rec, nullptr) ? rec.get_string(0) : std::string("-");
  };
  for (uint32_t n : {2600u, 2499u, 1500u, 1499u, 1u, 7u, 8u, 1001u, 2000u}) {
    one_->GET(FileId::Subject, int32_t(n));
    const std::string want = one_->ERRORCODE() == 0 ? one_->str(SUB.NAME) : "-";
    EXPECT_EQ(peeked(n), want) << n;
  }
  std::vector<uint32_t> down;
  for (uint32_t n = 2500; n >= 1; --n)
    if (peeked(n) != "-") down.push_back(n);
  EXPECT_EQ(down.size(), 2497u);
  two_->GET(FileId::Subject, 8);
  two_->set(SUB.NAME, "CHANGED");
  two_->PUT(FileId::Subject);
  one_->checkpoint();
  EXPECT_EQ(peeked(8).substr(0, 7), "CHANGED");
}

TEST(PgStoreNames, PasswordsInAConnectionStringAreMasked) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"postgresql:///corvane?host=/run/postgresql", "postgresql:///corvane?host=/run/postgresql"},
      {"postgresql://officer@records.unit/corvane", "postgresql://officer@records.unit/corvane"},
      {"postgresql://officer:s3cret@records.unit/corvane",
       "postgresql://officer:***@records.unit/corvane"},
      {"postgresql://records.unit/corvane?user=a&password=s3cret&sslmode=require",
       "postgresql://records.unit/corvane?user=a&password=***&sslmode=require"},
      {"host=records.unit password = 's3 cret' dbname=corvane",
       "host=records.unit password = *** dbname=corvane"},
      {"host=x dbname=password", "host=x dbname=password"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PgStore::masked(c.in), c.out) << c.in;
    EXPECT_EQ(PgStore::has_password(c.in), std::string(c.in) != c.out) << c.in;
  }
}

}  // namespace
}  // namespace corvane::storage

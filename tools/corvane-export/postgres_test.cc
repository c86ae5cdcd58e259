// The PostgreSQL script loaded by psql into a real server: a throw-away cluster
// (tests/support/pg_server.h).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "storage/engine.h"
#include "tests/support/pg_server.h"
#include "tools/records-io/export.h"

namespace corvane::records_io {
namespace {

using storage::FileId;

class Postgres : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testing::PgServer::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(server_.start(), "");
    dir_ = server_.dir();
  }
  std::string psql(const std::string& args, int* st) { return server_.psql(args, st); }
  std::string query(const std::string& sql) { return server_.query(sql); }

  testing::PgServer server_;
  std::string dir_;
};

TEST_F(Postgres, ScriptLoadsWithItsRowsAndTheJoinedViews) {
  // A small set: two subjects, contacts with a note holding a backslash, a tab picture and
  // an accent, an associate, a history entry.
  const std::string data = dir_ + "/files";
  ::mkdir(data.c_str(), 0777);
  platform::PosixFileSystem fs;
  {
    storage::EngineOptions quick;
    quick.durable = false;
    storage::Engine db(fs, data, nullptr, quick);
    for (int i = 0; i < storage::kFileCount; ++i) db.CREATE(FileId(i));
    for (const char* name : {"GARCIA ROSA", "O'BRIEN \"PAT\""}) {
      db.CLEAR(FileId::Subject);
      db.set(storage::SUB.NAME, name);
      db.set(storage::SUB.DOB, 73000);
      db.set(storage::SUB.PHONE, 7145550199.0);
      db.ADD(FileId::Subject);
    }
    for (int k = 0; k < 3; ++k) {
      db.CLEAR(FileId::Contacts);
      db.set(storage::CON.NAME,
             k == 2 ? "o'brien \"pat\"" : "GARCIA ROSA");  // names match in any case
      db.set(storage::CON.DATE, 109000 + k);
      db.memo(storage::CON.TEXT)
          .set_text(std::string("C:\\PATH \x09 CAF\x90") + std::string(36, ' ') + "LINE 2");
      db.ADD(FileId::Contacts);
    }
    db.CLEAR(FileId::Associat);
    db.set(storage::ASS.NAME, "GARCIA ROSA");
    db.set(storage::ASS.ASSOCIATE, "M\x81LLER");
    db.ADD(FileId::Associat);
  }
  ExportOptions o;
  o.dir = data;
  o.format = Format::Postgres;
  o.out = dir_ + "/corvane.sql";
  export_folder(fs, o);
  ::chmod(o.out.c_str(), 0644);

  int st = 0;
  std::string out = psql("-v ON_ERROR_STOP=1 -f " + o.out, &st);
  ASSERT_EQ(st, 0) << out;
  EXPECT_EQ(query("SELECT count(*) FROM subject"), "2");
  EXPECT_EQ(query("SELECT count(*) FROM contacts"), "3");
  EXPECT_EQ(query("SELECT count(*) FROM associat"), "1");
  EXPECT_EQ(query("SELECT count(*) FROM history"), "0");
  EXPECT_EQ(query("SELECT dob, phone FROM subject WHERE recno = 1"), "2000-11-09|7145550199");
  EXPECT_EQ(query("SELECT text FROM contacts WHERE recno = 1"), "C:\\PATH ○ CAFÉ\nLINE 2");
  EXPECT_EQ(query("SELECT s.name, count(*) FROM subject_contacts v JOIN subject s ON s.recno = "
                  "v.subject_recno "
                  "GROUP BY s.name ORDER BY s.name"),
            "GARCIA ROSA|2\nO'BRIEN \"PAT\"|1");
  EXPECT_EQ(query("SELECT associate FROM subject_associat WHERE subject_recno = 1"), "MüLLER");
}

}  // namespace
}  // namespace corvane::records_io

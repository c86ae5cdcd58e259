// The PostgreSQL script loaded by psql into a real server: a throw-away cluster
// (tests/support/pg_server.h).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "storage/engine.h"
#include "tests/support/pg_server.h"
#include "storage/pg_store.h"
#include "tools/records-io/export.h"
#include "tools/records-io/folder.h"
#include "tools/records-io/import.h"
#include "tools/records-io/pg_load.h"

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
    // The engine lives in this block so that it is gone before export_folder reads the same files.
    storage::Engine db(fs, data, nullptr, quick);
    for (int i = 0; i < storage::kFileCount; ++i) db.CREATE(FileId(i));
    for (const char* name : {"GARCIA ROSA", "O'BRIEN \"PAT\""}) {
      db.CLEAR(FileId::Subject);
      db.set(storage::SUB.NAME, name);
      // Dates are day numbers: 69035 is 1990-01-01, so 73000, 3965 days later, is the 2000-11-09
      // queried below.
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
  // Without ON_ERROR_STOP psql carries on after a failed statement and still exits with 0.
  std::string out = psql("-v ON_ERROR_STOP=1 -f " + o.out, &st);
  ASSERT_EQ(st, 0) << out;
  EXPECT_EQ(query("SELECT count(*) FROM subject"), "2");
  EXPECT_EQ(query("SELECT count(*) FROM contacts"), "3");
  EXPECT_EQ(query("SELECT count(*) FROM associat"), "1");
  EXPECT_EQ(query("SELECT count(*) FROM history"), "0");
  EXPECT_EQ(query("SELECT dob, phone FROM subject WHERE recno = 1"), "2000-11-09|7145550199");
  EXPECT_EQ(query("SELECT text FROM contacts WHERE recno = 1"), "C:\\PATH ○ CAFÉ\nLINE 2");
  // The third contact is filed under the lower-case name, so the count of 1 for O'BRIEN shows that
  // the view joins names in any letter case.
  EXPECT_EQ(query("SELECT s.name, count(*) FROM subject_contacts v JOIN subject s ON s.recno = "
                  "v.subject_recno "
                  "GROUP BY s.name ORDER BY s.name"),
            "GARCIA ROSA|2\nO'BRIEN \"PAT\"|1");
  EXPECT_EQ(query("SELECT associate FROM subject_associat WHERE subject_recno = 1"), "MüLLER");
}

std::string file_bytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "(missing " + path + ")";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// A folder loaded into a database and exported from there gives the folder's own CSV:
// the same records under the same numbers (a deleted one leaves its gap), notes, accents.
TEST_F(Postgres, AFolderLoadedIntoADatabaseExportsTheSameCsv) {
  const std::string data = dir_ + "/files";
  ::mkdir(data.c_str(), 0777);
  platform::PosixFileSystem fs;
  {
    storage::Engine db(fs, data, nullptr);
    for (int i = 0; i < storage::kFileCount; ++i) db.CREATE(FileId(i));
    for (const char* name : {"GARCIA ROSA", "gone", "M\x81LLER, \"KARL\""}) {
      db.CLEAR(FileId::Subject);
      db.set(storage::SUB.NAME, name);
      db.set(storage::SUB.DOB, 73000);
      db.set(storage::SUB.SSN, 123456789.0);
      db.ADD(FileId::Subject);
    }
    db.GET(FileId::Subject, 2);
    db.DELETE(FileId::Subject);
    for (int k = 0; k < 2; ++k) {
      db.CLEAR(FileId::History);
      db.set(storage::HIS.NAME, "GARCIA ROSA");
      db.set(storage::HIS.DATE, 69035.0 + k);
      db.memo(storage::HIS.TEXT).set_text("SEEN AT CAF\x90, \"TWICE\"");
      db.ADD(FileId::History);
    }
  }
  ExportOptions from_folder;
  from_folder.dir = data;
  from_folder.out = dir_ + "/csv-folder";
  export_folder(fs, from_folder);

  const std::string url = server_.fresh_database();
  LoadCounts loaded = load_into_database(fs, data, url);
  EXPECT_EQ(loaded.records[int(FileId::Subject)], 2u);
  EXPECT_EQ(loaded.records[int(FileId::History)], 2u);
  // A second load into the same database is refused: nothing is doubled.
  EXPECT_THROW(load_into_database(fs, data, url), ToolError);

  ExportOptions from_database;
  from_database.database = url;
  from_database.out = dir_ + "/csv-database";
  export_folder(fs, from_database);
  for (const storage::FileDecl& d : storage::kFiles) {
    const std::string name = "/" + std::string(d.label) + ".csv";
    EXPECT_EQ(file_bytes(from_database.out + name), file_bytes(from_folder.out + name)) << name;
  }
  // The tool itself on a database keeps no trail (the trail is a folder's): it writes none
  // into the folder it is started in.
  const std::string elsewhere = dir_ + "/elsewhere";
  ::mkdir(elsewhere.c_str(), 0777);
  const std::string cmd = "cd '" + elsewhere + "' && " CORVANE_EXPORT_TOOL " --database '" + url +
                          "' --format csv '" + dir_ + "/csv-tool' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/CORVANE.AUD"));
  EXPECT_EQ(file_bytes(dir_ + "/csv-tool/SUBJECT.csv"),
            file_bytes(from_folder.out + "/SUBJECT.csv"));

  // The program goes on from the loaded records: the deleted subject's number is reused.
  storage::PgStore db(url, nullptr);
  db.CLEAR(FileId::Subject);
  db.set(storage::SUB.NAME, "NEW");
  db.ADD(FileId::Subject);
  EXPECT_EQ(db.POINTER(FileId::Subject), 2);
}

// corvane-import --append into a shared database: the records the database holds stay and
// the input's come beside them, checked first; a bad line adds nothing.
TEST_F(Postgres, AnImportAppendsToADatabaseAllOrNothing) {
  const std::string data = dir_ + "/files";
  ::mkdir(data.c_str(), 0777);
  platform::PosixFileSystem fs;
  {
    storage::Engine db(fs, data, nullptr);
    for (int i = 0; i < storage::kFileCount; ++i) db.CREATE(FileId(i));
    for (const char* name : {"GARCIA ROSA", "MOORE"}) {
      db.CLEAR(FileId::Subject);
      db.set(storage::SUB.NAME, name);
      db.ADD(FileId::Subject);
    }
    db.CLEAR(FileId::History);
    db.set(storage::HIS.NAME, "GARCIA ROSA");
    db.set(storage::HIS.DATE, 69035.0);
    db.memo(storage::HIS.TEXT).set_text("SEEN TWICE");
    db.ADD(FileId::History);
  }
  ExportOptions out;
  out.dir = data;
  out.out = dir_ + "/csv";
  export_folder(fs, out);

  const std::string url = server_.fresh_database();
  {
    storage::PgStore db(url, nullptr);
    db.OPEN(FileId::Subject);
    db.CLEAR(FileId::Subject);
    db.set(storage::SUB.NAME, "LEE");
    db.ADD(FileId::Subject);
  }
  const std::string name = url.substr(url.rfind('=') + 1);
  ImportOptions o;
  o.database = url;
  o.in = out.out;
  o.append = true;
  const ImportResult r = import_folder(fs, o);
  ASSERT_TRUE(r.ok()) << (r.problems.empty() ? "" : to_text(r.problems[0]));
  EXPECT_EQ(r.records[int(FileId::Subject)], 2u);
  EXPECT_EQ(server_.query("SELECT string_agg(name, ',' ORDER BY recno) FROM subject", name),
            "LEE,GARCIA ROSA,MOORE");
  EXPECT_EQ(server_.query("SELECT name || '/' || note FROM history", name),
            "GARCIA ROSA/SEEN TWICE");

  // A history entry of a subject the database does not hold: refused, nothing added.
  const std::string other = server_.fresh_database();
  o.database = other;
  o.in = out.out + "/HISTORY.csv";
  const ImportResult refused = import_folder(fs, o);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(server_.query("SELECT count(*) FROM history", other.substr(other.rfind('=') + 1)), "0");
  // A database is only added to.
  o.append = false;
  EXPECT_THROW(import_folder(fs, o), ToolError);
}

}  // namespace
}  // namespace corvane::records_io

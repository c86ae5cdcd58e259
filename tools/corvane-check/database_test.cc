// The check of a shared database on a throw-away server (skipped where PostgreSQL is not
// installed): a sound database passes with its counts; each kind of damage done by plain
// SQL behind the program's back is named; the tool's command line takes the database in
// place of the folder and refuses what it cannot do there.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "storage/pg_check.h"
#include "storage/pg_store.h"
#include "tests/support/pg_server.h"

namespace corvane::check {
namespace {

using storage::FileId;

class DatabaseCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testing::PgServer::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(server_.start(), "");
  }
  // A database with the program's layout, three subjects (the second deleted, so its
  // number is free) and a contact.
  std::string filled() {
    const std::string url = server_.fresh_database();
    storage::PgStore db(url, nullptr);
    for (int i = 0; i < storage::kFileCount; ++i) db.OPEN(FileId(i));
    for (const char* name : {"GARCIA", "LEE", "MOORE"}) {
      db.CLEAR(FileId::Subject);
      db.set(storage::SUB.NAME, name);
      db.ADD(FileId::Subject);
    }
    db.GET(FileId::Subject, 2);
    db.DELETE(FileId::Subject);
    db.CLEAR(FileId::Contacts);
    db.set(storage::CON.NAME, "GARCIA");
    db.set(storage::CON.DATE, 80000);
    db.ADD(FileId::Contacts);
    EXPECT_EQ(db.ERRORCODE(), 0);
    db.close_all();
    return url;
  }
  static std::string db_name(const std::string& url) { return url.substr(url.rfind('=') + 1); }
  static std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }

  testing::PgServer server_;
};

TEST_F(DatabaseCheck, ASoundDatabasePassesWithItsCounts) {
  const DatabaseReport rep = check_database(filled());
  EXPECT_TRUE(rep.reached);
  EXPECT_EQ(joined(rep.problems), "");
  EXPECT_EQ(rep.tables_checked, storage::kFileCount);
  ASSERT_EQ(rep.counts.size(), size_t(storage::kFileCount));
  EXPECT_EQ(
      rep.counts[0],
      "subject: 2 records, 0 without a key entry, 1 free record number, highest handed out 3");
  EXPECT_EQ(rep.counts[1],
            "contacts: 1 record, 0 without a key entry, 0 free record numbers, highest handed "
            "out 1");
}

TEST_F(DatabaseCheck, DamageBehindTheProgramsBackIsNamed) {
  struct Case {
    const char* name;
    const char* sql;
    const char* line;  // a problem line holds this
  };
  const Case cases[] = {
      {"a key entry that is not the record's",
       "UPDATE subject SET key = key || 'X' WHERE recno = 3",
       "subject: record 3: the key entry does not match the record"},
      {"a name changed in the record's bytes only (the key index puts it elsewhere)",
       "UPDATE subject SET rec = overlay(rec placing 'ZZ'::bytea from 1) WHERE recno = 1",
       "subject: record 1: the key entry does not match the record"},
      {"a record without its key entry", "UPDATE contacts SET key = NULL",
       "contacts: record 1: the record has no key entry"},
      {"a free number a live record has", "INSERT INTO subject_free (recno) VALUES (1)",
       "subject: free record number 1: a live record has it"},
      {"a record above the numbers handed out",
       "UPDATE corvane_files SET slots = 0 WHERE name = 'contacts'",
       "contacts: record 1 is above the highest record number handed out (0)"},
      {"a record of the wrong length", "UPDATE contacts SET rec = '\\x01'::bytea",
       "contacts: record 1: the record has 1 bytes, not "},
      {"the key index dropped", "DROP INDEX relcase_key",
       "relcase: the key index relcase_key is missing"},
      {"a layout of another version", "UPDATE corvane_schema SET version = 7",
       "the layout is version 7; this program uses version 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = filled();
    server_.query(c.sql, db_name(url));
    const DatabaseReport rep = check_database(url);
    EXPECT_NE(joined(rep.problems).find(c.line), std::string::npos) << joined(rep.problems);
  }
  // An empty database is not given a layout by the check.
  const std::string empty = server_.fresh_database();
  const DatabaseReport rep = check_database(empty);
  EXPECT_NE(joined(rep.problems).find("holds no layout of this program"), std::string::npos);
  EXPECT_EQ(server_.query("SELECT to_regclass('corvane_schema') IS NULL", db_name(empty)), "t");
}

// The tool itself: --database or CORVANE_DATABASE in place of DIR; no repair; no password.
TEST_F(DatabaseCheck, TheToolTakesTheDatabaseInPlaceOfTheFolder) {
  const auto tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "corvane-check";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "no corvane-check at " << tool;
  const std::string url = filled();
  auto run = [&](const std::string& args, std::string env = {}) {
    const std::string cmd = env + " " + tool.string() + " " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    const int st = p ? ::pclose(p) : -1;
    return std::make_pair(WIFEXITED(st) ? WEXITSTATUS(st) : -1, out);
  };
  const std::string q = "'" + url + "'";
  struct Case {
    std::string args, env;
    int status;
    const char* shown;
  };
  const Case cases[] = {
      {"--database " + q, "", 0, "corvane-check: 0 problems in 6 tables checked of "},
      {"", "CORVANE_DATABASE=" + q, 0, "subject: 2 records"},
      {"--rebuild --database " + q, "", 2, "a database is checked only, never repaired"},
      {"--database 'postgresql://officer:secret@localhost/corvane'", "", 2,
       "holds a password; give it through ~/.pgpass"},
      {"--database " + q + " /some/folder", "", 2, "usage: corvane-check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " " + c.env);
    const auto [status, out] = run(c.args, c.env);
    EXPECT_EQ(status, c.status) << out;
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    EXPECT_EQ(out.find("secret"), std::string::npos) << out;
  }
  server_.query("UPDATE subject SET key = NULL WHERE recno = 1", db_name(url));
  const auto [status, out] = run("--database " + q);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("corvane-check: 1 problem in 6 tables"), std::string::npos) << out;
}

}  // namespace
}  // namespace corvane::check

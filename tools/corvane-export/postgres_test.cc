// The PostgreSQL script loaded by psql into a real server: a throw-away cluster in a
// temporary folder, reached only through a Unix socket there, started and stopped here.
// As root the server runs as the unprivileged user nobody (PostgreSQL refuses root).
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "platform/files.h"
#include "storage/engine.h"
#include "tools/records-io/export.h"

namespace corvane::records_io {
namespace {

namespace fsys = std::filesystem;
using storage::FileId;

// Holds initdb and pg_ctl of the server; psql is taken from the PATH instead.
constexpr const char* kBin = "/usr/lib/postgresql/15/bin";

// Runs a shell command (as nobody when root), bounded in time; returns its output.
std::string run(const std::string& cmd, int* status) {
  // cmd goes to the shell as it stands, so callers do their own quoting. Standard error is merged
  // in so that a failing assertion can show it.
  std::string full =
      "timeout 60 " + std::string(::geteuid() == 0 ? "runuser -u nobody -- " : "") + cmd + " 2>&1";
  std::FILE* p = ::popen(full.c_str(), "r");
  if (!p) {
    *status = -1;
    return {};
  }
  std::string out;
  // The pipe is drained to its end before pclose waits; a child blocked on a full pipe would
  // otherwise never exit.
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  *status = ::pclose(p);
  // The status is the wait status from pclose, not the exit code (exit 1 arrives as 256), so
  // callers only compare it with 0.
  return out;
}

class Postgres : public ::testing::Test {
 protected:
  // The skips come before the folder is made. TearDown runs after a skip or a failure too, and
  // dir_ and started_ tell it how far this got.
  void SetUp() override {
    if (!fsys::exists(std::string(kBin) + "/initdb"))
      GTEST_SKIP() << "PostgreSQL 15 is not installed (Debian package postgresql)";
    if (::geteuid() == 0 && std::system("runuser -u nobody -- true >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "running as root and cannot run the server as user nobody";
    // mkdtemp fills in the X's in place, so the template must be a writable string. The short path
    // also matters: the server's socket lives here, and socket paths are limited to about 100
    // bytes.
    std::string tmpl = "/tmp/corvane-pg-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    // mkdtemp gives the folder to its creator alone; it is opened up because the server may run as
    // nobody and must create its data, log and socket in it.
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0777);
    int st = 0;
    std::string out = run(std::string(kBin) + "/initdb -D " + dir_ +
                              "/data -U corvane -A trust -E UTF8 --no-locale --no-sync",
                          &st);
    ASSERT_EQ(st, 0) << out;
    // Without -l the server would inherit the pipe that run reads, and run would wait for an end
    // of file that does not come. The 30 second wait stays below the 60 seconds run allows.
    out = run(std::string(kBin) + "/pg_ctl -D " + dir_ + "/data -l " + dir_ +
                  "/log -w -t 30 -o \"-k " + dir_ + " -c listen_addresses='' -F\" start",
              &st);
    ASSERT_EQ(st, 0) << out;
    started_ = true;
  }
  void TearDown() override {
    int st = 0;
    // The server must stop before its folder is removed. An immediate stop skips the final
    // checkpoint, which data about to be deleted does not need.
    if (started_)
      run(std::string(kBin) + "/pg_ctl -D " + dir_ + "/data -m immediate -w -t 30 stop", &st);
    std::error_code ec;
    if (!dir_.empty()) fsys::remove_all(dir_, ec);
  }
  std::string psql(const std::string& args, int* st) {
    // -X ignores any personal psqlrc and -q drops the chatter, so the output compared below does
    // not depend on the user's settings.
    return run("psql -h " + dir_ + " -U corvane -d postgres -X -q " + args, st);
  }
  // Returns bare rows, columns parted by | and the last newline removed. The statement sits inside
  // double quotes in a shell command, so it must hold no double quote, dollar sign or backtick.
  std::string query(const std::string& sql) {
    int st = 0;
    std::string out = psql("-At -c \"" + sql + "\"", &st);
    EXPECT_EQ(st, 0) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string dir_;
  bool started_ = false;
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

}  // namespace
}  // namespace corvane::records_io

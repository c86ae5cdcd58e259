// Two programs on scripted terminals against one database on a throw-away server (skipped
// where PostgreSQL is not installed): what one adds the other sees, and a change of a record
// the other changed meanwhile is refused with the stop box, the first change kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "procedures/procedures.h"
#include "base/keys.h"
#include "storage/pg_store.h"
#include "tests/support/harness.h"
#include "tests/support/pg_server.h"
#include "tests/support/tmux.h"

namespace corvane {
namespace {

using storage::ADD;
using storage::FileId;
using testing::Harness;
using testing::pad;
using testing::trim;
namespace k = corvane::key;

class TwoPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testing::PgServer::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(server_.start(), "");
    const std::string url = server_.fresh_database();
    one_ = std::make_unique<Harness>(nullptr, url);
    two_ = std::make_unique<Harness>(nullptr, url);
    one_->open_all();
    two_->open_all();
  }
  static void add_address(Harness& h, const std::string& name, const std::string& street) {
    auto& db = h.rt->db;
    db.CLEAR(FileId::Subject);
    db.set(storage::SUB.NAME, name);
    db.ADD(FileId::Subject);
    db.CLEAR(FileId::Address);
    db.set(ADD.NAME, name);
    db.set(ADD.ADDRESS, street);
    db.set(ADD.DATE, 69035);
    db.set(ADD.CITY_STATE, "LA CA");
    db.ADD(FileId::Address);
    ASSERT_EQ(db.ERRORCODE(), 0);
  }

  testing::PgServer server_;
  std::unique_ptr<Harness> one_, two_;
};

TEST_F(TwoPrograms, WhatOneAddsTheOtherSees) {
  add_address(*one_, "GARCIA", "1 ELM");
  auto& db = two_->rt->db;
  db.checkpoint();  // the second program waited for a key
  db.CLEAR(FileId::Address);
  db.set(ADD.NAME, "garcia");
  db.SET(ADD.ADD_KEY, ADD.ADD_KEY);
  db.NEXT(FileId::Address);
  ASSERT_EQ(db.ERRORCODE(), 0);
  EXPECT_EQ(trim(db.str(ADD.ADDRESS)), "1 ELM");
}

TEST_F(TwoPrograms, AChangeOfARecordTheOtherChangedIsRefusedAndTheFirstChangeKept) {
  add_address(*one_, "GARCIA", "1 ELM");
  // Both officers have the record on their form.
  two_->rt->db.GET(FileId::Address, 1);
  one_->rt->db.GET(FileId::Address, 1);
  one_->rt->db.set(ADD.ADDRESS, "2 OAK BY ONE");
  one_->rt->db.PUT(FileId::Address);
  ASSERT_EQ(one_->rt->db.ERRORCODE(), 0);

  // The second completes the change form with its own street.
  Runtime& rt = *two_->rt;
  rt.db.set(ADD.ADDRESS, "3 PINE BY TWO");
  std::vector<std::string> frames;
  two_->term.on_key = [&](uint16_t) { frames.push_back(testing::dump_text(two_->term.frame())); };
  two_->term.push({k::kCtrlEnter, k::kEnter});
  rt.ACTION = 2;  // change
  try {
    ADD_UPD(rt);
  } catch (const FatalError& e) {
    FAIL() << halt_report(e);
  } catch (const platform::ScriptExhausted&) {
    FAIL() << (frames.empty() ? std::string() : frames.back());
  }
  two_->term.on_key = nullptr;
  bool told = false;
  for (const std::string& f : frames)
    told = told || f.find("Changed by another user: Enter to reload") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_EQ(rt.ACTION, 0);
  // The record as it now is stands in the buffer; the database kept the first change.
  EXPECT_EQ(trim(rt.db.str(ADD.ADDRESS)), "2 OAK BY ONE");
  one_->rt->db.GET(FileId::Address, 1);
  EXPECT_EQ(trim(one_->rt->db.str(ADD.ADDRESS)), "2 OAK BY ONE");
}

// One program idle on the subject list, the other adding a subject and renaming one on its
// page: the first's page shows each change without a key, the bar staying on its record.
TEST_F(TwoPrograms, AnIdleSubjectListRedrawsWhenTheOtherChangesItsPage) {
  constexpr int kFirstRow = 5;    // the list's first row on the screen
  constexpr uint8_t kBar = 0x07;  // the bar's colour
  for (const char* name : {"ABLE", "CARTER", "DAVIS"}) {
    one_->rt->db.CLEAR(FileId::Subject);
    one_->rt->db.set(storage::SUB.NAME, name);
    one_->rt->db.ADD(FileId::Subject);
  }
  auto& other = two_->rt->db;
  const std::vector<std::function<void()>> changes = {
      [&] {
        other.CLEAR(FileId::Subject);
        other.set(storage::SUB.NAME, "ADAMS");
        other.ADD(FileId::Subject);
      },
      [&] {
        other.set(storage::SUB.NAME, "DAVIS");
        other.GET(FileId::Subject, storage::SUB.SUB_KEY);
        other.set(storage::SUB.NAME, "BAKER");
        other.PUT(FileId::Subject);
      },
  };
  // The page as each change finds it (the first one before any change).
  std::vector<platform::CellGrid> seen;
  size_t done = 0;
  one_->term.on_idle = [&] {
    seen.push_back(one_->term.frame());
    changes.at(done++)();
    EXPECT_EQ(other.ERRORCODE(), 0);
  };
  one_->term.on_key = [&](uint16_t k) {
    if (k == k::kCtrlEsc) seen.push_back(one_->term.frame());
  };
  one_->term.push(k::kDown);  // the bar on CARTER
  one_->term.idle();
  one_->term.idle();
  one_->term.push(k::kCtrlEsc);
  try {
    CUSTOMER(*one_->rt);
  } catch (const FatalError& e) {
    FAIL() << halt_report(e);
  } catch (const platform::ScriptExhausted&) { FAIL() << testing::dump_text(one_->term.frame()); }
  ASSERT_EQ(seen.size(), 3u);
  struct Page {
    std::vector<std::string> names;
    int bar;  // row of the bar, from 1
  };
  const Page pages[] = {{{"ABLE", "CARTER", "DAVIS", ""}, 2},
                        {{"ABLE", "ADAMS", "CARTER", "DAVIS", ""}, 3},
                        {{"ABLE", "ADAMS", "BAKER", "CARTER", ""}, 4}};
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("after change " + std::to_string(i));
    for (size_t r = 0; r < pages[i].names.size(); ++r)
      EXPECT_EQ(trim(testing::row_text(seen[i], kFirstRow + int(r), 3, 30)), pages[i].names[r])
          << testing::dump_text(seen[i]);
    EXPECT_EQ(testing::attr_at(seen[i], kFirstRow + pages[i].bar - 1, 3), kBar);
  }
  EXPECT_EQ(one_->term.keys_read(), 2u);  // Down and Ctrl-Esc: the redraws took no key
}

// A connection lost under the program: the device error box names the database and offers
// Retry and Abort; Retry reconnects and the change is made once.
TEST_F(TwoPrograms, ALostConnectionShowsTheDeviceBoxAndRetryReconnects) {
  add_address(*one_, "GARCIA", "1 ELM");
  auto* store = dynamic_cast<storage::PgStore*>(&one_->rt->db);
  ASSERT_NE(store, nullptr);
  server_.query("SELECT pg_terminate_backend(" + std::to_string(store->backend_pid()) + ")",
                "corvane_1");
  std::vector<std::string> frames;
  one_->term.on_key = [&](uint16_t) { frames.push_back(testing::dump_text(one_->term.frame())); };
  one_->term.push({'r'});
  add_address(*one_, "LEE", "2 OAK");
  one_->term.on_key = nullptr;
  ASSERT_FALSE(frames.empty());
  EXPECT_NE(frames[0].find("Error on database during write"), std::string::npos) << frames[0];
  EXPECT_NE(frames[0].find("(R)etry"), std::string::npos);
  EXPECT_EQ(server_.query("SELECT count(*) FROM address WHERE name = 'LEE'", "corvane_1"), "1");
  EXPECT_EQ(server_.query("SELECT count(*) FROM subject WHERE name = 'LEE'", "corvane_1"), "1");
}

// The real program in a real terminal with --database: it starts on the database, makes
// its layout there, and leaves nothing of the records in the folder it started in.
TEST_F(TwoPrograms, TheProgramStartsOnTheDatabaseAndLeavesTheFolderAlone) {
  if (!testing::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  const std::string binary = testing::corvane_binary();
  if (!std::filesystem::exists(binary)) GTEST_SKIP() << "no corvane executable at " << binary;
  testing::TempDir dir;
  const std::string url = server_.fresh_database();
  testing::TmuxSession tmux(
      testing::shell_quote(binary) + " --database " + testing::shell_quote(url),
      {.dir = dir.path(), .env = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}}});
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for("PRESS ENTER TO CONTINUE")) << tmux.capture();
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for("Quit")) << tmux.capture();
  tmux.send_keys({"Escape"});
  const std::optional<int> status = tmux.wait_exit();
  ASSERT_TRUE(status.has_value()) << tmux.capture();
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("SUBJECT.DAT")));
  EXPECT_EQ(server_.query("SELECT version FROM corvane_schema", url.substr(url.rfind('=') + 1)),
            std::to_string(storage::kSchemaVersion));
}

// A database that cannot be reached ends the program at once with the halt report, which
// names it with its password masked.
TEST(SharedDatabaseStart, ADatabaseThatCannotBeReachedIsNamedAndEndsTheProgram) {
  if (!testing::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  const std::string binary = testing::corvane_binary();
  if (!std::filesystem::exists(binary)) GTEST_SKIP() << "no corvane executable at " << binary;
  testing::TempDir dir;
  testing::TmuxSession tmux(
      testing::shell_quote(binary) + " --database 'host=" + dir.path() + " dbname=nowhere'",
      {.dir = dir.path(),
       .env = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}},
       .hold_after_exit = true});
  ASSERT_TRUE(tmux.started());
  const std::optional<int> status = tmux.wait_exit();
  ASSERT_TRUE(status.has_value()) << tmux.capture();
  EXPECT_EQ(*status, 255);
  const std::string shown = tmux.capture();
  EXPECT_NE(shown.find("cannot reach the database"), std::string::npos) << shown;
  EXPECT_NE(shown.find("dbname=nowhere"), std::string::npos) << shown;
}

}  // namespace
}  // namespace corvane

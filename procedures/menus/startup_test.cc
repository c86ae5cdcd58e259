// Start-up: the six file sets opened in order, created where missing, key files rebuilt,
// and the endless stop box on any other open error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

#include "platform/memory_files.h"
#include "procedures/procedures.h"
#include "runtime/runtime.h"
#include "base/keys.h"
#include "tests/support/harness.h"

namespace corvane {
namespace {

using storage::FileId;
using testing::row_text;

// Files in memory that note, for every open and create, what row 25 of the terminal showed
// at that moment: the progress lines must have reached the terminal before the work.
class WatchedFiles : public platform::MemoryFileSystem {
 public:
  struct Call {
    std::string op, name, row25;
    uint8_t attr;  // of row 25, column 40
  };
  const platform::ScriptedTerminal* term = nullptr;
  std::vector<Call> calls;
  std::string denied;  // a file whose every open fails with denied_error
  int denied_error = EACCES;
  int refused_creates = 0;  // errno of every create, 0 for none (a folder that cannot be written)

  int open(const std::string& path, platform::Access a, bool deny,
           std::unique_ptr<platform::File>* out) override {
    note("open", path);
    if (!denied.empty() && path == denied) return denied_error;
    return MemoryFileSystem::open(path, a, deny, out);
  }
  int create(const std::string& path, bool deny, std::unique_ptr<platform::File>* out) override {
    note("create", path);
    if (refused_creates != 0) return refused_creates;
    return MemoryFileSystem::create(path, deny, out);
  }
  std::vector<std::string> names(std::string_view op, std::string_view suffix) const {
    std::vector<std::string> out;
    for (const Call& c : calls) {
      if (c.op == op && c.name.ends_with(suffix)) out.push_back(c.name);
    }
    return out;
  }

 private:
  void note(std::string op, const std::string& path) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    calls.push_back({std::move(op), name, term ? row_text(term->frame(), 25) : "",
                     term ? term->frame().at(25, 40).attr : uint8_t{0}});
  }
};

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

const std::vector<std::string> kDataFiles = {"SUBJECT.DAT", "CONTACTS.DAT", "ASSOCIAT.DAT",
                                             "RELCASE.DAT", "HISTORY.DAT",  "ADDRESS.DAT"};
// A new data file is made under its temporary name and then renamed into place.
const std::vector<std::string> kNewDataFiles = {"SUBJECT.T00", "CONTACTS.T00", "ASSOCIAT.T00",
                                                "RELCASE.T00", "HISTORY.T00",  "ADDRESS.T00"};

struct StartupTest : ::testing::Test {
  StartupTest() { fs.term = &h.term; }
  std::string path(std::string_view name) const { return h.dir.file(name); }
  // The start-up steps before the file opening, as CORVANE takes them.
  void prepare_screen() {
    h.rt->SETHUE(7, 0);
    h.rt->BLANK();
  }
  // Files made by an earlier run, closed again.
  void earlier_run() {
    h.open_all();
    h.rt->db.close_all();
    fs.calls.clear();
  }

  WatchedFiles fs;
  testing::Harness h{&fs};
};

TEST_F(StartupTest, EmptyFolderCreatesTheSixFileSetsInOrder) {
  prepare_screen();
  G_OPENFILES(*h.rt);

  EXPECT_EQ(fs.names("create", ".T00"), kNewDataFiles);
  for (std::string_view other : {"SUBJECT.K01", "ADDRESS.K01", "CONTACTS.MEM", "HISTORY.MEM"}) {
    EXPECT_TRUE(fs.exists(path(other))) << other;
  }
  // Each data file was opened (and so created) under its own progress line, light grey.
  for (const std::string& name : kDataFiles) {
    auto it = std::find_if(fs.calls.begin(), fs.calls.end(), [&](const WatchedFiles::Call& c) {
      return c.op == "open" && c.name == name;
    });
    ASSERT_NE(it, fs.calls.end()) << name;
    const std::string label = name.substr(0, name.find('.'));
    EXPECT_EQ(it->row25, Runtime::CENTER("OPENING FILE: " + label, 80)) << name;
    EXPECT_EQ(it->attr, 0x07);
  }
  for (int i = 0; i < storage::kFileCount; ++i)
    EXPECT_TRUE(h.rt->db.is_open(static_cast<FileId>(i)));
  // The screen is cleared after the sixth file.
  for (const platform::Cell& c : h.rt->cells.cells) ASSERT_EQ(c, (platform::Cell{' ', 0x07}));
}

TEST_F(StartupTest, MissingKeyFileIsRebuiltUnderItsMessage) {
  h.open_all();
  const char* names[] = {"MORALES", "ADAMS", "ZIEGLER", "BROWN", "ADAMS"};
  for (const char* n : names) {
    h.rt->db.CLEAR(FileId::Associat);
    h.rt->db.set(storage::ASS.NAME, "SUBJECT ONE");
    h.rt->db.set(storage::ASS.ASSOCIATE, n);
    h.rt->db.ADD(FileId::Associat);
    ASSERT_EQ(h.rt->db.ERRORCODE(), 0);
  }
  h.rt->db.close_all();
  ASSERT_EQ(fs.remove(path("ASSOCIAT.K01")), 0);
  fs.calls.clear();

  prepare_screen();
  G_OPENFILES(*h.rt);

  // Every file the rebuild made was made while row 25 showed the message, black on light grey.
  std::vector<WatchedFiles::Call> rebuild;
  for (const auto& c : fs.calls) {
    if (c.op == "create" && c.name.starts_with("ASSOCIAT.")) rebuild.push_back(c);
  }
  ASSERT_FALSE(rebuild.empty());
  for (const auto& c : rebuild) {
    EXPECT_EQ(c.row25, Runtime::CENTER("REBUILDING KEY FILES FOR ASSOCIAT", 80)) << c.name;
    EXPECT_EQ(c.attr, 0x70) << c.name;
  }
  EXPECT_TRUE(fs.names("create", ".DAT").empty());
  // The next file is opened under its own line in light grey again.
  auto next = std::find_if(fs.calls.begin(), fs.calls.end(),
                           [](const auto& c) { return c.op == "open" && c.name == "RELCASE.DAT"; });
  ASSERT_NE(next, fs.calls.end());
  EXPECT_EQ(trimmed(next->row25), "OPENING FILE: RELCASE");
  EXPECT_EQ(next->attr, 0x07);

  // All records are there, in key order.
  auto& db = h.rt->db;
  db.SET(storage::ASS.ASSO_KEY);
  std::vector<std::string> got;
  while (!db.EOF_(FileId::Associat)) {
    db.NEXT(FileId::Associat);
    ASSERT_EQ(db.ERRORCODE(), 0);
    got.push_back(trimmed(db.str(storage::ASS.ASSOCIATE)));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"ADAMS", "ADAMS", "BROWN", "MORALES", "ZIEGLER"}));
}

TEST_F(StartupTest, OpenErrorShowsTheStopBoxAgainUntilEsc) {
  earlier_run();
  fs.set_read_only(path("RELCASE.DAT"), true);
  std::vector<std::string> boxes;
  h.term.on_key = [&](uint16_t) { boxes.push_back(row_text(h.term.frame(), 12, 17, 48)); };
  h.term.push({key::kEnter, key::kEnter, key::kEsc, key::kEnter});

  const RunResult r = run_program(*h.rt, CORVANE);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.ended, RunEnd::Quit);
  EXPECT_EQ(h.term.keys_left(), 1u);
  // "Cannot Open RELCASE - Error: FILE OPENED READ-ONLY", cut to 46 characters.
  const std::string shown = "'Cannot Open RELCASE - Error: FILE OPENED READ-'";
  EXPECT_EQ(boxes, std::vector<std::string>(3, shown));
  EXPECT_TRUE(fs.names("open", "HISTORY.DAT").empty());  // start-up went no further
  for (int i = 0; i < storage::kFileCount; ++i)
    EXPECT_FALSE(h.rt->db.is_open(static_cast<FileId>(i)));
}

// A file set that still holds records but lacks its memo file, or has the key file of
// another data file, is never made anew: the stop box names the file and the fault whole
// (within the box's 46 characters), and no file of the folder is changed.
TEST(StartupFaults, MissingMemoOrForeignKeyFileStopsNamingTheFile) {
  struct Case {
    const char* what;
    std::function<void(WatchedFiles&, const testing::Harness&)> damage;
    const char* box;
  };
  const Case cases[] = {
      {"memo file missing",
       [](WatchedFiles& f, const testing::Harness& h) { f.remove(h.dir.file("CONTACTS.MEM")); },
       "'Cannot Open CONTACTS.MEM: FILE NOT FOUND'"},
      {"key file of SUBJECT.DAT",
       [](WatchedFiles& f, const testing::Harness& h) {
         f.set_contents(h.dir.file("CONTACTS.K01"), f.contents(h.dir.file("SUBJECT.K01")));
       },
       "'CONTACTS.K01: DATA FILE DOES NOT MATCH PROGRAM'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WatchedFiles fs;
    testing::Harness h{&fs};
    fs.term = &h.term;
    h.open_all();
    h.rt->db.CLEAR(FileId::Contacts);
    h.rt->db.set(storage::CON.NAME, "KEPT");
    h.rt->db.memo(storage::CON.TEXT).set_text("a note");
    h.rt->db.ADD(FileId::Contacts);
    ASSERT_EQ(h.rt->db.ERRORCODE(), 0);
    h.rt->db.close_all();
    c.damage(fs, h);
    std::map<std::string, std::vector<uint8_t>> before;
    for (const std::string& p : fs.paths()) before[p] = fs.contents(p);

    std::vector<std::string> boxes;
    h.term.on_key = [&](uint16_t) {
      boxes.push_back(trimmed(row_text(h.term.frame(), 12, 17, 48)));
    };
    h.term.push({key::kEnter, key::kEsc});
    const RunResult r = run_program(*h.rt, CORVANE);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(boxes, std::vector<std::string>(2, c.box));
    std::map<std::string, std::vector<uint8_t>> after;
    for (const std::string& p : fs.paths()) after[p] = fs.contents(p);
    EXPECT_EQ(after, before);
  }
}

TEST_F(StartupTest, AccessDeniedOnTheFirstFile) {
  earlier_run();
  fs.denied = path("SUBJECT.DAT");
  std::string box;
  h.term.on_key = [&](uint16_t) { box = row_text(h.term.frame(), 12, 17, 48); };
  h.term.push({key::kCtrlQ});
  const RunResult r = run_program(*h.rt, CORVANE);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.ended, RunEnd::Quit);
  EXPECT_EQ(trimmed(box), "'Cannot Open SUBJECT - Error: ACCESS DENIED'");
}

// Under the stop box of an open error, row 25 says which file of the set could not be
// opened and why; the stop box keeps its message.
TEST_F(StartupTest, RowTwentyFiveNamesTheFileThatCouldNotBeOpened) {
  enum class Trouble { Denied, ReadOnly, Missing, InUse };
  struct Case {
    Trouble trouble;
    const char* file;
    const char* box;
    const char* row25;
  } cases[] = {
      {Trouble::Denied, "CONTACTS.MEM", "'Cannot Open CONTACTS - Error: ACCESS DENIED'",
       "CANNOT OPEN CONTACTS.MEM - NO PERMISSION"},
      {Trouble::ReadOnly, "RELCASE.DAT", "'Cannot Open RELCASE - Error: FILE OPENED READ-'",
       "CANNOT OPEN RELCASE.DAT - MARKED READ-ONLY"},
      // Its data file still holds the records: the set is not made anew.
      {Trouble::Missing, "HISTORY.MEM", "'Cannot Open HISTORY.MEM: FILE NOT FOUND'",
       "CANNOT OPEN HISTORY.MEM - NOT FOUND"},
      // Held by another copy of the program.
      {Trouble::InUse, "ASSOCIAT.DAT", "'Cannot Open ASSOCIAT - Error: ACCESS DENIED'",
       "CANNOT OPEN ASSOCIAT.DAT - IN USE BY ANOTHER PROGRAM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WatchedFiles files;
    testing::Harness t{&files};
    files.term = &t.term;
    t.open_all();
    t.rt->db.close_all();
    std::unique_ptr<platform::File> held;
    switch (c.trouble) {
      case Trouble::Denied: files.denied = t.dir.file(c.file); break;
      case Trouble::ReadOnly: files.set_read_only(t.dir.file(c.file), true); break;
      case Trouble::Missing: ASSERT_EQ(files.remove(t.dir.file(c.file)), 0); break;
      case Trouble::InUse:
        ASSERT_EQ(files.open(t.dir.file(c.file), platform::Access::ReadWrite, true, &held), 0);
        break;
    }
    std::string box, row25;
    t.term.on_key = [&](uint16_t) {
      box = trimmed(row_text(t.term.frame(), 12, 17, 48));
      row25 = trimmed(row_text(t.term.frame(), 25));
    };
    t.term.push({key::kEsc});
    EXPECT_EQ(run_program(*t.rt, CORVANE).ended, RunEnd::Quit);
    EXPECT_EQ(box, c.box);
    EXPECT_EQ(row25, c.row25);
    EXPECT_TRUE(files.exists(t.dir.file("HISTORY.DAT")));
  }
}

// A folder the program cannot write: the stop box says so before any file is opened, and
// its only way out is to quit.
TEST_F(StartupTest, AFolderThatCannotBeWrittenIsNamedInTheStopBox) {
  earlier_run();  // even with every file there: nothing could be changed
  fs.refused_creates = EROFS;
  std::vector<std::string> boxes;
  h.term.on_key = [&](uint16_t) { boxes.push_back(trimmed(row_text(h.term.frame(), 12, 17, 48))); };
  h.term.push({key::kEnter, key::kEsc});
  const RunResult r = run_program(*h.rt, CORVANE);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.ended, RunEnd::Quit);
  EXPECT_EQ(boxes, std::vector<std::string>(2, "'Data Folder Cannot Be Written - READ-ONLY DISK'"));
  EXPECT_TRUE(fs.names("open", ".DAT").empty());
}

// A full disk while the first file set is written: the device error box for the disk, and
// after Retry the start-up goes on as if nothing had happened.
TEST_F(StartupTest, DiskFullDuringCreationIsRetried) {
  fs.fail_write(1, ENOSPC);
  std::vector<std::string> screens;
  h.term.on_key = [&](uint16_t) { screens.push_back(testing::dump_text(h.term.frame())); };
  h.term.push({'r'});
  prepare_screen();
  G_OPENFILES(*h.rt);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_NE(screens[0].find("Error on disk C: during write"), std::string::npos) << screens[0];
  EXPECT_NE(screens[0].find("SUBJECT.T00"), std::string::npos) << screens[0];
  EXPECT_EQ(fs.names("create", ".T00"), kNewDataFiles);
  for (int i = 0; i < storage::kFileCount; ++i)
    EXPECT_TRUE(h.rt->db.is_open(static_cast<FileId>(i)));
}

TEST_F(StartupTest, DamagedDataFileHaltsWithItsReport) {
  earlier_run();
  fs.set_contents(path("CONTACTS.DAT"), std::vector<uint8_t>(20, 'x'));
  const RunResult r = run_program(*h.rt, CORVANE);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.ended, RunEnd::Halted);
  EXPECT_EQ(r.code, err::kInvalidDataFile);
  EXPECT_NE(r.report.find("INVALID DATA FILE"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("CONTACTS.DAT"), std::string::npos) << r.report;
  EXPECT_FALSE(h.rt->db.is_open(FileId::Subject));
}

TEST_F(StartupTest, WholeStartInAnEmptyFolderEndsWithStatusZero) {
  const RunResult r = run_program(*h.rt, CORVANE);  // no keys: the run ends where the menu waits
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(fs.names("create", ".T00"), kNewDataFiles);
  EXPECT_EQ(h.rt->help_file(), "CORVANE.HLP");
  EXPECT_EQ(h.rt->help_topic(), "");
  EXPECT_EQ(h.rt->hue(), -1);  // the screens use their own colours
  for (int i = 0; i < storage::kFileCount; ++i)
    EXPECT_FALSE(h.rt->db.is_open(static_cast<FileId>(i)));
}

// The log a crashed run left, when it cannot be used as it is: the stop box names it and row
// 25 says why. A log kept aside lets start-up go on over the files as they are (Enter); a
// log that cannot be opened, or is held, stops it for good.
TEST_F(StartupTest, ALogThatCannotBeUsedIsNamedInTheStopBox) {
  enum class Trouble { OtherFolders, Damaged, Folder, Held };
  struct Case {
    Trouble trouble;
    const char* box;
    const char* row25;
    bool goes_on;
  } cases[] = {
      {Trouble::OtherFolders, "'CORVANE.LOG does not fit - kept as CORVANE.L00'",
       "THE LOG WAS WRITTEN FOR OTHER FILES (A BACKUP PUT BACK?): NOT REPLAYED", true},
      {Trouble::Damaged, "'CORVANE.LOG damaged - kept as CORVANE.L00'",
       "4 TRANSACTIONS AFTER THE DAMAGE NOT REPLAYED - RUN CORVANE-CHECK", true},
      {Trouble::Folder, "'Cannot Open CORVANE.LOG - A FOLDER'",
       "MOVE THE FOLDER CORVANE.LOG OUT OF THE DATA FOLDER, THEN START AGAIN", false},
      {Trouble::Held, "'Cannot Open SUBJECT - Error: ACCESS DENIED'",
       "CANNOT OPEN CORVANE.LOG - IN USE BY ANOTHER PROGRAM", false},
  };
  // A log whose five transactions the files lack, made by a run that crashed.
  auto crashed_run = [](platform::MemoryFileSystem& files, const std::string& dir) {
    storage::Engine e(files, dir, nullptr);
    for (int i = 0; i < storage::kFileCount; ++i) {
      e.OPEN(FileId(i));
      if (e.ERRORCODE() == err::kFileNotFound) e.CREATE(FileId(i));
    }
    e.checkpoint();
    for (int i = 0; i < 5; ++i) {
      e.CLEAR(FileId::Contacts);
      e.set(storage::CON.NAME, "NAME " + std::to_string(i));
      e.ADD(FileId::Contacts);
    }
    files.crash(platform::MemoryFileSystem::Crash::Drop);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    WatchedFiles files;
    testing::Harness t{&files};
    const std::string log = t.dir.file("CORVANE.LOG");
    t.open_all();
    t.rt->db.close_all();
    std::unique_ptr<platform::File> held;
    switch (c.trouble) {
      case Trouble::OtherFolders: {
        platform::MemoryFileSystem other;
        crashed_run(other, t.dir.path());
        files.set_contents(log, other.contents(log));
        ASSERT_GT(files.contents(log).size(), 512u);
        break;
      }
      case Trouble::Damaged: {
        crashed_run(files, t.dir.path());
        std::vector<uint8_t> b = files.contents(log);
        b[512 + 40] ^= 1;  // in the first of the five records
        files.set_contents(log, b);
        break;
      }
      case Trouble::Folder:
        // What a folder gives to the opens (the engine's log test uses a real one).
        files.set_contents(log, {});
        files.denied = log;
        files.denied_error = EISDIR;
        break;
      case Trouble::Held:
        files.set_contents(log, {});
        ASSERT_EQ(files.open(log, platform::Access::ReadWrite, true, &held), 0);
        break;
    }
    std::vector<std::string> boxes;
    std::string row25;
    t.term.on_key = [&](uint16_t) {
      boxes.push_back(trimmed(row_text(t.term.frame(), 12, 17, 48)));
      if (boxes.size() == 1) row25 = trimmed(row_text(t.term.frame(), 25));
    };
    t.term.push({key::kEnter});
    const RunResult r = run_program(*t.rt, G_OPENFILES);
    EXPECT_EQ(r.ended, c.goes_on ? RunEnd::Returned : RunEnd::ScriptEnded);
    ASSERT_FALSE(boxes.empty()) << storage::describe(t.rt->db.log_notice());
    EXPECT_EQ(boxes[0], c.box);
    EXPECT_EQ(row25, c.row25);
    EXPECT_EQ(boxes.size(), 1u) << "shown once, then " << boxes.back();
    if (c.goes_on) {
      EXPECT_TRUE(files.exists(t.dir.file("CORVANE.L00")));
      EXPECT_FALSE(files.exists(log));
    }
  }
}

}  // namespace
}  // namespace corvane

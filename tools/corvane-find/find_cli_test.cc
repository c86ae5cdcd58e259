// corvane-find on a small folder: its lines, its exit status, and the index it uses, makes
// or leaves alone.
#include "tools/corvane-find/find_cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "platform/files.h"
#include "storage/engine.h"
#include "tests/support/harness.h"

namespace corvane::find_cli {
namespace {

using storage::FileId;

class FindCliTest : public ::testing::Test {
 protected:
  FindCliTest() {
    auto db = open();
    db->CLEAR(FileId::Subject);
    db->set(storage::SUB.NAME, "JOS\x90 GARCIA");
    db->set(storage::SUB.PHONE, 7145550199.0);
    db->ADD(FileId::Subject);
    db->CLEAR(FileId::Contacts);
    db->set(storage::CON.NAME, "JOS\x90 GARCIA");
    db->set(storage::CON.DATE, 82000.0);
    db->memo(storage::CON.TEXT).set_text("SEEN IN A RED HONDA");
    db->ADD(FileId::Contacts);
  }
  // The six files open (created when missing), as the program holds them.
  std::unique_ptr<storage::Engine> open() {
    auto db = std::make_unique<storage::Engine>(fs, dir.path(), nullptr);
    for (int i = 0; i < storage::kFileCount; ++i) {
      db->OPEN(FileId(i));
      if (db->ERRORCODE() == 2) db->CREATE(FileId(i));
    }
    return db;
  }
  int find(std::vector<std::string> words) {
    out.str({});
    err.str({});
    words.insert(words.begin(), dir.path());
    return run(words, out, err);
  }
  bool index_exists() const { return std::filesystem::exists(dir.file("CORVANE.FND")); }

  testing::TempDir dir;
  platform::PosixFileSystem fs;
  std::ostringstream out, err;
};

TEST_F(FindCliTest, PrintsOneUtf8LinePerMatchAndBuildsTheIndexWhenThereIsNone) {
  ASSERT_FALSE(index_exists());
  EXPECT_EQ(find({"jos\xC3\xA9"}), kFound);
  EXPECT_EQ(out.str(), "JOS\xC3\x89 GARCIA\tSUBJECT.DAT\t1\tNAME\tJOS\xC3\x89 GARCIA\n");
  EXPECT_EQ(err.str(),  // each file once, the empty ones too
            "corvane-find: index of SUBJECT.DAT rebuilt\ncorvane-find: index of CONTACTS.DAT "
            "rebuilt\ncorvane-find: index of ASSOCIAT.DAT rebuilt\ncorvane-find: index of "
            "RELCASE.DAT rebuilt\ncorvane-find: index of HISTORY.DAT rebuilt\ncorvane-find: "
            "index of ADDRESS.DAT rebuilt\n");
  EXPECT_TRUE(index_exists());
  EXPECT_EQ(find({"red", "honda"}), kFound);
  EXPECT_EQ(out.str(),
            "JOS\xC3\x89 GARCIA\tCONTACTS.DAT\t1\tcontact 07/01/25\tSEEN IN A RED HONDA\n");
  EXPECT_EQ(err.str(), "") << "the index made by the first run is current";
  EXPECT_EQ(find({"555-0199"}), kFound);
  EXPECT_EQ(find({"G\xC4\x83rcia"}), kFound);  // a letter outside code page 437: its plain one
  EXPECT_EQ(find({"nobody"}), kNothingFound);
  EXPECT_EQ(out.str(), "");
}

TEST_F(FindCliTest, WhileTheProgramHasTheFilesItReadsThemAndLeavesTheIndexAlone) {
  auto running = open();  // holds every file, as a running program does
  EXPECT_EQ(find({"honda"}), kFound);
  EXPECT_EQ(out.str(),
            "JOS\xC3\x89 GARCIA\tCONTACTS.DAT\t1\tcontact 07/01/25\tSEEN IN A RED HONDA\n");
  EXPECT_FALSE(index_exists());
}

// The folder as a crash of the running program would leave it at this moment: every file
// as it is on disk, the log among them, but the contact set as in `before` (its in-place
// writes since then never reached the disk). Returns the folder it was copied to.
std::string crashed_copy(const std::string& dir, const testing::TempDir& into,
                         const std::map<std::string, std::string>& before) {
  namespace fsys = std::filesystem;
  const std::string to = into.file("crashed");
  fsys::create_directory(to);
  for (const auto& e : fsys::directory_iterator(dir))
    fsys::copy_file(e.path(), to + "/" + e.path().filename().string());
  for (const auto& [name, bytes] : before)
    std::ofstream(to + "/" + name, std::ios::binary) << bytes;
  return to;
}

std::map<std::string, std::string> contact_set(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const char* n : {"CONTACTS.DAT", "CONTACTS.MEM", "CONTACTS.K01"}) {
    std::ifstream in(dir + "/" + n, std::ios::binary);
    out[n] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

std::map<std::string, std::string> everything(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// Beside the running program, whose log holds nothing since its last checkpoint, the find
// leaves the log alone: the program's next change reaches it, and a crash then loses
// nothing.
TEST_F(FindCliTest, BesideTheRunningProgramTheLogStaysAndTheNextCrashRecovers) {
  auto running = open();
  running->CLEAR(FileId::Subject);
  running->set(storage::SUB.NAME, "ANOTHER");
  running->ADD(FileId::Subject);
  running->checkpoint();  // idle: the log is there, with nothing to replay
  ASSERT_TRUE(std::filesystem::exists(dir.file("CORVANE.LOG")));
  EXPECT_EQ(find({"honda"}), kFound);
  EXPECT_NE(err.str().find("in use by the running program"), std::string::npos) << err.str();
  EXPECT_TRUE(std::filesystem::exists(dir.file("CORVANE.LOG")));
  const auto before = contact_set(dir.path());
  running->CLEAR(FileId::Contacts);
  running->set(storage::CON.NAME, "LATE ARRIVAL");
  running->ADD(FileId::Contacts);
  testing::TempDir elsewhere;
  storage::Engine next(fs, crashed_copy(dir.path(), elsewhere, before), nullptr);
  next.OPEN(FileId::Contacts);
  ASSERT_EQ(next.ERRORCODE(), 0);
  EXPECT_EQ(next.slot_count(FileId::Contacts), 2u) << "the contact added after the find";
}

// Beside the log of a crashed run (a recovery pending, no program running) the find reads
// the files as they are, says so, and changes nothing: the program's next start recovers.
TEST_F(FindCliTest, BesideAPendingLogItChangesNothingAndSaysSo) {
  std::string folder;
  testing::TempDir elsewhere;
  {
    auto running = open();
    running->checkpoint();
    const auto before = contact_set(dir.path());
    running->CLEAR(FileId::Contacts);
    running->set(storage::CON.NAME, "LATE ARRIVAL");
    running->ADD(FileId::Contacts);
    folder = crashed_copy(dir.path(), elsewhere, before);
  }
  const auto files = everything(folder);
  ASSERT_TRUE(files.count("CORVANE.LOG"));
  out.str({});
  err.str({});
  EXPECT_EQ(run({folder, "honda"}, out, err), kFound);
  EXPECT_NE(err.str().find("CORVANE.LOG: a run did not end"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("nothing was replayed or changed"), std::string::npos) << err.str();
  EXPECT_EQ(everything(folder), files);
  storage::Engine next(fs, folder, nullptr);
  next.OPEN(FileId::Contacts);
  ASSERT_EQ(next.ERRORCODE(), 0);
  EXPECT_EQ(next.slot_count(FileId::Contacts), 2u);
}

// Each word costs the search a little memory and time: a number past all sense is refused
// with the count, and a long query within it is answered.
TEST_F(FindCliTest, AbsurdlyManyWordsAreRefusedWithTheirCount) {
  std::vector<std::string> words(kMostTerms, "jose");
  EXPECT_EQ(find(words), kFound);
  words.assign(4000, "honda");
  EXPECT_EQ(find(words), kFailed);
  EXPECT_EQ(err.str(), "corvane-find: 4000 words and numbers to look for: at most 256 at once\n");
  EXPECT_EQ(out.str(), "");
}

// The files of an import cut off while moving them in are a part of a set: Find does not
// answer from them (nor build an index of them).
TEST_F(FindCliTest, AFolderWithAnImportsMoveLeftOffIsRefused) {
  std::ofstream(dir.file("CORVANE.MOV")) << "CORVANE SET MOVE 1\n";
  EXPECT_EQ(find({"jose"}), kFailed);
  EXPECT_NE(err.str().find("CORVANE.MOV: an import was cut off"), std::string::npos) << err.str();
  EXPECT_FALSE(index_exists());
}

TEST_F(FindCliTest, WrongUsage) {
  std::vector<std::string> none;
  EXPECT_EQ(run(none, out, err), kFailed);
  EXPECT_EQ(run({dir.path()}, out, err), kFailed);
  EXPECT_NE(err.str().find("usage"), std::string::npos);
}

// A folder that is not one of the program's is an error, not "nothing found", and gets no
// index file.
TEST_F(FindCliTest, AFolderWithoutTheFilesIsAnError) {
  testing::TempDir empty;
  for (const std::string& folder : {empty.path(), empty.file("missing")}) {
    SCOPED_TRACE(folder);
    err.str({});
    EXPECT_EQ(run({folder, "jose"}, out, err), kFailed);
    EXPECT_NE(err.str().find("no SUBJECT.DAT"), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(empty.file("CORVANE.FND")));
  }
}

}  // namespace
}  // namespace corvane::find_cli

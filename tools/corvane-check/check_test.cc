/*
 * Tests the folder checker against file sets that the engine writes in memory. SetUp makes a sound
 * folder, and each test then removes files or overwrites a byte and compares what the checker
 * reports. The offsets and slot numbers in DamageIsFound depend on the records SetUp adds and
 * deletes, so the two must change together.
 */
#include "tools/corvane-check/check.h"

#include <gtest/gtest.h>

#include "platform/memory_files.h"
#include "storage/engine.h"

namespace corvane::check {
namespace {

using namespace storage;

// Six file sets made by the engine: subjects (some with blank names), contacts with memos,
// some deleted, so that free chains and memo free chains are not empty.
struct CheckTest : ::testing::Test {
  platform::MemoryFileSystem fs;
  void SetUp() override {
    Engine e(fs, "d", nullptr);
    for (int i = 0; i < kFileCount; ++i) e.CREATE(FileId(i));
    for (int i = 1; i <= 40; ++i) {
      e.CLEAR(FileId::Subject);
      // Records 9, 18, 27 and 36 get a blank name and so no key entry. The remainder makes names
      // repeat: records 1 and 35 are both Name1.
      e.set(SUB.NAME, i % 9 == 0 ? "" : "Name" + std::to_string(i % 17));
      e.ADD(FileId::Subject);
      e.CLEAR(FileId::Contacts);
      e.set(CON.NAME, "Name" + std::to_string(i % 5));
      e.set(CON.DATE, 69035 + i);
      e.memo(CON.TEXT).set_text(std::string(size_t(i * 7 % 300), 'x'));
      e.ADD(FileId::Contacts);
    }
    for (int r : {3, 8, 20}) {
      e.GET(FileId::Subject, r);
      e.DELETE(FileId::Subject);
      e.GET(FileId::Contacts, r);
      e.DELETE(FileId::Contacts);
    }
    ASSERT_EQ(e.ERRORCODE(), 0);
    e.close_all();
  }
  // The damage stays in the folder after the check, which the rebuild test uses while it ignores
  // the result.
  std::vector<std::string> damaged(const std::string& name, size_t at, uint8_t value) {
    auto b = fs.contents("d/" + name);
    EXPECT_LT(at, b.size());
    b[at] = value;
    fs.set_contents("d/" + name, b);
    return check_folder(fs, "d");
  }
};

TEST_F(CheckTest, SoundFilesHaveNoProblems) {
  auto rep = check_folder_report(fs, "d");
  for (auto& p : rep.problems) ADD_FAILURE() << p;
  EXPECT_EQ(rep.sets_checked, 6);
  EXPECT_TRUE(rep.missing.empty());
}

TEST_F(CheckTest, MissingSetIsNotAProblem) {
  // The key file goes too, so that the whole set is absent; a key file missing alone is a problem,
  // as a later test shows.
  fs.remove("d/ADDRESS.DAT");
  fs.remove("d/ADDRESS.K01");
  auto rep = check_folder_report(fs, "d");
  EXPECT_TRUE(rep.problems.empty());
  EXPECT_EQ(rep.missing, std::vector<std::string>{"ADDRESS.DAT"});
}

// Each damage is found and named in a line of its own.
TEST_F(CheckTest, DamageIsFound) {
  // Slot n starts at the first slot plus n - 1 lengths: slot 3 of SUBJECT.DAT is at 1244 + 2 * 552
  // = 2348.
  const size_t sub_slot = 1244, sub_len = 552, con_slot = 251, con_len = 85;
  struct Case { const char* file; size_t at; uint8_t value; const char* expect; } cases[] = {
      {"SUBJECT.DAT", 0, 0x44, "SUBJECT.DAT: wrong signature"},
      {"SUBJECT.DAT", 9, 7, "SUBJECT.DAT: deleted count"},
      {"SUBJECT.DAT", 25, 5, "SUBJECT.DAT: highest live record"},
      {"SUBJECT.DAT", 86, 'X', "SUBJECT.DAT: field descriptor 1"},
      {"SUBJECT.DAT", sub_slot + 2 * sub_len, 0x01, "free chain reaches live slot 3"},
      {"SUBJECT.DAT", sub_slot + 4 * sub_len + 5, 'Q', "key value differs"},         // slot 5's name
      {"SUBJECT.DAT", sub_slot + 8 * sub_len + 5, 'Q', "has no entry"},              // slot 9 was blank
      {"CONTACTS.DAT", con_slot + 19 * con_len + 1, 2, "free chain"},
      {"CONTACTS.DAT", con_slot + 9 * con_len + 1, 1, "used twice"},                 // memo of 10 = 1's
      {"CONTACTS.MEM", 2, 0, "neither in a memo nor free"},                          // free chain cut
      {"SUBJECT.K01", 4, 99, "SUBJECT.K01: header entries"},
      {"SUBJECT.K01", 512 + 13, 0xEE, "SUBJECT.K01: entry for record"},
      {"CONTACTS.K01", 512 + 9, 9, "parent link"},
  };
  for (const auto& c : cases) {
    // Makes the files anew for each case, so that damage does not pile up.
    SetUp();
    auto problems = damaged(c.file, c.at, c.value);
    bool found = false;
    // One damaged byte may break several rules, so the expected text may be in any of the lines.
    for (auto& p : problems) found |= p.find(c.expect) != std::string::npos;
    EXPECT_TRUE(found) << c.file << " @" << c.at << " expected '" << c.expect << "', got "
                       << (problems.empty() ? "nothing" : problems.front());
  }
}

TEST_F(CheckTest, MissingKeyFileIsAProblem) {
  fs.remove("d/HISTORY.K01");
  auto problems = check_folder(fs, "d");
  // Stops the test here on another count, since the next line reads the first element.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind("HISTORY.K01: missing", 0), 0u);
}

TEST_F(CheckTest, RebuildMakesMissingAndDamagedKeyFilesSound) {
  fs.remove("d/HISTORY.K01");
  damaged("SUBJECT.K01", 4, 99);
  std::vector<std::string> lines;
  EXPECT_TRUE(rebuild_folder(fs, "d", &lines));
  // The four sets whose key files were sound are rebuilt and reported as well.
  EXPECT_EQ(lines.size(), 6u);
  for (auto& p : check_folder(fs, "d")) ADD_FAILURE() << p;
}

}  // namespace
}  // namespace corvane::check

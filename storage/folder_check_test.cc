#include "storage/folder_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>

#include "platform/memory_files.h"
#include "storage/engine.h"
#include "storage/write_log.h"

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
  std::vector<std::string> damaged(const std::string& name, size_t at, uint8_t value) {
    auto b = fs.contents("d/" + name);
    EXPECT_LT(at, b.size());
    b[at] = value;
    fs.set_contents("d/" + name, b);
    return check_folder(fs, "d");
  }
};

// A log the program cannot use as it is: the check names it, and --rebuild names it once
// (not once per file) with what to do, keeping aside a log written for other files.
TEST_F(CheckTest, ALogThatCannotBeUsedIsNamedOnceWithWhatToDo) {
  // Every open of the log fails as a folder in its place makes it fail.
  struct FolderForLog : platform::MemoryFileSystem {
    bool folder = false;
    int open(const std::string& p, platform::Access a, bool d,
             std::unique_ptr<platform::File>* out) override {
      return folder && p == "d/CORVANE.LOG" ? EISDIR : MemoryFileSystem::open(p, a, d, out);
    }
  };
  struct Case {
    bool folder;
    const char* check;
    const char* rebuild;
    bool repaired;
  } cases[] = {
      {true, "CORVANE.LOG: cannot be opened: a folder, not a file",
       "CORVANE.LOG: cannot be opened: a folder, not a file: nothing repaired; move that folder "
       "away, then run --rebuild again",
       false},
      // Which file of the set is named first follows the order of the log's writes.
      {false, "CORVANE.LOG: written for other files (CONTACTS.",
       "CORVANE.LOG: written for other files (CONTACTS.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check);
    FolderForLog folder;
    folder.folder = c.folder;
    for (const std::string& p : fs.paths()) folder.set_contents(p, fs.contents(p));
    if (c.folder) {
      folder.set_contents("d/CORVANE.LOG", {});
    } else {
      platform::MemoryFileSystem other;
      {
        Engine e(other, "d", nullptr);
        e.CREATE(FileId::Contacts);
        e.CLEAR(FileId::Contacts);
        e.set(CON.NAME, "ELSEWHERE");
        e.ADD(FileId::Contacts);
        other.crash(platform::MemoryFileSystem::Crash::Drop);
      }
      folder.set_contents("d/CORVANE.LOG", other.contents("d/CORVANE.LOG"));
    }
    const std::vector<std::string> problems = check_folder(folder, "d");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind(c.check, 0), 0u) << problems[0];
    std::vector<std::string> lines;
    EXPECT_EQ(rebuild_folder(folder, "d", &lines), c.repaired);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind(c.rebuild, 0), 0u) << lines[0];
    EXPECT_EQ(c.folder ? 1u : 7u, lines.size());  // else the six sets, repaired
    if (!c.folder) {
      EXPECT_NE(lines[0].find("kept aside as CORVANE.L00"), std::string::npos) << lines[0];
      EXPECT_TRUE(check_folder(folder, "d").empty());
    }
  }
}

TEST_F(CheckTest, SoundFilesHaveNoProblems) {
  auto rep = check_folder_report(fs, "d");
  for (auto& p : rep.problems) ADD_FAILURE() << p;
  EXPECT_EQ(rep.sets_checked, 6);
  EXPECT_TRUE(rep.missing.empty());
}

TEST_F(CheckTest, MissingSetIsNotAProblem) {
  fs.remove("d/ADDRESS.DAT");
  fs.remove("d/ADDRESS.K01");
  auto rep = check_folder_report(fs, "d");
  EXPECT_TRUE(rep.problems.empty());
  EXPECT_EQ(rep.missing, std::vector<std::string>{"ADDRESS.DAT"});
}

// What a move cut off leaves: a key or note file whose data file is not there, and the move's
// marker. The program would make such a set anew, empty, so each is a problem.
TEST_F(CheckTest, KeyOrNoteFileWithoutItsDataFileIsAProblem) {
  fs.remove("d/CONTACTS.DAT");
  fs.remove("d/ADDRESS.DAT");
  fs.set_contents("d/CORVANE.MOV", {'x'});
  auto rep = check_folder_report(fs, "d");
  EXPECT_EQ(rep.missing, (std::vector<std::string>{"CONTACTS.DAT", "ADDRESS.DAT"}));
  ASSERT_EQ(rep.problems.size(), 4u);
  EXPECT_EQ(rep.problems[0].rfind("CORVANE.MOV: an import was cut off", 0), 0u) << rep.problems[0];
  EXPECT_EQ(rep.problems[1], "CONTACTS.K01: present without its data file CONTACTS.DAT");
  EXPECT_EQ(rep.problems[2], "CONTACTS.MEM: present without its data file CONTACTS.DAT");
  EXPECT_EQ(rep.problems[3], "ADDRESS.K01: present without its data file ADDRESS.DAT");
}

// Each damage is found and named in a line of its own.
TEST_F(CheckTest, DamageIsFound) {
  const size_t sub_slot = 1244, sub_len = 552, con_slot = 251, con_len = 85;
  struct Case {
    const char* file;
    size_t at;
    uint8_t value;
    const char* expect;
  } cases[] = {
      {"SUBJECT.DAT", 0, 0x44, "SUBJECT.DAT: wrong signature"},
      {"SUBJECT.DAT", 9, 7, "SUBJECT.DAT: deleted count"},
      {"SUBJECT.DAT", 25, 5, "SUBJECT.DAT: highest live record"},
      {"SUBJECT.DAT", 86, 'X', "SUBJECT.DAT: field descriptor 1"},
      {"SUBJECT.DAT", sub_slot + 2 * sub_len, 0x01, "free chain reaches live slot 3"},
      {"SUBJECT.DAT", sub_slot + 4 * sub_len + 5, 'Q', "key value differs"},  // slot 5's name
      {"SUBJECT.DAT", sub_slot + 8 * sub_len + 5, 'Q', "has no entry"},       // slot 9 was blank
      {"CONTACTS.DAT", con_slot + 19 * con_len + 1, 2, "free chain"},
      {"CONTACTS.DAT", con_slot + 9 * con_len + 1, 1, "used twice"},  // memo of 10 = 1's
      {"CONTACTS.MEM", 2, 0, "neither in a memo nor free"},           // free chain cut
      {"SUBJECT.K01", 4, 99, "SUBJECT.K01: header entries"},
      {"SUBJECT.K01", 512 + 13, 0xEE, "SUBJECT.K01: entry for record"},
      {"CONTACTS.K01", 512 + 9, 9, "parent link"},
      {"CONTACTS.MEM", 6 + 4 + 6, ' ', "trailing spaces stored"},  // note of 1
      {"CONTACTS.DAT", con_slot + 5 + 34, 0x01, "slot 1: CON:CONTACT is not zero"},
  };
  for (const auto& c : cases) {
    SetUp();
    auto problems = damaged(c.file, c.at, c.value);
    bool found = false;
    for (auto& p : problems) found |= p.find(c.expect) != std::string::npos;
    EXPECT_TRUE(found) << c.file << " @" << c.at << " expected '" << c.expect << "', got "
                       << (problems.empty() ? "nothing" : problems.front());
  }
}

// A note whose last block holds more than its memo length allows.
TEST_F(CheckTest, OverlongNoteIsFound) {
  // Record 37's note of 259 characters takes two blocks; its second block filled to the end.
  auto get32 = [](const std::vector<uint8_t>& v, size_t o) {
    return uint32_t(v[o] | v[o + 1] << 8 | v[o + 2] << 16 | uint32_t(v[o + 3]) << 24);
  };
  const auto dat = fs.contents("d/CONTACTS.DAT");
  auto b = fs.contents("d/CONTACTS.MEM");
  const uint32_t first = get32(dat, 251 + 36 * 85 + 1);
  const uint32_t second = get32(b, 6 + (first - 1) * 256);
  ASSERT_NE(second, 0u);
  std::fill(b.begin() + long(6 + (second - 1) * 256 + 4), b.begin() + long(6 + second * 256), 'z');
  fs.set_contents("d/CONTACTS.MEM", b);
  auto problems = check_folder(fs, "d");
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems[0].find("longer than its memo length (504 > 300)"), std::string::npos)
      << problems[0];
}

// While the program has the files open, the check is refused rather than misled.
TEST_F(CheckTest, FilesInUseAreNotChecked) {
  Engine e(fs, "d", nullptr);
  e.OPEN(FileId::Subject);
  ASSERT_EQ(e.ERRORCODE(), 0);
  auto rep = check_folder_report(fs, "d");
  EXPECT_TRUE(rep.in_use);
  EXPECT_TRUE(rep.problems.empty());
  std::vector<std::string> lines;
  EXPECT_FALSE(rebuild_folder(fs, "d", &lines));
  EXPECT_EQ(lines.front(), "SUBJECT.DAT: in use by a running program, not repaired");
}

// --rebuild repairs whatever the check reports, keeping every record.
TEST_F(CheckTest, RebuildRepairsEveryDamageTheCheckFinds) {
  // Live subjects afterwards: 40 added, 3 deleted, 4 with blank names (no key entry).
  constexpr int kSubjects = 40 - 3 - 4;
  struct Case {
    const char* file;
    size_t at;
    uint8_t value;
    int subjects;
  } cases[] = {
      {"SUBJECT.DAT", 9, 7, kSubjects},                      // deleted count
      {"SUBJECT.DAT", 5, 0, kSubjects},                      // slot count zeroed
      {"SUBJECT.DAT", 1244 + 2 * 552, 0x01, kSubjects + 1},  // deleted slot 3 made live
      {"CONTACTS.DAT", 251 + 9 * 85 + 1, 1, kSubjects},      // a note shared by two records
      {"CONTACTS.DAT", 251 + 5 + 34, 0x01, kSubjects},       // CON:CONTACT
      {"CONTACTS.MEM", 2, 0, kSubjects},                     // memo free chain cut
      {"CONTACTS.MEM", 6 + 4 + 6, ' ', kSubjects},           // trailing space
      {"SUBJECT.K01", 4, 99, kSubjects},
      {"CONTACTS.K01", 512 + 9, 9, kSubjects},
  };
  for (const auto& c : cases) {
    SetUp();
    ASSERT_FALSE(damaged(c.file, c.at, c.value).empty()) << c.file << " @" << c.at;
    std::vector<std::string> lines;
    EXPECT_TRUE(rebuild_folder(fs, "d", &lines)) << c.file << " @" << c.at << ": " << lines.front();
    for (auto& p : check_folder(fs, "d")) ADD_FAILURE() << c.file << " @" << c.at << ": " << p;
    Engine e(fs, "d", nullptr);
    int subjects = 0;
    e.SET(SUB.SUB_KEY);
    while (!e.EOF_(FileId::Subject)) {
      e.NEXT(FileId::Subject);
      subjects += e.ERRORCODE() == 0;
    }
    EXPECT_EQ(subjects, c.subjects) << c.file << " @" << c.at;
  }
}

// Whole files that start-up refuses (a key file of another data file, a memo file cut to
// nothing) or rebuilds (a key file cut short of its header): the check reports each, and
// --rebuild repairs it keeping every record.
TEST_F(CheckTest, RebuildRepairsWholeFilesStartUpRefuses) {
  struct Case {
    const char* file;
    std::function<std::vector<uint8_t>(platform::MemoryFileSystem&)> bytes;
  } cases[] = {
      {"CONTACTS.K01", [](platform::MemoryFileSystem& f) { return f.contents("d/SUBJECT.K01"); }},
      {"CONTACTS.MEM", [](platform::MemoryFileSystem&) { return std::vector<uint8_t>{}; }},
      {"SUBJECT.K01",
       [](platform::MemoryFileSystem& f) {
         auto b = f.contents("d/SUBJECT.K01");
         b.resize(20);
         return b;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    SetUp();
    fs.set_contents(std::string("d/") + c.file, c.bytes(fs));
    EXPECT_FALSE(check_folder(fs, "d").empty());
    std::vector<std::string> lines;
    EXPECT_TRUE(rebuild_folder(fs, "d", &lines)) << lines.front();
    for (auto& p : check_folder(fs, "d")) ADD_FAILURE() << p;
    Engine e(fs, "d", nullptr);
    std::map<FileId, int> reached;
    for (auto [f, k] :
         {std::pair{FileId::Subject, SUB.SUB_KEY}, {FileId::Contacts, CON.CONTACT_KEY}}) {
      e.SET(k);
      while (!e.EOF_(f)) {
        e.NEXT(f);
        reached[f] += e.ERRORCODE() == 0;
      }
    }
    EXPECT_EQ(reached[FileId::Subject], 40 - 3 - 4);
    EXPECT_EQ(reached[FileId::Contacts], 40 - 3);
  }
}

// A missing memo file: the check names it, --rebuild makes an empty one and keeps the
// records with their notes cleared.
TEST_F(CheckTest, RebuildReplacesAMissingMemoFileKeepingTheRecords) {
  fs.remove("d/CONTACTS.MEM");
  auto problems = check_folder(fs, "d");
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(problems[0], "CONTACTS.MEM: missing");
  std::vector<std::string> lines;
  EXPECT_TRUE(rebuild_folder(fs, "d", &lines));
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "CONTACTS.MEM: missing; made anew, empty: the notes of 37 records are cleared, "
                "the records kept"),
      lines.end());
  for (auto& p : check_folder(fs, "d")) ADD_FAILURE() << p;
  Engine e(fs, "d", nullptr);
  e.GET(FileId::Contacts, 40);
  ASSERT_EQ(e.ERRORCODE(), 0);
  EXPECT_EQ(e.memo(CON.TEXT).text(), std::string(300, ' '));
  EXPECT_EQ(fs.contents("d/CONTACTS.DAT").size(), 251u + 40 * 85);
}

TEST_F(CheckTest, MissingKeyFileIsAProblem) {
  fs.remove("d/HISTORY.K01");
  auto problems = check_folder(fs, "d");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind("HISTORY.K01: missing", 0), 0u);
}

TEST_F(CheckTest, RebuildMakesMissingAndDamagedKeyFilesSound) {
  fs.remove("d/HISTORY.K01");
  damaged("SUBJECT.K01", 4, 99);
  std::vector<std::string> lines;
  EXPECT_TRUE(rebuild_folder(fs, "d", &lines));
  EXPECT_EQ(lines.size(), 6u);
  for (auto& p : check_folder(fs, "d")) ADD_FAILURE() << p;
}

// --rebuild says what it did for each set: nothing for a sound one, what it rebuilt for a
// damaged one, and for a set it cannot make sound that it cannot (never "repaired").
TEST_F(CheckTest, RebuildSaysWhatItDidAndWhatItCannotRepair) {
  std::vector<std::string> lines;
  EXPECT_TRUE(rebuild_folder(fs, "d", &lines));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "SUBJECT.DAT: sound, nothing to rebuild",
                       "CONTACTS.DAT: sound, nothing to rebuild",
                       "ASSOCIAT.DAT: sound, nothing to rebuild",
                       "RELCASE.DAT: sound, nothing to rebuild",
                       "HISTORY.DAT: sound, nothing to rebuild",
                       "ADDRESS.DAT: sound, nothing to rebuild",
                   }));
  damaged("CONTACTS.K01", 512 + 9, 9);
  damaged("SUBJECT.DAT", 37, 'X');  // the header's record name, which no repair writes
  lines.clear();
  EXPECT_FALSE(rebuild_folder(fs, "d", &lines));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "SUBJECT.DAT: cannot be repaired: 1 problem remains (listed below)");
  EXPECT_EQ(lines[1].rfind("CONTACTS.DAT: repaired: ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("CONTACTS.K01 rebuilt"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "ASSOCIAT.DAT: sound, nothing to rebuild");
  const auto left = check_folder(fs, "d");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("SUBJECT.DAT: record name", 0), 0u) << left[0];
}

// A log left by a crash: the check says the files lack its changes and that the next start
// or --rebuild finishes them, and that this comes before a copy of the folder.
TEST_F(CheckTest, ALogLeftByACrashIsNamedWithWhatToDoBeforeACopy) {
  fs.set_contents(std::string("d/") + std::string(storage::kLogName), std::vector<uint8_t>(16));
  const auto problems = check_folder(fs, "d");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("next start or corvane-check --rebuild finishes them; do that "
                             "before copying the folder"),
            std::string::npos)
      << problems[0];
}

}  // namespace
}  // namespace corvane::check

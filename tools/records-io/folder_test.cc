// The tools' reader of a folder beside a log it must leave alone: a pending log is named
// with what to do, and nothing in the folder changes, so that the program's next start
// still recovers every change.
#include "tools/records-io/folder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/memory_files.h"
#include "storage/engine.h"

namespace corvane::records_io {
namespace {

using storage::FileId;

constexpr const char* kDir = "d";

std::map<std::string, std::vector<uint8_t>> everything(const platform::MemoryFileSystem& fs) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const std::string& p : fs.paths()) out[p] = fs.contents(p);
  return out;
}

void add_subjects(storage::Engine& e, int n) {
  for (int i = 0; i < n; ++i) {
    e.CLEAR(FileId::Subject);
    e.set(storage::SUB.NAME, "SUBJECT " + std::to_string(i));
    e.ADD(FileId::Subject);
    ASSERT_EQ(e.ERRORCODE(), 0);
  }
}

TEST(FolderReaderTest, APendingLogOrARunningProgramIsNamedAndNothingIsTouched) {
  platform::MemoryFileSystem fs;
  {
    storage::Engine e(fs, kDir, nullptr);
    for (int i = 0; i < storage::kFileCount; ++i) e.CREATE(FileId(i));
    e.checkpoint();
    add_subjects(e, 3);
    fs.crash(platform::MemoryFileSystem::Crash::Drop);  // the three are in the log only
  }
  const auto before = everything(fs);
  try {
    FolderReader reader(fs, kDir);
    ADD_FAILURE() << "read a folder whose recovery is pending";
  } catch (const ToolError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("d/CORVANE.LOG: a run of the program did not end"), std::string::npos)
        << what;
    EXPECT_NE(what.find("start the program once"), std::string::npos) << what;
    EXPECT_EQ(what.find("in use"), std::string::npos) << what;
  }
  EXPECT_EQ(everything(fs), before);

  storage::Engine program(fs, kDir, nullptr);  // the next start recovers all three
  program.OPEN(FileId::Subject);
  EXPECT_EQ(program.log_notice().kind, storage::LogNotice::Kind::Replayed);
  EXPECT_EQ(program.slot_count(FileId::Subject), 3u);
  for (int i = 1; i < storage::kFileCount; ++i) program.OPEN(FileId(i));
  add_subjects(program, 1);  // the running program's own log
  const auto running = everything(fs);
  EXPECT_THROW(FolderReader(fs, kDir), ToolError);
  EXPECT_EQ(everything(fs), running);
}

}  // namespace
}  // namespace corvane::records_io

// The set builder on the in-memory double: what it builds is a sound set that the engine
// reads back and the folder check passes, and a failed write is its fatal error.
#include "storage/set_builder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/memory_files.h"
#include "storage/engine.h"
#include "storage/folder_check.h"

namespace corvane::storage {
namespace {

// Subjects at 1, 2 and 4 (3 unused) and contacts at 2 and 1 (given out of order), one with
// a note of two blocks and one with a blank note.
void build(platform::MemoryFileSystem& fs, const std::string& dir) {
  SetBuilder b(fs, dir);
  RecordBuffer sub(decl_of(FileId::Subject)), con(decl_of(FileId::Contacts));
  MemoBuffer note(decl_of(FileId::Contacts).memo_length);
  for (uint32_t n : {1u, 4u, 2u}) {
    sub.clear();
    sub.set_string(SUB.NAME.index, "SUBJECT " + std::to_string(n));
    ASSERT_TRUE(b.take(FileId::Subject, n));
    b.write(FileId::Subject, n, sub, nullptr);
  }
  EXPECT_FALSE(b.take(FileId::Subject, 4));
  for (uint32_t n : {2u, 1u}) {
    con.clear();
    con.set_string(CON.NAME.index, "SUBJECT 1");
    con.set_number(CON.DATE.index, 69000.0 + n);
    note.set_text(n == 2 ? std::string(260, 'N') + "END" : "");
    ASSERT_TRUE(b.take(FileId::Contacts, n));
    b.write(FileId::Contacts, n, con, &note);
  }
  b.finish();
  EXPECT_EQ(b.live(FileId::Subject), 3u);
  EXPECT_EQ(b.live(FileId::Contacts), 2u);
}

TEST(SetBuilder, BuildsASoundSetTheEngineReads) {
  platform::MemoryFileSystem fs;
  build(fs, "d");
  EXPECT_EQ(check::check_folder(fs, "d"), std::vector<std::string>{});
  Engine e(fs, "d", nullptr);
  for (int i = 0; i < kFileCount; ++i) e.OPEN(FileId(i));
  ASSERT_EQ(e.ERRORCODE(), 0);
  e.GET(FileId::Subject, 3);
  EXPECT_NE(e.ERRORCODE(), 0);  // the unused number is a deleted slot
  std::vector<std::string> names;
  e.SET(SUB.SUB_KEY);
  for (e.NEXT(FileId::Subject); e.ERRORCODE() == 0; e.NEXT(FileId::Subject))
    names.push_back(e.str(SUB.NAME).substr(0, 9));
  EXPECT_EQ(names, (std::vector<std::string>{"SUBJECT 1", "SUBJECT 2", "SUBJECT 4"}));
  e.GET(FileId::Contacts, 2);
  ASSERT_EQ(e.ERRORCODE(), 0);
  EXPECT_EQ(e.memo(CON.TEXT).text().substr(0, 263), std::string(260, 'N') + "END");
}

TEST(SetBuilder, AFailedWriteIsFatalAndNamesTheFile) {
  platform::MemoryFileSystem fs;
  {
    SetBuilder b(fs, "d");
    RecordBuffer sub(decl_of(FileId::Subject));
    ASSERT_TRUE(b.take(FileId::Subject, 1));
    b.write(FileId::Subject, 1, sub, nullptr);
    fs.fail_write(1, ENOSPC);
    try {
      b.finish();
      FAIL() << "finished";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.code, err::kOwnText);
      EXPECT_EQ(e.file, "d/SUBJECT.DAT");
      EXPECT_EQ(e.detail, std::string("cannot be written: ") + std::strerror(ENOSPC));
    }
  }
}

}  // namespace
}  // namespace corvane::storage

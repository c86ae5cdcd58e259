// The move of a set into a folder beside a run still making it, and a marker that is not
// whole: neither may be settled by guessing.
#include "storage/set_move.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/harness.h"

namespace corvane::storage {
namespace {

namespace fsys = std::filesystem;

TEST(SetMove, AMoveARunStillHoldsIsLeftToItAndFinishedOnceItIsGone) {
  testing::TempDir dir;
  auto live = std::make_unique<HeldFolder>();
  ASSERT_EQ(live->make(dir.file(".corvane-import-7")), "");
  std::ofstream(dir.file(".corvane-import-7/A.DAT")) << "a";
  std::ofstream(dir.file(".corvane-import-7/A.K01")) << "k";
  ASSERT_EQ(move_set_into(dir.path(), ".corvane-import-7", {"A.K01", "A.DAT"}, 1), "");

  Settled s = settle_set_move(dir.path());
  EXPECT_EQ(s.what, Settled::Busy) << s.message;
  EXPECT_FALSE(s.usable());
  EXPECT_FALSE(fsys::exists(dir.file("A.DAT")));
  EXPECT_TRUE(fsys::exists(dir.file(".corvane-import-7/A.DAT")));

  live->keep();
  live.reset();  // the run ends (is killed) without finishing
  s = settle_set_move(dir.path());
  EXPECT_EQ(s.what, Settled::Finished) << s.message;
  EXPECT_TRUE(fsys::exists(dir.file("A.DAT")));
  EXPECT_TRUE(fsys::exists(dir.file("A.K01")));
  EXPECT_FALSE(fsys::exists(dir.file("CORVANE.MOV")));
  EXPECT_FALSE(fsys::exists(dir.file(".corvane-import-7")));
}

TEST(SetMove, AMarkerThatIsNotWholeStopsTheFolderAndTouchesNothing) {
  for (const char* text : {"CORVANE SET MOVE 1\n.corvane-import-7\nA.DAT\n",  // no END
                           "CORVANE SET MOVE 1\n../elsewhere\nA.DAT\nEND\n", "\n"}) {
    testing::TempDir dir;
    SCOPED_TRACE(text);
    fsys::create_directory(dir.file(".corvane-import-7"));
    std::ofstream(dir.file(".corvane-import-7/A.DAT")) << "a";
    std::ofstream(dir.file("CORVANE.MOV")) << text;
    const Settled s = settle_set_move(dir.path());
    EXPECT_EQ(s.what, Settled::Failed);
    EXPECT_NE(s.message.find("CORVANE.MOV: not a whole record"), std::string::npos) << s.message;
    EXPECT_TRUE(fsys::exists(dir.file(".corvane-import-7/A.DAT")));
    EXPECT_TRUE(fsys::exists(dir.file("CORVANE.MOV")));
  }
}

}  // namespace
}  // namespace corvane::storage

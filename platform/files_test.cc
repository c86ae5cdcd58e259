/*
 * Runs PosixFileSystem against real files, because locks, permission bits and short reads come
 * from the kernel. Each test gets its own temporary folder, and path_ names a file in it that does
 * not exist until the test creates it. Resetting a File pointer closes its descriptor, which is
 * how the tests release a lock.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X's in place with the name it made.
    char tmpl[] = "/tmp/corvane-files-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/A.DAT";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, path_;
  PosixFileSystem fs_;
};

TEST_F(PosixFilesTest, WritesReadsAndReportsShortReads) {
  std::unique_ptr<File> f;
  ASSERT_EQ(fs_.create(path_, true, &f), 0);
  ASSERT_EQ(f->write_at(10, "abc", 3), 0);
  uint64_t size = 0;
  ASSERT_EQ(f->size(&size), 0);
  EXPECT_EQ(size, 13u);
  char buf[8] = {};
  size_t got = 99;
  // The write at 10 left a gap before it and a size of 13. Eight bytes asked for at 9 therefore
  // give 13 - 9 = 4: one zero byte from the gap, then abc.
  ASSERT_EQ(f->read_at(9, buf, 8, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buf, 4), std::string("\0abc", 4));
  EXPECT_EQ(f->sync(), 0);
  EXPECT_EQ(fs_.sync_dir(path_), 0);
  EXPECT_EQ(f->truncate(2), 0);
  ASSERT_EQ(f->size(&size), 0);
  EXPECT_EQ(size, 2u);
}

TEST_F(PosixFilesTest, SecondOpenerInSameProcessIsRefused) {
  std::unique_ptr<File> a, b;
  ASSERT_EQ(fs_.create(path_, true, &a), 0);
  ASSERT_EQ(a->write_at(0, "data", 4), 0);
  EXPECT_EQ(fs_.open(path_, Access::ReadWrite, true, &b), EACCES);
  // Even a reader is refused, as its read lock conflicts with the write lock held by a.
  EXPECT_EQ(fs_.open(path_, Access::ReadOnly, true, &b), EACCES);
  // A refused create does not truncate the holder's file.
  EXPECT_EQ(fs_.create(path_, true, &b), EACCES);
  uint64_t size = 0;
  ASSERT_EQ(a->size(&size), 0);
  EXPECT_EQ(size, 4u);
  a.reset();
  EXPECT_EQ(fs_.open(path_, Access::ReadWrite, true, &b), 0);
}

TEST_F(PosixFilesTest, ReadOnlyOpenersShareButWritersAreRefused) {
  std::unique_ptr<File> a, b, c;
  // Only makes the file exist; a is then reopened read-only to hold a read lock.
  ASSERT_EQ(fs_.create(path_, false, &a), 0);
  a.reset();
  ASSERT_EQ(fs_.open(path_, Access::ReadOnly, true, &a), 0);
  EXPECT_EQ(fs_.open(path_, Access::ReadOnly, true, &b), 0);
  EXPECT_EQ(fs_.open(path_, Access::ReadWrite, true, &c), EACCES);
}

TEST_F(PosixFilesTest, AnotherProcessIsRefused) {
  std::unique_ptr<File> a;
  ASSERT_EQ(fs_.create(path_, true, &a), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child inherits a's descriptor, but its own open makes a new open file description, so the
  // lock still conflicts. It leaves through _exit so that TearDown does not delete the folder
  // under the parent.
  if (pid == 0) {
    PosixFileSystem child;
    std::unique_ptr<File> b;
    ::_exit(child.open(path_, Access::ReadWrite, true, &b) == EACCES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PosixFilesTest, ReadOnlyMeansNoWriteBitAtAll) {
  std::unique_ptr<File> a;
  ASSERT_EQ(fs_.create(path_, false, &a), 0);
  a.reset();
  EXPECT_FALSE(fs_.read_only(path_));
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  EXPECT_TRUE(fs_.read_only(path_));
  // A failed stat also gives false, so false alone does not mean the file can be written.
  EXPECT_FALSE(fs_.read_only(dir_ + "/MISSING.DAT"));
}

TEST_F(PosixFilesTest, MissingFileAndRemoveRename) {
  std::unique_ptr<File> a;
  EXPECT_EQ(fs_.open(path_, Access::ReadWrite, true, &a), ENOENT);
  EXPECT_FALSE(fs_.exists(path_));
  ASSERT_EQ(fs_.create(path_, false, &a), 0);
  a.reset();
  EXPECT_EQ(fs_.rename(path_, dir_ + "/B.DAT"), 0);
  EXPECT_TRUE(fs_.exists(dir_ + "/B.DAT"));
  EXPECT_EQ(fs_.remove(dir_ + "/B.DAT"), 0);
  EXPECT_EQ(fs_.remove(dir_ + "/B.DAT"), ENOENT);
}

}  // namespace
}  // namespace corvane::platform

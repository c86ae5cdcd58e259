#include "platform/read_map.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace corvane::platform {
namespace {

class ReadMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvane-readmap-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/A.DAT";
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    ::close(fd_);
    std::filesystem::remove_all(dir_);
  }
  void write_at(uint64_t at, const std::string& s) {
    ASSERT_EQ(::pwrite(fd_, s.data(), s.size(), off_t(at)), ssize_t(s.size()));
  }
  std::string copy(ReadMap& m, uint64_t at, size_t n, bool* ok) {
    std::string s(n, '?');
    *ok = m.copy(at, s.data(), n);
    return s;
  }
  std::string dir_, path_;
  int fd_ = -1;
};

TEST_F(ReadMapTest, ShowsOwnWritesAtOnceAndFollowsGrowth) {
  ReadMap m(fd_);
  write_at(0, "header");
  bool ok = false;
  EXPECT_EQ(copy(m, 0, 6, &ok), "header");
  EXPECT_TRUE(ok);
  const size_t first_mapping = m.mapped_length();
  ASSERT_GT(first_mapping, 0u);

  write_at(2, "AD");  // a rewrite in place
  EXPECT_EQ(copy(m, 0, 6, &ok), "heADer");
  EXPECT_TRUE(ok);

  // Appended far past the mapping: a new, longer mapping takes over.
  const uint64_t far = first_mapping + 12345;
  write_at(far, "slot");
  EXPECT_EQ(copy(m, far, 4, &ok), "slot");
  EXPECT_TRUE(ok);
  EXPECT_GT(m.mapped_length(), far);
  EXPECT_EQ(copy(m, 0, 6, &ok), "heADer");
}

TEST_F(ReadMapTest, LeavesToThePlainReadWhatIsNotWhollyInTheFile) {
  ReadMap m(fd_);
  write_at(0, std::string(100, 'x'));
  bool ok = true;
  copy(m, 90, 20, &ok);  // reaches past the end
  EXPECT_FALSE(ok);
  copy(m, 100, 1, &ok);
  EXPECT_FALSE(ok);
  copy(m, UINT64_MAX - 2, 8, &ok);  // the end would wrap around
  EXPECT_FALSE(ok);
  write_at(0, std::string(ReadMap::kMaxCopy + 1, 'y'));
  copy(m, 0, ReadMap::kMaxCopy + 1, &ok);  // long reads are the plain read's
  EXPECT_FALSE(ok);
  EXPECT_EQ(copy(m, 0, ReadMap::kMaxCopy, &ok), std::string(ReadMap::kMaxCopy, 'y'));
  EXPECT_TRUE(ok);
}

TEST_F(ReadMapTest, FileShortenedFromOutsideIsNeverTouchedPastItsEnd) {
  ReadMap m(fd_);
  write_at(0, std::string(64 * 1024, 'z'));
  bool ok = false;
  EXPECT_EQ(copy(m, 60000, 4, &ok), "zzzz");
  ASSERT_TRUE(ok);
  // Another program cuts the file: the pages past the new end would raise SIGBUS.
  ASSERT_EQ(::truncate(path_.c_str(), 1000), 0);
  copy(m, 60000, 4, &ok);
  EXPECT_FALSE(ok);
  copy(m, 998, 4, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(copy(m, 996, 4, &ok), "zzzz");
  EXPECT_TRUE(ok);
  // Lengthened again from outside: the new part reads as the zeros it holds.
  ASSERT_EQ(::truncate(path_.c_str(), 70000), 0);
  EXPECT_EQ(copy(m, 60000, 4, &ok), std::string(4, '\0'));
  EXPECT_TRUE(ok);
}

TEST_F(ReadMapTest, WhatCannotBeMappedIsLeftToThePlainRead) {
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  ReadMap m(pipefd[0]);
  char c = 0;
  EXPECT_FALSE(m.copy(0, &c, 1));
  EXPECT_EQ(m.mapped_length(), 0u);
  ::close(pipefd[0]);
  ::close(pipefd[1]);
}

// Through the file seam: with and without the mapping, the same bytes and short reads,
// also for a file cut from outside while open.
TEST_F(ReadMapTest, PosixFilesReadTheSameWithAndWithoutTheMapping) {
  for (bool mapped : {true, false}) {
    SCOPED_TRACE(mapped);
    PosixFileSystem fs(mapped);
    std::unique_ptr<File> f;
    const std::string path = dir_ + (mapped ? "/M.DAT" : "/P.DAT");
    ASSERT_EQ(fs.create(path, true, &f), 0);
    ASSERT_EQ(f->write_at(0, std::string(5000, 'a').data(), 5000), 0);
    char buf[16] = {};
    size_t got = 0;
    ASSERT_EQ(f->read_at(4990, buf, 8, &got), 0);
    EXPECT_EQ(std::string(buf, got), "aaaaaaaa");
    ASSERT_EQ(f->write_at(4995, "bcdefgh", 7), 0);
    ASSERT_EQ(f->read_at(4996, buf, 16, &got), 0);
    EXPECT_EQ(std::string(buf, got), "cdefgh");
    ASSERT_EQ(::truncate(path.c_str(), 4998), 0);
    ASSERT_EQ(f->read_at(4990, buf, 16, &got), 0);
    EXPECT_EQ(std::string(buf, got), "aaaaabcd");
    ASSERT_EQ(f->read_at(6000, buf, 16, &got), 0);
    EXPECT_EQ(got, 0u);
  }
}

}  // namespace
}  // namespace corvane::platform

#include "platform/printer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::platform {
namespace {

class FilePrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-prn-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

TEST_F(FilePrinterTest, AppendsRawBytesAcrossOpens) {
  const std::string path = dir_ + "/PRN.TXT";
  FilePrinter p(path);
  ASSERT_EQ(p.open(), 0);
  ASSERT_EQ(p.write(std::string("A\r\n\0\xff", 5)), 0);
  ASSERT_EQ(p.close(), 0);
  ASSERT_EQ(p.open(), 0);
  ASSERT_EQ(p.write("B\f"), 0);
  ASSERT_EQ(p.close(), 0);
  EXPECT_EQ(contents(path), std::string("A\r\n\0\xff" "B\f", 7));
}

TEST_F(FilePrinterTest, FailuresGiveErrno) {
  FilePrinter missing_dir(dir_ + "/no/such/folder/PRN.TXT");
  EXPECT_EQ(missing_dir.open(), ENOENT);
  EXPECT_EQ(missing_dir.write("x"), EBADF) << "writing without an open printer";

  // A FIFO nobody reads is a printer switched off: the open fails instead of waiting.
  const std::string fifo = dir_ + "/lp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FilePrinter off(fifo);
  EXPECT_EQ(off.open(), ENXIO);

  FilePrinter full("/dev/full");
  ASSERT_EQ(full.open(), 0);
  EXPECT_EQ(full.write("x"), ENOSPC);
}

// A FIFO whose reader goes away while the printer is open is a printer switched off in the
// middle of a listing: the write fails with EPIPE and the program lives on to show the box.
TEST_F(FilePrinterTest, ReaderGoneFromFifoIsAnErrorNotTheEnd) {
  const std::string fifo = dir_ + "/lp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  FilePrinter p(fifo);
  ASSERT_EQ(p.open(), 0);
  ASSERT_EQ(p.write("first line\r\n"), 0);
  char got[32] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 12);
  ::close(reader);
  EXPECT_EQ(p.write("second line\r\n"), EPIPE);

  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "no SIGPIPE is left waiting";

  // A new reader is the printer switched on again: Retry goes on where it stopped.
  const int again = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(again, 0);
  EXPECT_EQ(p.write("third\r\n"), 0);
  EXPECT_EQ(::read(again, got, sizeof got), 7);
  ::close(again);
}

TEST(MemoryPrinter, KeepsBytesAndFailsOnRequest) {
  MemoryPrinter p;
  EXPECT_EQ(p.open(), 0);
  p.fail_writes(2, EIO);
  EXPECT_EQ(p.write("lost"), EIO);
  EXPECT_EQ(p.write("lost"), EIO);
  EXPECT_EQ(p.write("kept"), 0);
  EXPECT_EQ(p.bytes(), "kept");
  EXPECT_EQ(p.opens(), 1);
}

}  // namespace
}  // namespace corvane::platform

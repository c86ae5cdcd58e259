#include "platform/printer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pthread.h>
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
  EXPECT_EQ(contents(path), std::string("A\r\n\0\xff"
                                        "B\f",
                                        7));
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

  // A new reader is the printer switched on again: Retry goes on where it stopped.
  const int again = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(again, 0);
  EXPECT_EQ(p.write("third\r\n"), 0);
  EXPECT_EQ(::read(again, got, sizeof got), 7);
  ::close(again);
  EXPECT_EQ(p.close(), 0);

  sigset_t pending, mask;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "no SIGPIPE is left waiting";
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGPIPE)) << "the signal mask is put back at the close";
}

// A FIFO whose reader reads nothing keeps a write waiting, with the stop of while_waiting()
// asked meanwhile: once it says so and the FIFO still takes nothing for the grace, the write
// gives up with ECANCELED, saying how much of it the FIFO took.
TEST_F(FilePrinterTest, StuckFifoHearsTheStopAndSaysWhatItTook) {
  const std::string fifo = dir_ + "/lp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int capacity = fcntl(reader, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  FilePrinter p(fifo);
  ASSERT_EQ(p.open(), 0);
  int asked = 0;
  p.while_waiting([&] { return ++asked > 3; });  // the user's Ctrl-Esc after a few looks
  const std::string listing(static_cast<size_t>(capacity) + 5000, 'x');
  EXPECT_EQ(p.write(listing), ECANCELED);
  EXPECT_EQ(p.written(), static_cast<size_t>(capacity));
  EXPECT_GE(asked, 4);
  std::string got(listing.size(), '\0');
  EXPECT_EQ(::read(reader, got.data(), got.size()), capacity);
  ::close(reader);
  EXPECT_EQ(p.close(), 0);
}

// A script that keeps what each run got on its standard input in job1, job2, ... and the
// signals blocked in it in mask1, mask2, ...
constexpr const char* kRecorder =
    "#!/bin/sh\n"
    "d=\"$1\"; n=1\n"
    "while [ -e \"$d/job$n\" ]; do n=$((n + 1)); done\n"
    "grep SigBlk /proc/self/status > \"$d/mask$n\"\n"
    "cat > \"$d/job$n\"\n"
    "exit \"${2:-0}\"\n";

class CommandPrinterTest : public FilePrinterTest {
 protected:
  void SetUp() override {
    FilePrinterTest::SetUp();
    recorder_ = dir_ + "/record.sh";
    std::ofstream(recorder_) << kRecorder;
    ASSERT_EQ(chmod(recorder_.c_str(), 0755), 0);
  }
  // The command line a user would set: the recorder, then its arguments.
  std::string command(const std::string& exit_status = "0") {
    return recorder_ + " " + dir_ + " " + exit_status;
  }
  bool exists(const std::string& name) { return std::filesystem::exists(dir_ + "/" + name); }
  std::string recorder_;
};

// A print-out is one run of the command with the bytes unchanged on its standard input. The
// printer reset's lone CR starts no run of its own: it goes ahead of the listing.
TEST_F(CommandPrinterTest, EachPrintOutIsOneRunWithTheBytesOnItsInput) {
  const std::string listing(
      "HEAD\r\n\0\xff\xc9\xcd"
      "BODY\r\n\r\f\r",
      18);
  {
    CommandPrinter p(command());
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(p.open(), 0);
      ASSERT_EQ(p.write("\r"), 0);
      ASSERT_EQ(p.close(), 0);
      ASSERT_EQ(p.open(), 0);
      ASSERT_EQ(p.write(listing.substr(0, 6)), 0);
      ASSERT_EQ(p.write(listing.substr(6)), 0);
      ASSERT_EQ(p.close(), 0);
    }
    EXPECT_EQ(p.where(), command());
  }
  EXPECT_EQ(contents(dir_ + "/job1"), "\r" + listing);
  EXPECT_EQ(contents(dir_ + "/job2"), "\r" + listing);
  EXPECT_FALSE(exists("job3"));
  // The command gets no signal blocked, whatever the program holds back while it prints.
  EXPECT_EQ(contents(dir_ + "/mask1"), "SigBlk:\t0000000000000000\n");
}

TEST_F(CommandPrinterTest, FailuresGiveErrno) {
  {  // A command that ends with a failure: the close says so.
    CommandPrinter p(command("3"));
    ASSERT_EQ(p.open(), 0);
    ASSERT_EQ(p.write("LINE\r\n"), 0);
    EXPECT_EQ(p.close(), EIO);
    EXPECT_TRUE(WIFEXITED(p.last_status()) && WEXITSTATUS(p.last_status()) == 3);
  }
  {  // No command at all.
    CommandPrinter p("");
    EXPECT_EQ(p.open(), ENOENT);
  }
  {  // A command that reads nothing: the write waits write_timeout_ms, then the printer is not
     // ready.
    CommandPrinter p("sleep 1", 50, 50);
    ASSERT_EQ(p.open(), 0);
    EXPECT_EQ(p.write(std::string(1 << 20, 'x')), ETIMEDOUT);
    EXPECT_EQ(p.close(), 0) << "a command still running is left to finish";
  }
}

// A command that dies in the middle of a print-out is a printer switched off: the write
// fails with EPIPE, no SIGPIPE ends the program, and the next write (Retry) runs the command
// again.
TEST_F(CommandPrinterTest, CommandDyingIsAnErrorNotTheEnd) {
  CommandPrinter p("head -c 10 > /dev/null");
  ASSERT_EQ(p.open(), 0);
  EXPECT_EQ(p.write(std::string(1 << 20, 'x')), EPIPE);
  EXPECT_EQ(p.write(std::string(1 << 20, 'x')), EPIPE) << "run again, and dying again";
  EXPECT_EQ(p.close(), 0);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(PrinterFor, CommandOrFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"|lp -o raw", "lp -o raw"},
      {"|  lp -d office -o raw  ", "lp -d office -o raw"},
      {"PRN.TXT", "PRN.TXT"},
      {"/dev/usb/lp0", "/dev/usb/lp0"},
  };
  for (const auto& [setting, where] : cases) {
    const auto p = printer_for(setting);
    EXPECT_EQ(p->where(), where) << setting;
    EXPECT_EQ(dynamic_cast<CommandPrinter*>(p.get()) != nullptr, setting[0] == '|') << setting;
  }
  EXPECT_EQ(printer_for("|")->open(), ENOENT) << "a command line without a command";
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

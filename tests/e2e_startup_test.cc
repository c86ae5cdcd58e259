// The real program in a real terminal: start-up in an empty folder, the way out, and the
// terminal as it was before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "storage/declarations.h"
#include "tests/support/harness.h"
#include "tests/support/tmux.h"

namespace corvane::testing {
namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(EndToEnd, StartsInAnEmptyFolderAndGivesTheTerminalBack) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  const std::string binary = corvane_binary();
  if (!std::filesystem::exists(binary)) GTEST_SKIP() << "no corvane executable at " << binary;

  TempDir dir;
  // The terminal modes are taken before and after the program in the same pane.
  const std::string command =
      "stty -g > stty.before; " + shell_quote(binary) + "; s=$?; stty -g > stty.after; (exit $s)";
  TmuxSession tmux(command,
                   {.dir = dir.path(),
                    .env = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"LC_ALL", ""}},
                    .record_output = true,
                    .hold_after_exit = true});
  ASSERT_TRUE(tmux.started());

  // The title screen waits for Enter; Esc on the main menu ends the program.
  ASSERT_TRUE(tmux.wait_for("PRESS ENTER TO CONTINUE")) << tmux.capture();
  EXPECT_EQ(tmux.query("#{alternate_on}"), "1") << "the program runs on the alternate screen";
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for("Quit")) << tmux.capture();
  tmux.send_keys({"Escape"});
  const std::optional<int> status = tmux.wait_exit();
  ASSERT_TRUE(status.has_value()) << tmux.capture();
  EXPECT_EQ(*status, 0);

  // Row 25 said which file was being opened, centred, in the order of the files.
  const std::string out = tmux.recorded_output();
  const std::vector<std::string> row25 = row_history(out, 25);
  size_t at = 0;
  for (int i = 0; i < storage::kFileCount; ++i) {
    const std::string line =
        "OPENING FILE: " + std::string(storage::decl_of(static_cast<storage::FileId>(i)).label);
    const std::string centred = std::string((80 - line.size() + 1) / 2, ' ') + line;
    const auto found = std::find(row25.begin() + static_cast<long>(at), row25.end(), centred);
    EXPECT_NE(found, row25.end()) << "row 25 never showed \"" << centred << "\"";
    if (found != row25.end()) at = static_cast<size_t>(found - row25.begin());
  }

  // The six file sets were created.
  for (int i = 0; i < storage::kFileCount; ++i) {
    const auto& decl = storage::decl_of(static_cast<storage::FileId>(i));
    for (std::string_view name : {decl.data_name, decl.key_name, decl.memo_name}) {
      if (!name.empty()) { EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name; }
    }
  }

  // The terminal is as it was: normal screen, cursor shown, the same tty modes, and the
  // keyboard protocols and keypad mode switched off again.
  EXPECT_EQ(tmux.query("#{alternate_on}"), "0");
  EXPECT_EQ(tmux.query("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux.query("#{keypad_flag}"), "0");
  const std::string before = file_text(dir.file("stty.before"));
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(file_text(dir.file("stty.after")), before);
  const size_t leave = out.rfind("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  EXPECT_NE(out.find("\x1b[<u\x1b[>4m\x1b>"), std::string::npos);
}

// Signals from outside: the terminal comes back whichever way the program ends.
TEST(EndToEnd, SignalsGiveTheTerminalBack) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  const std::string binary = corvane_binary();
  if (!std::filesystem::exists(binary)) GTEST_SKIP() << "no corvane executable at " << binary;
  const struct {
    int sig;
    const char* report;  // what the halt report says, empty when none is expected
  } cases[] = {
      {SIGTERM, "STOPPED BY SIGNAL TERM"},
      {SIGHUP, "STOPPED BY SIGNAL HUP"},
      {SIGINT, "STOPPED BY SIGNAL INT"},
      {SIGSEGV, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sigabbrev_np(c.sig));
    TempDir dir;
    // The shell writes the program's process id before becoming it.
    const std::string command = "stty -g > stty.before; sh -c 'echo $$ > corvane.pid; exec " +
                                binary + "' 2> stderr.txt; s=$?; stty -g > stty.after; (exit $s)";
    TmuxSession tmux(command, {.dir = dir.path(),
                               .env = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}},
                               .hold_after_exit = true});
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for("PRESS ENTER TO CONTINUE")) << tmux.capture();
    const int pid = std::stoi(file_text(dir.file("corvane.pid")));
    ASSERT_EQ(kill(pid, c.sig), 0);
    const std::optional<int> status = tmux.wait_exit();
    ASSERT_TRUE(status.has_value()) << tmux.capture();
    if (c.report[0] != '\0') {
      EXPECT_EQ(*status, 128 + c.sig) << "ended by the signal itself, after closing the files";
      EXPECT_NE(file_text(dir.file("stderr.txt")).find(c.report), std::string::npos)
          << file_text(dir.file("stderr.txt"));
    } else {
      EXPECT_NE(*status, 0);
    }
    EXPECT_EQ(tmux.query("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.query("#{cursor_flag}"), "1");
    EXPECT_EQ(file_text(dir.file("stty.after")), file_text(dir.file("stty.before")));
  }
}

// A terminal smaller than 80x25 shows its notice, and keys wait, until it is made larger;
// a larger one shows the screen at its top-left.
TEST(EndToEnd, SmallTerminalWaitsForResize) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  const std::string binary = corvane_binary();
  if (!std::filesystem::exists(binary)) GTEST_SKIP() << "no corvane executable at " << binary;
  TempDir dir;
  TmuxSession tmux(shell_quote(binary), {.dir = dir.path(),
                                         .env = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}},
                                         .rows = 20,
                                         .cols = 60,
                                         .record_output = true});
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for("This one has 60 columns and 20 rows.")) << tmux.capture();
  // A key is refused with a beep, so the title screen still waits after the resize.
  tmux.send_keys({"Enter"});
  const auto end = std::chrono::steady_clock::now() + kGenerousWait;
  while (tmux.recorded_output().find('\a') == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(tmux.recorded_output().find('\a'), std::string::npos)
      << "no beep for a key while too small";

  tmux.tmux("resize-window -t corvane-e2e -x 100 -y 30");
  ASSERT_TRUE(tmux.wait_for("PRESS ENTER TO CONTINUE")) << tmux.capture();
  const std::string screen = tmux.capture();
  EXPECT_EQ(screen.find("enlarge"), std::string::npos) << screen;
  std::istringstream rows(screen);
  std::string line;
  int row = 0, enter_row = 0;
  while (std::getline(rows, line)) {
    ++row;
    if (line.find("PRESS ENTER TO CONTINUE") != std::string::npos) {
      enter_row = row;
      EXPECT_EQ(line.rfind("  \u2551 ", 0), 0u)
          << "the frame's left side is not in column 3: " << line;
    }
  }
  EXPECT_EQ(enter_row, 21) << screen;

  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for("Quit")) << tmux.capture();
  tmux.send_keys({"Escape"});
  const std::optional<int> status = tmux.wait_exit();
  ASSERT_TRUE(status.has_value()) << tmux.capture();
  EXPECT_EQ(*status, 0);
}

// An open error shows the stop box; Esc there ends the program normally, terminal restored.
TEST(EndToEnd, StopBoxQuitGivesTheTerminalBack) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  const std::string binary = corvane_binary();
  if (!std::filesystem::exists(binary)) GTEST_SKIP() << "no corvane executable at " << binary;
  TempDir dir;
  // A link to itself cannot be opened (ELOOP), even by root.
  std::filesystem::create_symlink("SUBJECT.DAT", dir.file("SUBJECT.DAT"));
  const std::string command =
      "stty -g > stty.before; " + shell_quote(binary) + "; s=$?; stty -g > stty.after; (exit $s)";
  TmuxSession tmux(command, {.dir = dir.path(),
                             .env = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}},
                             .hold_after_exit = true});
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for("Cannot Open SUBJECT")) << tmux.capture();
  tmux.send_keys({"Escape"});
  const std::optional<int> status = tmux.wait_exit();
  ASSERT_TRUE(status.has_value()) << tmux.capture();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(tmux.query("#{alternate_on}"), "0");
  EXPECT_EQ(tmux.query("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux.query("#{keypad_flag}"), "0");
  EXPECT_EQ(file_text(dir.file("stty.after")), file_text(dir.file("stty.before")));
}

// Reads what has reached a FIFO, waiting (generously) until at least `least` bytes came.
std::string read_fifo(int fd, size_t least) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + kGenerousWait;
  while (got.size() < least && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) != 1) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// The printer is a FIFO: switched off while nobody reads it, on while somebody does.
TEST(EndToEnd, PrinterOffLineBoxRetriesAndAborts) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  const std::string binary = corvane_binary();
  if (!std::filesystem::exists(binary)) GTEST_SKIP() << "no corvane executable at " << binary;
  TempDir dir;
  const std::string fifo = dir.file("lp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string command = "stty -g > stty.before; " + shell_quote(binary) +
                              " 2> stderr.txt; s=$?; stty -g > stty.after; (exit $s)";
  TmuxSession tmux(
      command, {.dir = dir.path(),
                .env = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"CORVANE_PRINTER", fifo}},
                .hold_after_exit = true});
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for("PRESS ENTER TO CONTINUE")) << tmux.capture();
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for("Print Reports")) << tmux.capture();
  tmux.send_keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.wait_for("Subject List")) << tmux.capture();

  // Printing with the printer off, and Retry while it is still off: the box each time.
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for("Printer off-line")) << tmux.capture();
  tmux.send_keys({"r"});
  ASSERT_TRUE(tmux.wait_for("Printer off-line")) << tmux.capture();

  // Switched on, Retry prints the listing.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  tmux.send_keys({"r"});
  const std::string printed = read_fifo(reader, 1);
  EXPECT_FALSE(printed.empty()) << "nothing reached the printer after Retry";
  ASSERT_TRUE(tmux.wait_for("Reports Menu")) << tmux.capture();
  EXPECT_EQ(tmux.capture().find("Printer off-line"), std::string::npos) << tmux.capture();

  // Switched off again, Abort ends the program through the fatal halt.
  ::close(reader);
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for("Printer off-line")) << tmux.capture();
  tmux.send_keys({"a"});
  const std::optional<int> status = tmux.wait_exit();
  ASSERT_TRUE(status.has_value()) << tmux.capture();
  EXPECT_EQ(*status, 255);
  const std::string report = file_text(dir.file("stderr.txt"));
  EXPECT_NE(report.find("CRITICAL ERROR ABORT"), std::string::npos) << report;
  EXPECT_NE(report.find("PRN"), std::string::npos) << report;
  EXPECT_EQ(tmux.query("#{alternate_on}"), "0");
  EXPECT_EQ(tmux.query("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux.query("#{keypad_flag}"), "0");
  EXPECT_EQ(file_text(dir.file("stty.after")), file_text(dir.file("stty.before")));
}

}  // namespace
}  // namespace corvane::testing

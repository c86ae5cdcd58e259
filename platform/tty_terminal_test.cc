/*
 * Drives TtyTerminal over a pseudo-terminal whose master end plays the emulator: the tests write
 * key bytes into it, set its window size and look for the escape sequences that come back. In the
 * fixture a second thread keeps draining the master into output_, which mu_ guards, while the test
 * body works the terminal. saw() polls that buffer, so a check allows for bytes still on their
 * way. The crash test forks, since its signal has to kill a process, and the options test needs no
 * terminal because tty_options() only maps strings.
 */
#include "platform/tty_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "base/keys.h"
#include "base/errors.h"

namespace corvane::platform {
namespace {

// A pseudo-terminal pair: the program's side (slave) and the side a terminal emulator holds.
struct Pty {
  Pty() {
    // O_NOCTTY on both ends keeps the pair from becoming the controlling terminal, so closing the
    // master sends the test process no SIGHUP.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) std::abort();
    resize(25, 80);
  }
  ~Pty() {
    ::close(slave);
    ::close(master);
  }
  // Sets only the size. The pair controls no session here, so no SIGWINCH follows, and a test
  // raises it itself.
  void resize(int rows, int cols) const {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master, TIOCSWINSZ, &ws);
  }
  void type(std::string_view bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Waits (generously) until the program's side has input to read.
  void wait_input() const {
    // key_waiting() does not wait for bytes, so a test expecting true must first know they have
    // reached the slave.
    pollfd p{slave, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
  }
  termios modes() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  int master = -1, slave = -1;
};

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

TtyOptions xterm_options() {
  return tty_options("xterm-256color", nullptr, nullptr, nullptr, "C.UTF-8");
}

// Collects everything the program writes to the terminal.
class TtyTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = pty_.modes();
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        pollfd p{pty_.master, POLLIN, 0};
        // The 20 ms limit lets the loop look at stop_ again when the program writes nothing;
        // otherwise join() could hang.
        if (poll(&p, 1, 20) != 1) continue;
        const ssize_t n = ::read(pty_.master, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mu_);
        output_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  void TearDown() override {
    // Runs after the test body, when its TtyTerminal has already written its leaving bytes. The
    // thread must be joined before its members go.
    stop_ = true;
    reader_.join();
  }
  // Waits (generously) until the output contains `text`; true when it does.
  bool saw(std::string_view text) {
    // Up to 1000 rounds of 10 ms, about 10 s. The lock is released before each sleep so that the
    // reader can append.
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (output_.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void forget_output() {
    std::lock_guard<std::mutex> lock(mu_);
    output_.clear();
  }

  Pty pty_;
  termios before_{};
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mu_;
  std::string output_;
};

TEST_F(TtyTerminalTest, TakesTheTerminalOverAndGivesItBack) {
  {
    TtyTerminal t(pty_.slave, pty_.slave, xterm_options());
    const termios raw = pty_.modes();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    // One string across three writes of take_over(): it proves that the keyboard protocols are
    // pushed after the alternate screen is entered.
    EXPECT_TRUE(saw("\x1b[?1049h\x1b[>4;1m\x1b[>1u\x1b="));
    CellGrid g;
    g.at(1, 1).ch = 0xC9;
    t.present(g);
    EXPECT_TRUE(saw("\xe2\x95\x94"));
  }
  EXPECT_TRUE(saw("\x1b[<u\x1b[>4m\x1b>"));
  EXPECT_TRUE(saw("\x1b[?25h\x1b[?1049l"));
  EXPECT_TRUE(same_modes(pty_.modes(), before_));
}

TEST_F(TtyTerminalTest, ReadsDecodedKeysAndBeepsAtRefusedOnes) {
  TtyTerminal t(pty_.slave, pty_.slave, xterm_options());
  pty_.type("\x1b[1;5H");
  EXPECT_EQ(t.read_key(), key::kCtrlHome);
  // The literal is split because a hex escape takes in every hex digit that follows: "\xaca" would
  // be one escape, not a byte and an a.
  pty_.type(
      "\xe2\x82\xac"
      "a");  // a euro sign, then a
  // One call is enough: read_key() rings for the refused character and loops until it has a key to
  // return.
  EXPECT_EQ(t.read_key(), 'a');
  EXPECT_TRUE(saw("\a"));
  EXPECT_FALSE(t.key_waiting());
  pty_.type("\r");
  pty_.wait_input();
  // This decodes the key and parks it in queued_, from where the next read_key() returns it.
  EXPECT_TRUE(t.key_waiting());
  EXPECT_EQ(t.read_key(), key::kEnter);
}

TEST_F(TtyTerminalTest, APasteIsTypedAndRingsOnceForAllThatWasRefused) {
  {
    TtyTerminal t(pty_.slave, pty_.slave, xterm_options());
    EXPECT_TRUE(saw("\x1b[?2004h"));
    forget_output();
    pty_.type("\x1b[200~abcd\x1b[201~");
    for (char c : std::string("abcd")) {
      EXPECT_EQ(t.read_key(), c);
      EXPECT_TRUE(t.last_key_pasted());
      // 150 Hz is above the limit of 100, so this reaches bell(). The first call notes the paste
      // in bell_paste_, and later calls within that paste return silently, even when more than 100
      // ms apart.
      t.beep(150, 16);  // a field refusing every character pasted
    }
    pty_.type("\r");
    EXPECT_EQ(t.read_key(), key::kEnter);
    EXPECT_FALSE(t.last_key_pasted());
  }
  // Output arrives in order, so once this closing sequence is seen, every BEL sent before it has
  // been collected and the count is final.
  EXPECT_TRUE(saw("\x1b[?2004l"));
  // Taken only after saw(), which locks mu_ itself.
  std::lock_guard<std::mutex> lock(mu_);
  EXPECT_EQ(std::count(output_.begin(), output_.end(), '\a'), 1);
}

TEST_F(TtyTerminalTest, ShowsANoticeWhileTooSmallAndRedrawsAfterResize) {
  TtyTerminal t(pty_.slave, pty_.slave, xterm_options());
  CellGrid g;
  g.at(25, 80).ch = 'Q';
  t.present(g);
  EXPECT_TRUE(saw("Q"));
  pty_.resize(24, 100);
  // raise() returns after the handler has run, so resized_ is set and the next present() measures
  // the window: 24 rows are too few, although 100 columns suffice.
  raise(SIGWINCH);
  forget_output();
  t.present(g);
  EXPECT_TRUE(saw("100 columns and 24 rows"));
  pty_.resize(30, 100);
  raise(SIGWINCH);
  forget_output();
  // The grid is unchanged, so Q comes again only because handle_resize() invalidates the renderer.
  t.present(g);
  EXPECT_TRUE(saw("\x1b[2J"));
  EXPECT_TRUE(saw("Q"));
}

TEST_F(TtyTerminalTest, TerminationSignalEndsTheRunAtTheNextKeyRead) {
  TtyTerminal t(pty_.slave, pty_.slave, xterm_options());
  raise(SIGTERM);
  try {
    // The first SIGTERM is merely recorded; check_stop() throws here before any wait for input.
    t.read_key();
    ADD_FAILURE() << "read_key returned";
  } catch (const FatalError& e) { EXPECT_NE(e.detail.find("TERM"), std::string::npos) << e.detail; }
  EXPECT_EQ(t.stop_signal(), SIGTERM);
}

TEST_F(TtyTerminalTest, HungUpTerminalEndsTheRun) {
  TtyTerminal t(pty_.slave, pty_.slave, xterm_options());
  stop_ = true;
  reader_.join();
  // An empty thread stands in for the joined one, because TearDown() joins reader_ again.
  reader_ = std::thread([] {});
  ::close(pty_.master);
  pty_.master = ::open("/dev/null", O_RDONLY);  // so that the destructor closes something harmless
  EXPECT_THROW(t.read_key(), FatalError);
}

// A crash signal gives the terminal back before the process dies of it.
TEST(TtyTerminalCrash, CrashSignalRestoresTheTerminal) {
  Pty pty;
  const termios before = pty.modes();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TtyTerminal t(pty.slave, pty.slave, xterm_options());
    raise(SIGSEGV);
    // Skips destructors: if the signal did not kill the child, ~TtyTerminal could not restore the
    // modes and hide it.
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Killed by the signal; under the address sanitizer its own handler reports and exits.
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
  EXPECT_TRUE(same_modes(pty.modes(), before));
  // The child's output reaches the master side through the line discipline, which may hand
  // it over in pieces after the child has gone: read until the restore is seen or none comes.
  std::string out;
  for (;;) {
    pollfd p{pty.master, POLLIN, 0};
    if (poll(&p, 1, 2000) != 1) break;
    char buf[4096];
    const ssize_t n = ::read(pty.master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.find("\x1b[?1049l") != std::string::npos) break;
  }
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
}

TEST(TtyOptions, FromTheEnvironment) {
  // An empty LC_ALL counts as unset, so LANG decides for tmux, while "C" there overrides a UTF-8
  // LANG and gives DecGraphics. For vt220, a non-empty COLORTERM alone turns on the sixteen
  // colours. A null TERM behaves like "dumb".
  const struct {
    const char *term, *colorterm, *lc_all, *lang;
    Charset charset;
    bool sixteen;
    TerminalFamily family;
    bool protocols;
    Scrolling scrolling;
  } cases[] = {
      {"xterm-256color", nullptr, nullptr, "en_GB.UTF-8", Charset::Utf8, true,
       TerminalFamily::Xterm, true, Scrolling::ScrollUpDown},
      {"tmux-256color", nullptr, "", "C.utf8", Charset::Utf8, true, TerminalFamily::Xterm, true,
       Scrolling::ScrollUpDown},
      {"xterm", nullptr, "C", "en_GB.UTF-8", Charset::DecGraphics, true, TerminalFamily::Xterm,
       true, Scrolling::ScrollUpDown},
      {"linux", nullptr, nullptr, "C.UTF-8", Charset::Utf8, false, TerminalFamily::LinuxConsole,
       false, Scrolling::InsertDelete},
      {"vt220", nullptr, nullptr, nullptr, Charset::DecGraphics, false, TerminalFamily::Xterm, true,
       Scrolling::InsertDelete},
      {"vt220", "truecolor", nullptr, nullptr, Charset::DecGraphics, true, TerminalFamily::Xterm,
       true, Scrolling::InsertDelete},
      {"rxvt-unicode", nullptr, nullptr, "de_DE.utf-8", Charset::Utf8, true, TerminalFamily::Rxvt,
       true, Scrolling::ScrollUpDown},
      {"dumb", nullptr, nullptr, nullptr, Charset::Ascii, false, TerminalFamily::Xterm, false,
       Scrolling::Off},
      {nullptr, nullptr, nullptr, nullptr, Charset::Ascii, false, TerminalFamily::Xterm, false,
       Scrolling::Off},
  };
  for (const auto& c : cases) {
    const TtyOptions o = tty_options(c.term, c.colorterm, c.lc_all, nullptr, c.lang);
    // A std::string must not be built from a null pointer.
    const std::string what = c.term ? c.term : "(no TERM)";
    EXPECT_EQ(o.render.charset, c.charset) << what;
    EXPECT_EQ(o.render.sixteen_colours, c.sixteen) << what;
    EXPECT_EQ(o.family, c.family) << what;
    EXPECT_EQ(o.keyboard_protocols, c.protocols) << what;
    EXPECT_EQ(o.render.scrolling, c.scrolling) << what;
    EXPECT_EQ(o.utf8, c.charset == Charset::Utf8) << what;
  }
}

}  // namespace
}  // namespace corvane::platform

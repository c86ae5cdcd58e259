#include "platform/tty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/errors.h"

namespace corvane::platform {
namespace {

// Bytes that take the terminal over, and those that give it back (in reverse order).
// Alternate screen, keyboard protocols (kitty keeps a separate stack per screen, so it is
// pushed after entering the alternate screen and popped before leaving it), application
// keypad, autowrap off, cursor hidden, bracketed paste on, screen cleared.
constexpr std::string_view kEnterScreen = "\x1b[?1049h";
constexpr std::string_view kEnterProtocols = "\x1b[>4;1m\x1b[>1u";
constexpr std::string_view kEnterModes = "\x1b=\x1b[?7l\x1b[?25l\x1b[?2004h\x1b[0m\x1b[2J";
constexpr std::string_view kLeaveProtocols = "\x1b[<u\x1b[>4m";
constexpr std::string_view kLeaveModes =
    "\x1b>\x1b[0m\x1b(B\x1b[0 q\x1b[?2004l\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr char kBel = '\a';

constexpr std::array<int, 3> kStopSignals = {SIGTERM, SIGHUP, SIGINT};
constexpr std::array<int, 6> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
constexpr std::array<int, 3> kOtherSignals = {SIGWINCH, SIGTSTP, SIGCONT};
constexpr int kMinFrequencyHz = 100;
constexpr long kNsPerCentisecond = 10000000;
// Bells asked for within this long of the last one sent are folded into it: a key held down
// or a burst of refused keys rings once, not once per key.
constexpr int64_t kBellFoldMs = 100;
constexpr size_t kReadChunk = 256;

// The one process-wide variable of the program. A signal handler receives nothing but the
// signal number, yet has to reach the saved terminal modes and the descriptors to give the
// terminal back; this pointer is how. It is set by the TtyTerminal constructor and cleared by
// its destructor.
std::atomic<TtyTerminal*> g_signal_terminal{nullptr};

bool contains(const std::array<int, 3>& a, int sig) {
  for (int s : a)
    if (s == sig) return true;
  return false;
}
bool is_crash(int sig) {
  for (int s : kCrashSignals)
    if (s == sig) return true;
  return false;
}

void write_raw(int fd, std::string_view bytes) {
  // Async-signal-safe: write(2) only.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that is gone: nothing more can be shown
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void set_default_and_raise(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

std::string_view first_set(std::initializer_list<const char*> values) {
  for (const char* v : values) {
    if (v != nullptr && *v != '\0') return v;
  }
  return {};
}

bool mentions_utf8(std::string_view s) {
  std::string lower;
  for (char c : s) {
    if (c != '-' && c != '_') lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return lower.find("utf8") != std::string::npos;
}

FatalError terminal_error(std::string detail, int os_error = 0) {
  return FatalError{err::kOwnText, os_error, {}, std::move(detail)};
}

}  // namespace

TtyOptions tty_options(const char* term_c, const char* colorterm, const char* lc_all,
                       const char* lc_ctype, const char* lang) {
  const std::string_view term = term_c ? term_c : "";
  TtyOptions o;
  o.family = family_from_term(term);
  o.utf8 = mentions_utf8(first_set({lc_all, lc_ctype, lang}));
  const bool dumb = term.empty() || term == "dumb";
  o.render.charset = o.utf8 ? Charset::Utf8 : dumb ? Charset::Ascii : Charset::DecGraphics;
  // Terminals that know the bright colours 90-97; others get bold for them.
  constexpr std::array<std::string_view, 12> kBrightKinds = {
      "xterm", "screen", "tmux",  "rxvt",    "kitty", "alacritty",
      "foot",  "vte",    "gnome", "konsole", "st",    "wezterm"};
  bool bright = (colorterm != nullptr && *colorterm != '\0') ||
                term.find("256color") != term.npos || term.find("16color") != term.npos ||
                term.find("direct") != term.npos;
  for (std::string_view k : kBrightKinds) bright = bright || term.starts_with(k);
  o.render.sixteen_colours = bright;
  // Rows are moved inside a scroll region: by SU/SD where the terminal is one of the modern
  // kinds, by DL/IL elsewhere (the Linux console and the older terminals know only those).
  bool modern = false;
  for (std::string_view k : kBrightKinds) modern = modern || term.starts_with(k);
  o.render.scrolling = dumb     ? Scrolling::Off
                       : modern ? Scrolling::ScrollUpDown
                                : Scrolling::InsertDelete;
  o.keyboard_protocols = o.family != TerminalFamily::LinuxConsole && !dumb;
  return o;
}

TtyTerminal::TtyTerminal(int in_fd, int out_fd, TtyOptions options)
    : in_fd_(in_fd), out_fd_(out_fd), options_(options), renderer_(options.render),
      reader_(KeyDecoder(options.family, options.utf8), *this, ticks_) {
  if (tcgetattr(in_fd_, &saved_) != 0) throw terminal_error("INPUT IS NOT A TERMINAL", errno);
  if (pipe2(wake_.data(), O_NONBLOCK | O_CLOEXEC) != 0)
    throw terminal_error("CANNOT SET UP THE TERMINAL", errno);
  TtyTerminal* expected = nullptr;
  if (!g_signal_terminal.compare_exchange_strong(expected, this)) {
    ::close(wake_[0]);
    ::close(wake_[1]);
    throw terminal_error("TERMINAL ALREADY IN USE");
  }
  struct sigaction sa {};
  sa.sa_handler = &TtyTerminal::on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  size_t n = 0;
  for (const auto* group : {&kStopSignals, &kOtherSignals}) {
    for (int sig : *group) {
      old_actions_[n].sig = sig;
      sigaction(sig, &sa, &old_actions_[n++].action);
    }
  }
  for (int sig : kCrashSignals) {
    old_actions_[n].sig = sig;
    sigaction(sig, &sa, &old_actions_[n++].action);
  }
  enter();
  handle_resize();
}

TtyTerminal::~TtyTerminal() {
  restore_now();
  for (const SavedAction& s : old_actions_) {
    if (s.sig != 0) sigaction(s.sig, &s.action, nullptr);
  }
  g_signal_terminal.store(nullptr);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void TtyTerminal::enter() {
  take_over();
  renderer_.invalidate();
}

void TtyTerminal::take_over() {
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(in_fd_, TCSANOW, &raw);
  write_raw(out_fd_, kEnterScreen);
  if (options_.keyboard_protocols) write_raw(out_fd_, kEnterProtocols);
  write_raw(out_fd_, kEnterModes);
  restored_ = 0;
}

void TtyTerminal::restore_now() {
  if (restored_) return;
  restored_ = 1;
  if (options_.keyboard_protocols) write_raw(out_fd_, kLeaveProtocols);
  write_raw(out_fd_, kLeaveModes);
  tcsetattr(in_fd_, TCSANOW, &saved_);
}

void TtyTerminal::on_signal(int sig) {
  const int saved_errno = errno;
  TtyTerminal* t = g_signal_terminal.load();
  if (t == nullptr) {
    if (sig != SIGWINCH && sig != SIGCONT) set_default_and_raise(sig);
  } else if (sig == SIGWINCH) {
    t->resized_ = 1;
  } else if (sig == SIGCONT) {
    // Nothing: a stop through SIGTSTP takes the terminal back itself below.
  } else if (sig == SIGTSTP) {
    // Give the terminal back while stopped, take it over again when continued.
    t->restore_now();
    struct sigaction self {};
    sigaction(SIGTSTP, nullptr, &self);
    set_default_and_raise(SIGTSTP);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);  // the stop happens here
    sigprocmask(SIG_BLOCK, &unblock, nullptr);
    sigaction(SIGTSTP, &self, nullptr);
    t->take_over();
    t->resized_ = 1;  // redraws everything at the next chance
  } else if (contains(kStopSignals, sig) && t->stop_signal_ == 0) {
    t->stop_signal_ = sig;  // ends the run at the next key read
  } else {
    // A crash, or a second request to stop: give the terminal back, then die as the signal says.
    t->restore_now();
    if (is_crash(sig)) {
      for (const SavedAction& s : t->old_actions_) {
        if (s.sig == sig && s.action.sa_handler != SIG_IGN) {
          sigaction(sig, &s.action, nullptr);
          raise(sig);
          errno = saved_errno;
          return;
        }
      }
    }
    set_default_and_raise(sig);
  }
  if (t != nullptr) {
    const char wake = 1;
    [[maybe_unused]] const ssize_t n = ::write(t->wake_[1], &wake, 1);
  }
  errno = saved_errno;
}

void TtyTerminal::write_out(std::string_view bytes) { write_raw(out_fd_, bytes); }

void TtyTerminal::check_stop() const {
  if (stop_signal_ != 0) {
    throw terminal_error(std::string("STOPPED BY SIGNAL ") + sigabbrev_np(stop_signal_));
  }
}

void TtyTerminal::handle_resize() {
  resized_ = 0;
  winsize ws{};
  int rows = kRows, cols = kCols;
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  too_small_ = rows < kRows || cols < kCols;
  if (too_small_) {
    write_out(renderer_.too_small(rows, cols));
    return;
  }
  renderer_.invalidate();
  if (have_frame_) write_out(renderer_.frame(latest_, cursor_));
}

void TtyTerminal::present(const CellGrid& grid) {
  latest_ = grid;
  have_frame_ = true;
  if (resized_) handle_resize();
  if (!too_small_) write_out(renderer_.frame(grid, cursor_));
}

void TtyTerminal::set_cursor(int row, int col, CursorShape shape) {
  cursor_ = CellGrid::inside(row, col) ? CursorState{row, col, shape}
                                       : CursorState{1, 1, CursorShape::Hidden};
}

void TtyTerminal::bell() {
  // A paste rings at most once for all that was refused of it.
  if (reader_.in_paste()) {
    if (bell_paste_ == reader_.pastes()) return;
    bell_paste_ = reader_.pastes();
  }
  const int64_t now = ticks_.now_ms();
  if (rang_ && now - last_bell_ms_ < kBellFoldMs) return;
  rang_ = true;
  last_bell_ms_ = now;
  write_out(std::string_view(&kBel, 1));
}

uint16_t TtyTerminal::read_key() {
  if (queued_) {
    const KeyReader::Result r = *queued_;
    queued_.reset();
    last_pasted_ = r.pasted;
    return r.key;
  }
  for (;;) {
    check_stop();
    if (resized_) handle_resize();
    if (!too_small_) write_out(renderer_.cursor(cursor_));
    const KeyReader::Result r = reader_.next(true);
    if (r.outcome == KeyReader::Outcome::Key && !too_small_) {
      last_pasted_ = r.pasted;
      return r.key;
    }
    if (r.outcome != KeyReader::Outcome::Nothing) bell();
  }
}

bool TtyTerminal::key_waiting() {
  if (queued_) return true;
  for (;;) {
    check_stop();
    const KeyReader::Result r = reader_.next(false);
    if (r.outcome == KeyReader::Outcome::Nothing) return false;
    if (r.outcome == KeyReader::Outcome::Key && !too_small_) {
      queued_ = r;
      return true;
    }
    bell();
  }
}

bool TtyTerminal::wait_key(int fd, int timeout_ms) {
  const int64_t deadline = ticks_.now_ms() + timeout_ms;
  for (;;) {
    if (key_waiting()) return true;
    if (resized_) handle_resize();
    const int64_t left = deadline - ticks_.now_ms();
    if (left <= 0) return false;
    std::array<pollfd, 3> fds = {{{in_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {fd, POLLIN, 0}}};
    const int rc = ::poll(fds.data(), fds.size(), static_cast<int>(left));
    if (rc < 0) {
      if (errno == EINTR) continue;
      throw terminal_error("TERMINAL INPUT FAILED", errno);
    }
    if (rc == 0 || fds[2].revents != 0) return false;
    // Bytes on the keyboard or a signal: key_waiting() takes them in at the top.
  }
}

void TtyTerminal::beep(int frequency_hz, int duration_cs) {
  // A beep sends BEL and goes on: the terminal sounds it while the program reads the next
  // key. Only a frequency too low to hear is a wait, as asked for.
  if (frequency_hz >= kMinFrequencyHz) {
    bell();
    return;
  }
  if (duration_cs <= 0) return;
  timespec left{duration_cs / 100, (duration_cs % 100) * kNsPerCentisecond};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

bool TtyTerminal::read(int timeout_ms, std::string* out) {
  const int64_t deadline = timeout_ms < 0 ? -1 : ticks_.now_ms() + timeout_ms;
  for (;;) {
    check_stop();
    if (resized_) handle_resize();
    int wait = -1;
    if (deadline >= 0) {
      const int64_t left = deadline - ticks_.now_ms();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    std::array<pollfd, 2> fds = {{{in_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}}};
    const int rc = ::poll(fds.data(), fds.size(), wait);
    if (rc < 0) {
      if (errno == EINTR) continue;
      throw terminal_error("TERMINAL INPUT FAILED", errno);
    }
    if (rc == 0) return false;
    if (fds[1].revents != 0) {
      std::array<char, 64> drain{};
      while (::read(wake_[0], drain.data(), drain.size()) > 0) {}
      continue;
    }
    if (fds[0].revents == 0) continue;
    std::array<char, kReadChunk> buf{};
    const ssize_t n = ::read(in_fd_, buf.data(), buf.size());
    if (n > 0) {
      out->append(buf.data(), static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    throw terminal_error("TERMINAL INPUT CLOSED", n < 0 ? errno : 0);
  }
}

}  // namespace corvane::platform

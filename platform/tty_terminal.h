// The real terminal: the program's screen and keyboard on a Linux tty.
//
// On construction the tty is put in raw mode (no echo, no line editing, no signals or flow
// control from keys, CR not turned into LF) and the terminal is switched to the alternate
// screen with autowrap off, the application keypad, bracketed paste (ESC [ ? 2004 h), and the
// keyboard protocols that report Ctrl-Enter and Ctrl-Esc (xterm modifyOtherKeys:
// ESC [ > 4 ; 1 m, kitty: ESC [ > 1 u). A beep sends BEL without waiting; bells close
// together ring once, and a paste rings at most once.
// Everything is undone, in reverse order, by the destructor and on every signal that ends
// the process: SIGTERM, SIGHUP and SIGINT end the run at the next key read (a second one ends
// it at once), the crash signals restore the terminal and go on to their default action, and
// SIGTSTP restores it while the program is stopped. SIGWINCH redraws the screen, or shows a
// notice while the terminal is smaller than 80x25.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/key_decoder.h"
#include "platform/key_reader.h"
#include "platform/renderer.h"
#include "platform/terminal.h"

namespace corvane::platform {

struct TtyOptions {
  RenderOptions render{};
  TerminalFamily family = TerminalFamily::Xterm;
  bool utf8 = true;                // input arrives as UTF-8 (otherwise Latin-1)
  bool keyboard_protocols = true;  // ask for modifyOtherKeys and the kitty protocol
};

// What the environment tells about the terminal: TERM, COLORTERM and the locale variables
// (LC_ALL, then LC_CTYPE, then LANG decide whether the terminal speaks UTF-8). Null pointers
// stand for unset variables.
TtyOptions tty_options(const char* term, const char* colorterm, const char* lc_all,
                       const char* lc_ctype, const char* lang);

class TtyTerminal : public Terminal, private ByteSource {
 public:
  // Takes over the terminal. REQUIRES: in_fd is a tty. Throws FatalError when it cannot.
  // Only one TtyTerminal may exist at a time.
  TtyTerminal(int in_fd, int out_fd, TtyOptions options);
  // Restores the terminal as it was.
  ~TtyTerminal() override;
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

  void present(const CellGrid& grid) override;
  // Throws FatalError when the terminal input ends or a termination signal came.
  uint16_t read_key() override;
  bool last_key_pasted() const override { return last_pasted_; }
  bool key_waiting() override;
  bool wait_key(int fd, int timeout_ms) override;
  void beep(int frequency_hz, int duration_cs) override;
  void set_cursor(int row, int col, CursorShape shape) override;

  // The termination signal that ended the run, 0 when none did; main raises it again once
  // everything is closed, so that the parent sees how the program ended.
  int stop_signal() const { return stop_signal_; }

 private:
  bool read(int timeout_ms, std::string* out) override;
  void write_out(std::string_view bytes);
  void enter();
  void take_over();  // async-signal-safe: raw mode and the entering bytes
  void check_stop() const;
  void handle_resize();
  void bell();

  static void on_signal(int sig);
  void restore_now();  // async-signal-safe

  int in_fd_, out_fd_;
  TtyOptions options_;
  termios saved_{};
  std::array<int, 2> wake_{-1, -1};  // self-pipe: signals wake the key wait
  Renderer renderer_;
  MonotonicClock ticks_;
  KeyReader reader_;
  CellGrid latest_{};  // the last grid presented, for redraws
  bool have_frame_ = false;
  CursorState cursor_{};
  bool too_small_ = false;
  std::optional<KeyReader::Result> queued_;  // a key read by key_waiting()
  bool last_pasted_ = false;                 // the key read_key() returned last was pasted
  bool rang_ = false;                        // a bell has been sent, at last_bell_ms_
  int64_t last_bell_ms_ = 0;
  uint64_t bell_paste_ = 0;  // the paste that has rung already (KeyReader::pastes())

  // Touched by the signal handler.
  volatile sig_atomic_t stop_signal_ = 0;
  volatile sig_atomic_t resized_ = 0;
  volatile sig_atomic_t restored_ = 0;
  struct SavedAction {
    int sig;
    struct sigaction action;
  };
  std::array<SavedAction, 12> old_actions_{};
};

}  // namespace corvane::platform

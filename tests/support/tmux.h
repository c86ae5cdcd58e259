// A small driver for end-to-end tests: the real program in a real terminal (tmux).
//
// Each TmuxSession runs its own tmux server (a private socket) with one detached session of
// exactly the given size, so that tests do not disturb each other or a user's tmux. The
// command runs under /bin/sh in the given folder with the given environment; its exit status
// is written to a file when it ends, and the pane stays (remain-on-exit) so that its last
// screen can still be read. With record_output, everything the command writes to the
// terminal is also kept in a file (tmux pipe-pane), so that lines which are drawn and gone
// again before a capture (the start-up messages) can be checked.
//
// Waiting is generous on purpose (default 30 s): it bounds a hang, it measures nothing.
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::testing {

// True when a tmux executable can be run.
bool tmux_available();

// The corvane executable. program_tests is built in the build root beside it, so it is
// found next to the running test executable (/proc/self/exe).
std::string corvane_binary();

// Quotes text for /bin/sh.
std::string shell_quote(std::string_view text);

inline constexpr std::chrono::seconds kGenerousWait{30};

class TmuxSession {
 public:
  struct Options {
    std::string dir = ".";                                 // working folder of the command
    std::vector<std::pair<std::string, std::string>> env;  // extra environment
    int rows = 25, cols = 80;
    bool record_output = false;  // keep the bytes written to the pane
    // Keeps the pane's shell alive after the command ends, so that the terminal's state
    // (query("#{cursor_flag}") and the like) is that of a live pane, not of a dead one.
    bool hold_after_exit = false;
  };

  // Starts `command` (a /bin/sh command line). Check started() before using the session.
  TmuxSession(std::string command, Options options);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }

  // Sends keys by tmux name ("Enter", "Escape", "C-q", "F10", "Up", "BSpace", ...).
  void send_keys(std::initializer_list<std::string_view> names);
  // Types text literally.
  void send_text(std::string_view text);
  // Pastes text as a terminal does: inside ESC [ 200 ~ ... ESC [ 201 ~ when the program
  // asked for bracketed paste, its line breaks as CR.
  void paste(std::string_view text);

  // The pane's text now: one line per row, trailing blanks removed.
  std::string capture();
  // Waits until the pane shows `text`; false when it did not within the time.
  bool wait_for(std::string_view text, std::chrono::milliseconds within = kGenerousWait);
  // Waits until the command ends and gives its exit status; nullopt when it did not end in time.
  std::optional<int> wait_exit(std::chrono::milliseconds within = kGenerousWait);
  // A tmux format for the pane, e.g. "#{alternate_on}" or "#{cursor_flag}".
  std::string query(std::string_view format);
  // Everything the command wrote to the terminal so far (needs record_output).
  std::string recorded_output() const;

  // Runs a tmux command line on this session's server ("tmux -L <socket> " + args) and
  // gives its standard output.
  std::string tmux(std::string_view args);

 private:
  std::string socket_;
  std::string work_;  // private folder for the status file, recording and config
  std::string status_file_;
  std::string record_file_;
  bool started_ = false;
};

// Replays bytes a program wrote to an 80x25 terminal (cursor moves, clears and UTF-8 text;
// colours and modes are skipped) and gives every content row `row` (1-based) had, in order,
// each with trailing blanks removed. Consecutive repeats are given once. Since the program
// sends only what changed, this is how a recording shows lines that came and went.
std::vector<std::string> row_history(std::string_view output, int row);

}  // namespace corvane::testing

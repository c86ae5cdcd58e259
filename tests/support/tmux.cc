/*
 * Runs a command in a private tmux server and lets a test type into it, read its screen and wait
 * for its end. The constructor writes a small shell script around the command; the two sides then
 * meet through files in the session's folder: a gate that releases the command, a status file that
 * wait_exit polls for, and a recording of the output. Input and screen reads are single tmux calls
 * made through tmux(). row_history stands apart and replays recorded bytes on a small screen model
 * of its own.
 */
#include "tests/support/tmux.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvane::testing {
namespace {

constexpr std::chrono::milliseconds kPollInterval{50};
constexpr const char* kTarget = " -t corvane-e2e ";

// The exit status is dropped, so a command that fails looks like one that printed nothing.
std::string run_capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

bool tmux_available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// Falls back to the bare name when the link of the running executable cannot be read.
std::string corvane_binary() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "corvane";
  return (self.parent_path() / "corvane").string();
}

// Nothing is special to the shell inside single quotes except the quote itself, so only that is
// replaced: a'b becomes 'a'\''b'.
std::string shell_quote(std::string_view text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// Each early return leaves started_ false, and the destructor still removes whatever folder was
// made by then.
TmuxSession::TmuxSession(std::string command, Options options) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-tmux-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return;
  work_ = tmpl;
  // The server's socket lives in the session's own folder, so it goes with the folder.
  socket_ = work_ + "/socket";
  status_file_ = work_ + "/status";
  record_file_ = work_ + "/output";
  const std::string gate = work_ + "/go";

  // A fixed, plain configuration: no user settings, the pane kept after the command ends.
  const std::string config = work_ + "/tmux.conf";
  std::ofstream(config) << "set -g default-shell /bin/sh\n"
                           "set -g remain-on-exit on\n"
                           "set -g status off\n"
                           "set -g history-limit 0\n";

  std::string env;
  for (const auto& [name, value] : options.env) env += name + "=" + shell_quote(value) + " ";
  // The command waits for the gate so that the recording is in place before its first byte.
  std::string script;
  if (options.record_output)
    script += "while [ ! -e " + shell_quote(gate) + " ]; do sleep 0.02; done; ";
  // The status is written under a temporary name and then renamed, so wait_exit never finds the
  // file present but still empty. The newline before the closing brace ends the command, as the
  // shell needs there.
  script += "{ " + (env.empty() ? "" : "export " + env + "; ") + command + "\n}; echo $? > " +
            shell_quote(status_file_ + ".tmp") + "; mv " + shell_quote(status_file_ + ".tmp") +
            " " + shell_quote(status_file_);
  // Comes after the status file is in place, so wait_exit still reports the end while the pane
  // lives on.
  if (options.hold_after_exit) script += "; exec sleep 100000";

  const std::string start = "tmux -S " + shell_quote(socket_) + " -f " + shell_quote(config) +
                            " new-session -d -s corvane-e2e -x " + std::to_string(options.cols) +
                            " -y " + std::to_string(options.rows) + " -c " +
                            shell_quote(options.dir) + " " + shell_quote(script) +
                            " >/dev/null 2>&1";
  if (std::system(start.c_str()) != 0) return;
  started_ = true;
  if (options.record_output) {
    // The order matters: the pipe is attached first, and only then does creating the gate file let
    // the command run.
    tmux("pipe-pane" + std::string(kTarget) + "-o " +
         shell_quote("cat >> " + shell_quote(record_file_)));
    std::ofstream(gate) << "";
  }
}

TmuxSession::~TmuxSession() {
  // The server goes before the folder, since its socket lies in there.
  if (started_) tmux("kill-server");
  if (!work_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(work_, ec);
  }
}

std::string TmuxSession::tmux(std::string_view args) {
  return run_capture("tmux -S " + shell_quote(socket_) + " " + std::string(args) + " 2>/dev/null");
}

void TmuxSession::send_keys(std::initializer_list<std::string_view> names) {
  std::string args = "send-keys" + std::string(kTarget);
  for (std::string_view n : names) args += shell_quote(n) + " ";
  tmux(args);
}

void TmuxSession::send_text(std::string_view text) {
  // With -l the text is typed as characters, so the word Enter is not taken for the key.
  tmux("send-keys" + std::string(kTarget) + "-l " + shell_quote(text));
}

void TmuxSession::paste(std::string_view text) {
  // The -- lets the text begin with a dash without being read as an option.
  tmux("set-buffer -b corvane-paste -- " + shell_quote(text));
  // -p adds the paste brackets if the program asked for them, and -d deletes the buffer
  // afterwards.
  tmux("paste-buffer -p -d -b corvane-paste" + std::string(kTarget));
}

std::string TmuxSession::capture() {
  const std::string raw = tmux("capture-pane -p" + std::string(kTarget));
  // Trailing blanks removed from each line.
  std::string out, line;
  std::istringstream in(raw);
  while (std::getline(in, line)) {
    // On a blank line find_last_not_of gives npos, and npos + 1 is 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

bool TmuxSession::wait_for(std::string_view text, std::chrono::milliseconds within) {
  // The loop tests the time at its end, so the screen is looked at once even when within is zero.
  const auto end = std::chrono::steady_clock::now() + within;
  do {
    if (capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(kPollInterval);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

std::optional<int> TmuxSession::wait_exit(std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  do {
    if (std::filesystem::exists(status_file_)) {
      const std::string s = read_file(status_file_);
      // A status that is not a number gives nullopt, the same answer as running out of time.
      try {
        return std::stoi(s);
      } catch (...) { return std::nullopt; }
    }
    std::this_thread::sleep_for(kPollInterval);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

std::string TmuxSession::query(std::string_view format) {
  std::string out = tmux("display-message -p" + std::string(kTarget) + shell_quote(format));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string TmuxSession::recorded_output() const { return read_file(record_file_); }

std::vector<std::string> row_history(std::string_view out, int row) {
  constexpr int kRows = 25, kCols = 80;
  std::vector<std::string> cells(kRows * kCols, " ");
  int r = 1, c = 1;
  std::vector<std::string> history;
  // Adds the watched row to the history if its text differs from the last entry; a row outside 1
  // to 25 gives an empty history.
  auto note = [&] {
    if (row < 1 || row > kRows) return;
    std::string text;
    for (int k = 0; k < kCols; ++k) text += cells[(row - 1) * kCols + k];
    text.erase(text.find_last_not_of(' ') + 1);
    if (history.empty() || history.back() != text) history.push_back(text);
  };
  for (size_t i = 0; i < out.size();) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1B && i + 1 < out.size() && out[i + 1] == '[') {
      size_t j = i + 2;
      while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7E)) ++j;
      // A sequence cut off at the end of the recording ends the replay.
      if (j >= out.size()) break;
      const std::string params(out.substr(i + 2, j - i - 2));
      if (out[j] == 'H') {
        const size_t semi = params.find(';');
        // ESC [ 5 ; 10 H moves to row 5, column 10; without parameters the cursor goes to 1, 1.
        r = params.empty() ? 1 : std::atoi(params.c_str());
        c = semi == std::string::npos ? 1 : std::atoi(params.c_str() + semi + 1);
      } else if (out[j] == 'J' && params == "2") {
        std::fill(cells.begin(), cells.end(), " ");
        note();
      }
      i = j + 1;
    } else if (b == 0x1B) {
      // ESC ( and ESC ) carry one more byte, the character set, so three bytes are skipped,
      // otherwise two.
      i += (i + 1 < out.size() && (out[i + 1] == '(' || out[i + 1] == ')')) ? 3 : 2;
    } else if (b < 0x20 || b == 0x7F) {
      ++i;
    } else {
      // The lead byte tells the length of a UTF-8 character, which is kept whole in one cell: 0xC3
      // starts one of two bytes. The next line keeps the length within the input.
      size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      n = std::min(n, out.size() - i);
      if (r >= 1 && r <= kRows && c >= 1 && c <= kCols)
        cells[(r - 1) * kCols + (c - 1)] = std::string(out.substr(i, n));
      // Noted after each character, so partly drawn text counts too: AB written on an empty row
      // adds A and then AB.
      if (r == row) note();
      // The cursor stays in column 80 instead of wrapping, so further characters replace that cell
      // until the next move.
      if (c < kCols) ++c;
      i += n;
    }
  }
  return history;
}

}  // namespace corvane::testing

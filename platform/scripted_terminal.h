// A terminal for tests: keys come from a list, frames are kept as cells.
//
// When its keys run out, read_key() throws ScriptExhausted, so that a test of a whole
// program ends deterministically instead of waiting.
#pragma once

#include <deque>
#include <functional>
#include <string_view>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace corvane::platform {

class ScriptedTerminal : public Terminal {
 public:
  ScriptedTerminal() = default;
  explicit ScriptedTerminal(std::initializer_list<uint16_t> keys) { push(keys); }

  void present(const CellGrid& grid) override {
    frame_ = grid;
    ++presents_;
    if (on_present) on_present(grid);
  }
  uint16_t read_key() override;
  bool last_key_pasted() const override { return last_paste_ != 0; }
  bool key_waiting() override { return !keys_.empty() && !keys_.front().idle; }
  // At an idle step of the script: takes the step, runs on_idle, and watches fd for up to
  // timeout_ms as a real terminal does while nobody types; false. Otherwise true.
  bool wait_key(int fd, int timeout_ms) override;
  // A paste rings at most once for all that was refused of it, as a real terminal does.
  void beep(int, int) override {
    if (last_paste_ != 0 && rung_paste_ == last_paste_) return;
    rung_paste_ = last_paste_;
    ++beeps_;
  }
  void set_cursor(int row, int col, CursorShape shape) override {
    cursor_row_ = row;
    cursor_col_ = col;
    cursor_shape_ = shape;
  }

  // Adds keys to the end of the script.
  void push(uint16_t key) { keys_.push_back({key, 0}); }
  void push(std::initializer_list<uint16_t> keys) {
    for (uint16_t k : keys) push(k);
  }
  // Adds an idle step: here the user types nothing for a while (the program waits; a key
  // wait that watches something beside the keyboard sees it, and on_idle runs). read_key()
  // passes over it.
  void idle() { keys_.push_back({0, 0, true}); }
  // Adds each character of text as a printable key.
  void type(std::string_view text);
  // Adds text as a bracketed paste brings it: each character a pasted key, CR, LF and CR LF
  // one pasted Enter (a line break), Tab a pasted Tab; other control bytes are dropped.
  void paste(std::string_view text);

  // Called after each key is read (lets a test look at the screen between keys).
  std::function<void(uint16_t)> on_key;
  // Called at each idle step a key wait takes (lets a test act while the program waits).
  std::function<void()> on_idle;
  // Called with every frame presented (lets a test see what shows only between keys).
  std::function<void(const CellGrid&)> on_present;

  const CellGrid& frame() const { return frame_; }
  int beeps() const { return beeps_; }
  int presents() const { return presents_; }
  size_t keys_left() const { return keys_.size(); }
  size_t keys_read() const { return read_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  CursorShape cursor_shape() const { return cursor_shape_; }

 private:
  struct Key {
    uint16_t code;
    uint64_t paste;     // the paste it belongs to (counted from 1), 0 when typed
    bool idle = false;  // an idle step, no key
  };
  std::deque<Key> keys_;
  uint64_t pastes_ = 0;
  uint64_t last_paste_ = 0;  // the paste of the key read last
  uint64_t rung_paste_ = 0;  // the paste that has rung already
  CellGrid frame_{};
  int beeps_ = 0;
  int presents_ = 0;
  size_t read_ = 0;
  int cursor_row_ = 0, cursor_col_ = 0;
  CursorShape cursor_shape_ = CursorShape::Hidden;
};

}  // namespace corvane::platform

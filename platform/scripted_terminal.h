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
  explicit ScriptedTerminal(std::initializer_list<uint16_t> keys) : keys_(keys) {}

  void present(const CellGrid& grid) override {
    frame_ = grid;
    ++presents_;
    if (on_present) on_present(grid);
  }
  uint16_t read_key() override;
  bool key_waiting() override { return !keys_.empty(); }
  void beep(int, int) override { ++beeps_; }
  void set_cursor(int row, int col, CursorShape shape) override {
    cursor_row_ = row;
    cursor_col_ = col;
    cursor_shape_ = shape;
  }

  // Adds keys to the end of the script.
  void push(uint16_t key) { keys_.push_back(key); }
  void push(std::initializer_list<uint16_t> keys) { keys_.insert(keys_.end(), keys); }
  // Adds each character of text as a printable key.
  void type(std::string_view text);

  // Called after each key is read (lets a test look at the screen between keys).
  std::function<void(uint16_t)> on_key;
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
  std::deque<uint16_t> keys_;
  CellGrid frame_{};
  int beeps_ = 0;
  int presents_ = 0;
  size_t read_ = 0;
  int cursor_row_ = 0, cursor_col_ = 0;
  CursorShape cursor_shape_ = CursorShape::Hidden;
};

}  // namespace corvane::platform

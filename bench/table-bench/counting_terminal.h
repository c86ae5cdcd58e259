// A terminal for the bench: keys from a list, and for every frame presented the bytes a
// terminal is sent to show it.
//
// Two counts are kept, both of the program's own renderer. `bytes` is what it sends to an
// xterm-style terminal: the cells that changed since the last frame, after moving whole bands
// of rows with a scroll region where a band of the new frame is the old picture shifted up or
// down. `diff_bytes` is what it sends with the moves turned off: the changed cells alone.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/cells.h"
#include "platform/renderer.h"
#include "platform/terminal.h"

namespace corvane::bench {

class CountingTerminal : public platform::Terminal {
 public:
  CountingTerminal();

  void present(const platform::CellGrid& grid) override;
  uint16_t read_key() override;  // throws platform::ScriptExhausted when the keys run out
  bool key_waiting() override { return !keys_.empty(); }
  void beep(int, int) override {}
  void set_cursor(int, int, platform::CursorShape) override {}

  void push(uint16_t key) { keys_.push_back(key); }
  void push(const std::vector<uint16_t>& keys) {
    keys_.insert(keys_.end(), keys.begin(), keys.end());
  }

  // Starts counting afresh (the picture on the terminal is kept).
  void reset_counts() { bytes_ = diff_bytes_ = 0; }
  uint64_t bytes() const { return bytes_; }
  uint64_t diff_bytes() const { return diff_bytes_; }
  // The two counts of the last frame presented alone.
  uint64_t last_bytes() const { return last_bytes_; }
  uint64_t last_diff_bytes() const { return last_diff_; }

 private:
  platform::Renderer renderer_;       // as on an xterm-style terminal
  platform::Renderer diff_renderer_;  // the same without moving rows
  bool first_ = true;
  std::deque<uint16_t> keys_;
  uint64_t bytes_ = 0, diff_bytes_ = 0;
  uint64_t last_bytes_ = 0, last_diff_ = 0;
};

}  // namespace corvane::bench

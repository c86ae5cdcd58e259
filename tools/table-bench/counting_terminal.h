// A terminal for the bench: keys from a list, and for every frame presented the bytes a
// terminal would be sent to show it.
//
// Two counts are kept. `diff_bytes` are the bytes of the program's own renderer, which sends
// the cells that changed since the last frame. `scroll_bytes` are those of a renderer that
// also moves whole rows with a scroll region (DECSTBM and SU/SD) when a band of rows of the
// new frame equals the old frame shifted up or down: the scroll sequence plus the cells that
// still differ afterwards. The second shows what the program itself draws for a key.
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
  void push(const std::vector<uint16_t>& keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }

  // Starts counting afresh (the picture on the terminal is kept).
  void reset_counts() { diff_bytes_ = scroll_bytes_ = 0; }
  uint64_t diff_bytes() const { return diff_bytes_; }
  uint64_t scroll_bytes() const { return scroll_bytes_; }
  // The two counts of the last frame presented alone.
  uint64_t last_diff_bytes() const { return last_diff_; }
  uint64_t last_scroll_bytes() const { return last_scroll_; }

 private:
  platform::Renderer renderer_;
  platform::CellGrid shown_{};  // what the terminal shows
  bool first_ = true;
  std::deque<uint16_t> keys_;
  uint64_t diff_bytes_ = 0, scroll_bytes_ = 0;
  uint64_t last_diff_ = 0, last_scroll_ = 0;
};

// Bytes a cell-diff renderer sends to turn `from` into `to`: a cursor move for every run of
// changed cells, a colour change where the attribute differs from the last one sent, and
// each glyph as UTF-8.
uint64_t diff_cost(const platform::CellGrid& from, const platform::CellGrid& to);

// The cheapest of the plain diff and every single scroll of a band of rows by 1 to 12 rows.
uint64_t scroll_cost(const platform::CellGrid& from, const platform::CellGrid& to);

}  // namespace corvane::bench

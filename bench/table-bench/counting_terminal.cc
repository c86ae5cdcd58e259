/*
 * Renders each presented grid twice, with and without scroll moves, and sums only the lengths of
 * the output, which goes nowhere; keys come from a queue.
 */
#include "bench/table-bench/counting_terminal.h"

#include <string>

namespace corvane::bench {

CountingTerminal::CountingTerminal()
    : renderer_(platform::RenderOptions{.scrolling = platform::Scrolling::ScrollUpDown}),
      diff_renderer_(platform::RenderOptions{.scrolling = platform::Scrolling::Off}) {}

void CountingTerminal::present(const platform::CellGrid& grid) {
  // Both renderers must be given every frame, even the uncounted first, because each sends only
  // what changed since its last one.
  const size_t sent = renderer_.frame(grid, platform::CursorState{}).size();
  const size_t diff = diff_renderer_.frame(grid, platform::CursorState{}).size();
  // reset_counts leaves first_ alone, so a later run's opening frame is counted.
  if (first_) {
    first_ = false;
    return;  // the first frame draws everything; it is not a key's output
  }
  last_bytes_ = sent;
  last_diff_ = diff;
  bytes_ += sent;
  diff_bytes_ += diff;
}

uint16_t CountingTerminal::read_key() {
  if (keys_.empty()) throw platform::ScriptExhausted{};
  const uint16_t k = keys_.front();
  keys_.pop_front();
  return k;
}

}  // namespace corvane::bench

#include "tools/table-bench/counting_terminal.h"

#include <algorithm>
#include <string>

#include "platform/cp437.h"

namespace corvane::bench {

using platform::CellGrid;
using platform::kCols;
using platform::kRows;

namespace {

constexpr uint64_t kMoveBytes = 8;      // ESC [ rr ; cc H
constexpr uint64_t kColourBytes = 12;   // ESC [ 0 ; 9x ; 4x m
constexpr uint64_t kScrollBytes = 16;   // ESC [ t ; b r, ESC [ n S (or T), ESC [ r
constexpr int kMaxShift = 12;
constexpr int kMinBand = 3;             // a scroll is tried for bands of at least 3 rows

uint64_t glyph_bytes(uint8_t ch) {
  const char32_t u = platform::cp437_to_unicode(ch);
  return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

bool same_row(const CellGrid& a, int ra, const CellGrid& b, int rb) {
  for (int c = 1; c <= kCols; ++c)
    if (!(a.at(ra, c) == b.at(rb, c))) return false;
  return true;
}

}  // namespace

uint64_t diff_cost(const CellGrid& from, const CellGrid& to) {
  uint64_t bytes = 0;
  int attr = -1;
  for (int r = 1; r <= kRows; ++r) {
    bool in_run = false;
    for (int c = 1; c <= kCols; ++c) {
      const auto& a = from.at(r, c);
      const auto& b = to.at(r, c);
      if (a == b) {
        in_run = false;
        continue;
      }
      if (!in_run) bytes += kMoveBytes;
      in_run = true;
      if (b.attr != attr) {
        bytes += kColourBytes;
        attr = b.attr;
      }
      bytes += glyph_bytes(b.ch);
    }
  }
  return bytes;
}

uint64_t scroll_cost(const CellGrid& from, const CellGrid& to) {
  uint64_t best = diff_cost(from, to);
  for (int shift = -kMaxShift; shift <= kMaxShift; ++shift) {
    if (shift == 0) continue;
    // Longest band of rows r with to[r] == from[r + shift].
    int run = 0, best_run = 0, best_end = 0;
    for (int r = 1; r <= kRows; ++r) {
      const int src = r + shift;
      if (src >= 1 && src <= kRows && same_row(to, r, from, src)) {
        if (++run > best_run) {
          best_run = run;
          best_end = r;
        }
      } else {
        run = 0;
      }
    }
    if (best_run < kMinBand) continue;
    // Scrolling the region [lo, hi] by the shift brings the band into place and blanks the
    // rows the shift frees.
    const int band_top = best_end - best_run + 1;
    const int lo = shift > 0 ? band_top : std::max(1, band_top + shift);
    const int hi = shift > 0 ? std::min(kRows, best_end + shift) : best_end;
    CellGrid moved = from;
    if (shift > 0) {
      for (int r = lo; r <= hi; ++r)
        for (int c = 1; c <= kCols; ++c)
          moved.at(r, c) = r + shift <= hi ? from.at(r + shift, c) : platform::Cell{' ', from.at(r, c).attr};
    } else {
      for (int r = hi; r >= lo; --r)
        for (int c = 1; c <= kCols; ++c)
          moved.at(r, c) = r + shift >= lo ? from.at(r + shift, c) : platform::Cell{' ', from.at(r, c).attr};
    }
    best = std::min(best, kScrollBytes + diff_cost(moved, to));
  }
  return best;
}

CountingTerminal::CountingTerminal() : renderer_(platform::RenderOptions{}) {}

void CountingTerminal::present(const CellGrid& grid) {
  const std::string bytes = renderer_.frame(grid, platform::CursorState{});
  if (first_) {
    first_ = false;
    shown_ = grid;
    return;  // the first frame draws everything; it is not a key's output
  }
  last_diff_ = bytes.size();
  last_scroll_ = scroll_cost(shown_, grid);
  diff_bytes_ += last_diff_;
  scroll_bytes_ += last_scroll_;
  shown_ = grid;
}

uint16_t CountingTerminal::read_key() {
  if (keys_.empty()) throw platform::ScriptExhausted{};
  const uint16_t k = keys_.front();
  keys_.pop_front();
  return k;
}

}  // namespace corvane::bench

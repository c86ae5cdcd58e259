#include "platform/renderer.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/cp437.h"

namespace corvane::platform {
namespace {

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kPlainSgr = "\x1b[0m";
constexpr std::string_view kClearScreen = "\x1b[0m\x1b[2J";
constexpr std::string_view kResetRegion = "\x1b[r";
constexpr std::string_view kDecOn = "\x1b(0", kDecOff = "\x1b(B";
constexpr std::string_view kHideCursor = "\x1b[?25l", kShowCursor = "\x1b[?25h";
// DECSCUSR shapes: blinking underline for overwrite, blinking block for insert, as on the PC.
constexpr std::string_view kOverwriteShape = "\x1b[3 q", kInsertShape = "\x1b[1 q";

// PC colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey) to
// the ANSI colour number (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white).
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kSgrForeground = 30, kSgrBrightForeground = 90, kSgrBackground = 40;
constexpr int kBrightBit = 0x08, kBlinkBit = 0x80;

void append_utf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Pictures of the control range, which some terminals draw two columns wide: the cell after
// one is placed explicitly.
bool width_uncertain(uint8_t ch) { return ch != 0 && ch < 0x20; }

// ESC [ a ; b final, or ESC [ a final when b is 0.
void append_csi(std::string& out, int a, int b, char final) {
  out += kCsi;
  out += std::to_string(a);
  if (b != 0) {
    out += ';';
    out += std::to_string(b);
  }
  out += final;
}

// Rough sizes of what a frame sends, to choose between moving rows and drawing them: a cursor
// move, a colour change, a scroll with its region set and reset.
constexpr int kMoveCost = 7, kColourCost = 10, kScrollCost = 20;
// Moves of rows tried in one frame.
constexpr int kMaxMoves = 4;

int glyph_cost(uint8_t ch) { return ch >= 0x20 && ch < 0x7F ? 1 : 3; }

// Roughly the bytes draw() sends to turn the row `from` (null: not known) into `to`; 0 when
// they are the same.
int row_cost(const Cell* from, const Cell* to) {
  int cost = 0, attr = -1;
  bool in_run = false;
  for (int c = 0; c < kCols; ++c) {
    if (from != nullptr && from[c] == to[c]) {
      in_run = false;
      continue;
    }
    if (!in_run) cost += kMoveCost;
    in_run = true;
    if (to[c].attr != attr) {
      cost += kColourCost;
      attr = to[c].attr;
    }
    cost += glyph_cost(to[c].ch);
  }
  return cost;
}

uint64_t row_hash(const Cell* row) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (int c = 0; c < kCols; ++c) {
    h = (h ^ row[c].ch) * 1099511628211ull;
    h = (h ^ row[c].attr) * 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string Renderer::sgr(uint8_t attr) const {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string s = "0;";
  if ((fg & kBrightBit) && options_.sixteen_colours) {
    s += std::to_string(kSgrBrightForeground + kAnsiOfPc[fg & 0x07]);
  } else {
    if (fg & kBrightBit) s += "1;";
    s += std::to_string(kSgrForeground + kAnsiOfPc[fg & 0x07]);
  }
  s += ';';
  s += std::to_string(kSgrBackground + kAnsiOfPc[bg]);
  if (attr & kBlinkBit) s += ";5";
  return s;
}

void Renderer::move_to(std::string& out, Shown& s, int row, int col) const {
  if (row == s.row && col == s.col) return;
  out += kCsi;
  out += std::to_string(row);
  out += ';';
  out += std::to_string(col);
  out += 'H';
  s.row = row;
  s.col = col;
}

void Renderer::put_glyph(std::string& out, Shown& s, uint8_t ch) const {
  if (options_.charset == Charset::Utf8) {
    append_utf8(out, cp437_to_unicode(ch));
    return;
  }
  const NarrowGlyph g = cp437_narrow(ch, options_.charset == Charset::DecGraphics);
  if (g.dec_graphics != s.dec) out += g.dec_graphics ? kDecOn : kDecOff;
  s.dec = g.dec_graphics;
  out += g.ch;
}

void Renderer::draw(std::string& out, Shown& s, const CellGrid& grid) const {
  for (int r = 1; r <= kRows; ++r) {
    const bool stale = s.stale[r - 1];
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = grid.at(r, c);
      if (!stale && cell == s.cells.at(r, c)) continue;
      move_to(out, s, r, c);
      if (cell.attr != s.attr) {
        out += kCsi;
        out += sgr(cell.attr);
        out += 'm';
        s.attr = cell.attr;
      }
      put_glyph(out, s, cell.ch);
      // The last column leaves the cursor where it is (autowrap is off); after a picture of
      // uncertain width, the position is not known.
      s.col = (c == kCols || width_uncertain(cell.ch)) ? 0 : c + 1;
    }
  }
  if (s.dec) {
    out += kDecOff;
    s.dec = false;
  }
  s.cells = grid;
  s.stale.fill(false);
}

void Renderer::scroll(std::string& out, Shown& s, const Shift& shift) const {
  // The rows a move blanks take the colour in force, across the whole width of a terminal
  // wider than the screen: with SGR 0 they stay as plain as the rest of it.
  if (s.attr != -1) {
    out += kPlainSgr;
    s.attr = -1;
  }
  const int n = std::abs(shift.lines);
  append_csi(out, shift.top, shift.bottom, 'r');
  if (options_.scrolling == Scrolling::InsertDelete) {
    // DL and IL work at the cursor's row, which has to be inside the region.
    append_csi(out, shift.top, 1, 'H');
    append_csi(out, n, 0, shift.lines > 0 ? 'M' : 'L');
  } else {
    append_csi(out, n, 0, shift.lines > 0 ? 'S' : 'T');
  }
  out += kResetRegion;
  s.row = s.col = 0;  // setting and resetting the region sends the cursor home

  const auto copy_row = [&s](int to, int from) {
    std::copy_n(&s.cells.at(from, 1), kCols, &s.cells.at(to, 1));
    s.stale[to - 1] = s.stale[from - 1];
  };
  if (shift.lines > 0) {
    for (int r = shift.top; r <= shift.bottom - n; ++r) copy_row(r, r + n);
    for (int r = shift.bottom - n + 1; r <= shift.bottom; ++r) s.stale[r - 1] = true;
  } else {
    for (int r = shift.bottom; r >= shift.top + n; --r) copy_row(r, r - n);
    for (int r = shift.top; r < shift.top + n; ++r) s.stale[r - 1] = true;
  }
}

std::optional<Renderer::Shift> Renderer::best_shift(const Shown& s, const CellGrid& grid) const {
  std::array<uint64_t, kRows + 1> old_hash{}, new_hash{};
  // Per row, and summed over rows 1..r: the bytes to draw the new row where it is (`keep`) and
  // over a blank row (`full`).
  std::array<int, kRows + 1> keep{}, full{}, keep_sum{}, full_sum{};
  for (int r = 1; r <= kRows; ++r) {
    old_hash[r] = row_hash(&s.cells.at(r, 1));
    new_hash[r] = row_hash(&grid.at(r, 1));
    full[r] = row_cost(nullptr, &grid.at(r, 1));
    keep[r] = s.stale[r - 1] ? full[r] : row_cost(&s.cells.at(r, 1), &grid.at(r, 1));
    keep_sum[r] = keep_sum[r - 1] + keep[r];
    full_sum[r] = full_sum[r - 1] + full[r];
  }
  const auto same = [&](int new_row, int old_row) {
    return !s.stale[old_row - 1] && new_hash[new_row] == old_hash[old_row] &&
           std::equal(&grid.at(new_row, 1), &grid.at(new_row, 1) + kCols, &s.cells.at(old_row, 1));
  };
  const int overhead = kScrollCost + (options_.scrolling == Scrolling::InsertDelete ? kMoveCost : 0);

  std::optional<Shift> best;
  int best_saving = 0;
  for (int k = 1 - kRows; k < kRows; ++k) {
    if (k == 0) continue;
    // Worth a look only when a row that has to change is found unchanged k rows away.
    bool found = false;
    for (int r = std::max(1, 1 - k); r <= std::min(kRows, kRows - k) && !found; ++r) {
      found = keep[r] > 0 && same(r, r + k);
    }
    if (!found) continue;
    // Summed over rows 1..r: the bytes to draw the new row over the old row k rows away.
    std::array<int, kRows + 1> moved_sum{};
    for (int r = 1; r <= kRows; ++r) {
      const int from = r + k;
      int cost = 0;
      if (from >= 1 && from <= kRows) {
        cost = s.stale[from - 1] ? full[r] : row_cost(&s.cells.at(from, 1), &grid.at(r, 1));
      }
      moved_sum[r] = moved_sum[r - 1] + cost;
    }
    const int n = std::abs(k);
    for (int top = 1; top <= kRows; ++top) {
      for (int bottom = top + n; bottom <= kRows; ++bottom) {
        // Up: rows top..bottom-n come from below, the last n are blanked. Down: the first n
        // are blanked, the rest come from above.
        const int cost = k > 0 ? moved_sum[bottom - n] - moved_sum[top - 1] + full_sum[bottom] - full_sum[bottom - n]
                               : full_sum[top + n - 1] - full_sum[top - 1] + moved_sum[bottom] - moved_sum[top + n - 1];
        const int saving = keep_sum[bottom] - keep_sum[top - 1] - cost - overhead;
        if (saving > best_saving) {
          best_saving = saving;
          best = Shift{top, bottom, k};
        }
      }
    }
  }
  return best;
}

std::string Renderer::frame(const CellGrid& grid, const CursorState& cursor_state) {
  std::string out;
  if (!valid_) {
    out += kHideCursor;
    out += kClearScreen;
    if (shown_.dec) out += kDecOff;
    shown_ = Shown{};
    shown_.stale.fill(true);
    cursor_known_ = false;
    valid_ = true;
  }
  // The differences alone, then moves of rows for as long as each makes the frame shorter.
  Shown result = shown_;
  std::string body;
  draw(body, result, grid);
  if (options_.scrolling != Scrolling::Off) {
    Shown moved = shown_;
    std::string moves;
    for (int i = 0; i < kMaxMoves; ++i) {
      const std::optional<Shift> shift = best_shift(moved, grid);
      if (!shift) break;
      Shown trial = moved;
      std::string trial_moves = moves;
      scroll(trial_moves, trial, *shift);
      Shown drawn = trial;
      std::string rest;
      draw(rest, drawn, grid);
      if (trial_moves.size() + rest.size() >= body.size()) break;
      moved = trial;
      moves = std::move(trial_moves);
      body = moves + rest;
      result = drawn;
    }
  }
  shown_ = result;
  if (!body.empty() && cursor_known_ && cursor_.shape != CursorShape::Hidden) {
    out += kHideCursor;  // no cursor running over the screen while it is drawn
    cursor_known_ = false;
  }
  out += body;
  out += cursor(cursor_state);
  return out;
}

std::string Renderer::cursor(const CursorState& c) {
  std::string out;
  if (cursor_known_ && c == cursor_) return out;
  if (c.shape == CursorShape::Hidden) {
    if (!cursor_known_ || cursor_.shape != CursorShape::Hidden) out += kHideCursor;
  } else {
    move_to(out, shown_, c.row, c.col);
    if (!cursor_known_ || cursor_.shape != c.shape) {
      out += c.shape == CursorShape::Insert ? kInsertShape : kOverwriteShape;
    }
    if (!cursor_known_ || cursor_.shape == CursorShape::Hidden) out += kShowCursor;
  }
  cursor_ = c;
  cursor_known_ = true;
  return out;
}

std::string Renderer::too_small(int rows, int cols) {
  std::string out;
  out += kHideCursor;
  out += kClearScreen;
  if (shown_.dec) out += kDecOff;
  out += "\x1b[1;1HCorvane needs a terminal of at least 80 columns and 25 rows.";
  out += "\x1b[2;1HThis one has ";
  out += std::to_string(cols);
  out += " columns and ";
  out += std::to_string(rows);
  out += " rows.";
  out += "\x1b[3;1HPlease enlarge the window; keys are ignored until then.";
  shown_ = Shown{};
  cursor_known_ = false;
  valid_ = false;
  return out;
}

}  // namespace corvane::platform

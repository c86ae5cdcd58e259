#include "platform/renderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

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

// A hash of the 80 cells of a row, as 20 words mixed independently of one another.
static_assert(sizeof(Cell) == 2 && kCols % 4 == 0);
uint64_t row_hash(const Cell* row) {
  uint64_t h = 0;
  for (int i = 0; i < kCols / 4; ++i) {
    uint64_t w;
    std::memcpy(&w, row + 4 * i, sizeof w);
    w = (w ^ (w >> 29)) * 0xBF58476D1CE4E5B9ull;
    h += std::rotl(w ^ (w >> 32), i);
  }
  return h;
}

// Stands in for the output string while the sizes of frames are weighed.
struct ByteCount {
  size_t bytes = 0;
  ByteCount& operator+=(std::string_view s) {
    bytes += s.size();
    return *this;
  }
  ByteCount& operator+=(char) {
    ++bytes;
    return *this;
  }
};

bool same_row(const Cell* a, const Cell* b) { return std::memcmp(a, b, kCols * sizeof(Cell)) == 0; }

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

namespace {
// The number of decimal digits of a row, a column or a distance between columns.
int digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }
}  // namespace

template <class Out>
void Renderer::move_to(Out& out, Shown& s, int row, int col) const {
  if (row == s.row && col == s.col) return;
  // Forward on the same row: CUF (ESC [ n C) is shorter than the full position.
  if (row == s.row && s.col > 0 && col > s.col &&
      3 + digits(col - s.col) < 4 + digits(row) + digits(col)) {
    out += kCsi;
    out += std::to_string(col - s.col);
    out += 'C';
    s.col = col;
    return;
  }
  out += kCsi;
  out += std::to_string(row);
  out += ';';
  out += std::to_string(col);
  out += 'H';
  s.row = row;
  s.col = col;
}

template <class Out>
void Renderer::put_glyph(Out& out, Shown& s, uint8_t ch) const {
  if (options_.charset == Charset::Utf8) {
    append_utf8(out, cp437_to_unicode(ch));
    return;
  }
  const NarrowGlyph g = cp437_narrow(ch, options_.charset == Charset::DecGraphics);
  if (g.dec_graphics != s.dec) out += g.dec_graphics ? kDecOn : kDecOff;
  s.dec = g.dec_graphics;
  out += g.ch;
}

// A short gap of unchanged cells before the next changed one on the cursor's row is sent
// again when that is cheaper than moving over it: the cells are in the colour in force and
// their glyphs are single-width and of the character set selected, so writing them shows
// what is already there.
template <class Out>
void Renderer::resend_gap(Out& out, Shown& s, const CellGrid& grid, int row, int col) const {
  const int move = 3 + digits(col - s.col);  // ESC [ n C
  int cost = 0;
  for (int c = s.col; c < col; ++c) {
    const Cell& cell = grid.at(row, c);
    if (cell.attr != s.attr || width_uncertain(cell.ch)) return;
    if (options_.charset == Charset::Utf8) {
      const char32_t u = cp437_to_unicode(cell.ch);
      cost += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    } else {
      if (cp437_narrow(cell.ch, options_.charset == Charset::DecGraphics).dec_graphics != s.dec)
        return;
      cost += 1;
    }
    if (cost > move) return;
  }
  for (int c = s.col; c < col; ++c) put_glyph(out, s, grid.at(row, c).ch);
  s.col = col;
}

template <class Out>
void Renderer::draw(Out& out, Shown& s, const CellGrid& grid) const {
  for (int r = 1; r <= kRows; ++r) {
    const bool stale = s.stale[r - 1];
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = grid.at(r, c);
      if (!stale && cell == s.cells.at(r, c)) continue;
      if (r == s.row && c > s.col && s.col > 0) resend_gap(out, s, grid, r, c);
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
  const auto old_row = [&s](int r) { return &s.cells.at(r, 1); };
  const auto new_row = [&grid](int r) { return &grid.at(r, 1); };
  std::array<bool, kRows + 1> changed{};
  bool any_changed = false;
  for (int r = 1; r <= kRows; ++r) {
    changed[r] = s.stale[r - 1] || !same_row(old_row(r), new_row(r));
    any_changed = any_changed || changed[r];
  }
  if (!any_changed) return std::nullopt;

  // The distances by which a row that has to change is found, unchanged, elsewhere on the
  // terminal: the only moves worth a look. Index k + kRows, k from -24 to 24.
  std::array<uint64_t, kRows + 1> old_hash{}, new_hash{};
  for (int r = 1; r <= kRows; ++r) {
    if (!s.stale[r - 1]) old_hash[r] = row_hash(old_row(r));
    if (changed[r]) new_hash[r] = row_hash(new_row(r));
  }
  std::array<bool, 2 * kRows> distance{};
  bool any_distance = false;
  for (int r = 1; r <= kRows; ++r) {
    if (!changed[r]) continue;
    for (int from = 1; from <= kRows; ++from) {
      if (from == r || s.stale[from - 1] || distance[from - r + kRows] ||
          old_hash[from] != new_hash[r])
        continue;
      if (!same_row(old_row(from), new_row(r))) continue;
      distance[from - r + kRows] = true;
      any_distance = true;
    }
  }
  if (!any_distance) return std::nullopt;

  // Per row, and summed over rows 1..r: the bytes to draw the new row where it is (`keep`) and
  // over a blank row (`full`).
  std::array<int, kRows + 1> full{}, keep_sum{}, full_sum{};
  for (int r = 1; r <= kRows; ++r) {
    full[r] = row_cost(nullptr, new_row(r));
    const int keep = !changed[r] ? 0 : s.stale[r - 1] ? full[r] : row_cost(old_row(r), new_row(r));
    keep_sum[r] = keep_sum[r - 1] + keep;
    full_sum[r] = full_sum[r - 1] + full[r];
  }
  const int overhead =
      kScrollCost + (options_.scrolling == Scrolling::InsertDelete ? kMoveCost : 0);

  std::optional<Shift> best;
  int best_saving = 0;
  for (int k = 1 - kRows; k < kRows; ++k) {
    if (!distance[k + kRows]) continue;
    // Summed over rows 1..r: the bytes to draw the new row over the old row k rows away.
    std::array<int, kRows + 1> moved_sum{};
    for (int r = 1; r <= kRows; ++r) {
      const int from = r + k;
      int cost = 0;
      if (from >= 1 && from <= kRows) {
        cost = s.stale[from - 1] ? full[r] : row_cost(old_row(from), new_row(r));
      }
      moved_sum[r] = moved_sum[r - 1] + cost;
    }
    const int n = std::abs(k);
    for (int top = 1; top <= kRows; ++top) {
      for (int bottom = top + n; bottom <= kRows; ++bottom) {
        // Up: rows top..bottom-n come from below, the last n are blanked. Down: the first n
        // are blanked, the rest come from above.
        const int cost = k > 0 ? moved_sum[bottom - n] - moved_sum[top - 1] + full_sum[bottom] -
                                     full_sum[bottom - n]
                               : full_sum[top + n - 1] - full_sum[top - 1] + moved_sum[bottom] -
                                     moved_sum[top + n - 1];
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
  // Moves of rows for as long as each makes the frame shorter, then the differences left.
  std::string body;
  if (options_.scrolling != Scrolling::Off) {
    const auto drawn_size = [this, &grid](Shown s) {
      ByteCount count;
      draw(count, s, grid);
      return count.bytes;
    };
    std::optional<size_t> best;  // weighed once a move is in sight
    Shown moved = shown_;
    for (int i = 0; i < kMaxMoves; ++i) {
      const std::optional<Shift> shift = best_shift(moved, grid);
      if (!shift) break;
      if (!best) best = drawn_size(shown_);
      Shown trial = moved;
      std::string trial_moves = body;
      scroll(trial_moves, trial, *shift);
      const size_t size = trial_moves.size() + drawn_size(trial);
      if (size >= *best) break;
      best = size;
      moved = trial;
      body = std::move(trial_moves);
    }
    shown_ = moved;
  }
  draw(body, shown_, grid);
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

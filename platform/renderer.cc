#include "platform/renderer.h"

#include <array>

#include "platform/cp437.h"

namespace corvane::platform {
namespace {

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kClearScreen = "\x1b[0m\x1b[2J";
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

void Renderer::move_to(std::string& out, int row, int col) {
  if (row == row_ && col == col_) return;
  out += kCsi;
  out += std::to_string(row);
  out += ';';
  out += std::to_string(col);
  out += 'H';
  row_ = row;
  col_ = col;
}

void Renderer::put_glyph(std::string& out, uint8_t ch) {
  if (options_.charset == Charset::Utf8) {
    append_utf8(out, cp437_to_unicode(ch));
    return;
  }
  const NarrowGlyph g = cp437_narrow(ch, options_.charset == Charset::DecGraphics);
  if (g.dec_graphics != dec_) out += g.dec_graphics ? kDecOn : kDecOff;
  dec_ = g.dec_graphics;
  out += g.ch;
}

std::string Renderer::frame(const CellGrid& grid, const CursorState& cursor_state) {
  std::string out;
  if (!valid_) {
    out += kHideCursor;
    out += kClearScreen;
    if (dec_) out += kDecOff;
    dec_ = false;
    attr_ = -1;
    row_ = col_ = 0;
    cursor_known_ = false;
  }
  bool drawn = false;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = grid.at(r, c);
      if (valid_ && cell == last_.at(r, c)) continue;
      if (!drawn && cursor_known_ && cursor_.shape != CursorShape::Hidden) {
        out += kHideCursor;  // no cursor running over the screen while it is drawn
        cursor_known_ = false;
      }
      drawn = true;
      move_to(out, r, c);
      if (cell.attr != attr_) {
        out += kCsi;
        out += sgr(cell.attr);
        out += 'm';
        attr_ = cell.attr;
      }
      put_glyph(out, cell.ch);
      // The last column leaves the cursor where it is (autowrap is off); after a picture of
      // uncertain width, the position is not known.
      col_ = (c == kCols || width_uncertain(cell.ch)) ? 0 : c + 1;
    }
  }
  if (dec_) {
    out += kDecOff;
    dec_ = false;
  }
  last_ = grid;
  valid_ = true;
  out += cursor(cursor_state);
  return out;
}

std::string Renderer::cursor(const CursorState& c) {
  std::string out;
  if (cursor_known_ && c == cursor_) return out;
  if (c.shape == CursorShape::Hidden) {
    if (!cursor_known_ || cursor_.shape != CursorShape::Hidden) out += kHideCursor;
  } else {
    move_to(out, c.row, c.col);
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
  if (dec_) out += kDecOff;
  out += "\x1b[1;1HCorvane needs a terminal of at least 80 columns and 25 rows.";
  out += "\x1b[2;1HThis one has ";
  out += std::to_string(cols);
  out += " columns and ";
  out += std::to_string(rows);
  out += " rows.";
  out += "\x1b[3;1HPlease enlarge the window; keys are ignored until then.";
  dec_ = false;
  attr_ = -1;
  row_ = col_ = 0;
  cursor_known_ = false;
  valid_ = false;
  return out;
}

}  // namespace corvane::platform

// The 25x80 cell grid to the bytes a terminal needs to show it.
//
// Each frame is sent as one string: cursor moves (CUP, ESC [ row ; col H, or CUF, ESC [ n C,
// forward on the same row, or the few unchanged cells between two changes sent again where
// that is shorter), colours (SGR) and the characters of the cells that changed since the
// last frame; the first frame after
// invalidate() clears the terminal and draws every cell. Colour attributes (platform/cells.h)
// become SGR codes: the eight PC colours map to the ANSI ones (their order differs), bright
// foregrounds to 90-97, or to bold with 30-37 where the terminal has only eight colours;
// backgrounds to 40-47; the blink bit to SGR 5. Characters are code page 437: sent as UTF-8,
// or as ASCII with the DEC line-drawing set (ESC ( 0 ... ESC ( B) for the frame characters.
// The cursor goes last: hidden (ESC [ ? 25 l), or placed and shown (ESC [ ? 25 h) with its
// shape (DECSCUSR, ESC [ n SP q): an underline when overwriting, a block when inserting.
//
// When a band of rows of the new frame is the old picture moved up or down by whole rows (a
// table scrolled by one row, say), the terminal is told to move them itself: a scroll region
// around the band (DECSTBM, ESC [ top ; bottom r), the move (SU/SD, ESC [ n S or T; or DL/IL,
// ESC [ n M or L, on terminals without SU/SD), and the region reset (ESC [ r). Only the rows
// the move leaves blank and the cells that still differ are drawn after it. A move is made only
// when it makes the frame shorter than drawing the differences alone.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/cells.h"
#include "platform/terminal.h"

namespace corvane::platform {

enum class Charset { Utf8, DecGraphics, Ascii };

// How whole rows are moved: not at all, or inside a scroll region by SU/SD, or by DL/IL.
enum class Scrolling { Off, ScrollUpDown, InsertDelete };

struct RenderOptions {
  Charset charset = Charset::Utf8;
  bool sixteen_colours = true;
  Scrolling scrolling = Scrolling::ScrollUpDown;
};

struct CursorState {
  int row = 1, col = 1;
  CursorShape shape = CursorShape::Hidden;
  bool operator==(const CursorState&) const = default;
};

class Renderer {
 public:
  explicit Renderer(RenderOptions options) : options_(options) {}

  // The bytes that turn the terminal's picture into `grid` with the cursor as given; empty
  // when nothing changed.
  std::string frame(const CellGrid& grid, const CursorState& cursor);

  // The bytes that bring only the cursor up to date.
  std::string cursor(const CursorState& cursor);

  // Forgets what the terminal shows: the next frame draws everything.
  void invalidate() { valid_ = false; }

  // The notice shown instead of the screen while the terminal has fewer than 25 rows or 80
  // columns; it invalidates the frame.
  std::string too_small(int rows, int cols);

  // SGR parameters for an attribute byte, without ESC [ and m (e.g. "0;37;40").
  std::string sgr(uint8_t attr) const;

 private:
  // What the terminal shows and the state it is in, as far as the bytes sent so far tell.
  struct Shown {
    CellGrid cells{};
    std::array<bool, kRows>
        stale{};           // rows whose picture is not known (cleared, or blanked by a move)
    int attr = -1;         // SGR in force; -1 for none of ours (SGR 0 once the frame is valid)
    bool dec = false;      // DEC line-drawing set selected
    int row = 0, col = 0;  // cursor position, 0 unknown
  };
  // The rows top..bottom moved by `lines`: up when positive, down when negative.
  struct Shift {
    int top, bottom, lines;
  };

  // `Out` is the output string, or a count of its bytes.
  template <class Out>
  void move_to(Out& out, Shown& s, int row, int col) const;
  template <class Out>
  void resend_gap(Out& out, Shown& s, const CellGrid& grid, int row, int col) const;
  template <class Out>
  void put_glyph(Out& out, Shown& s, uint8_t ch) const;
  // Draws the cells of `grid` that differ from what `s` shows, and every cell of a stale row.
  template <class Out>
  void draw(Out& out, Shown& s, const CellGrid& grid) const;
  // Moves rows on the terminal and in `s` alike.
  void scroll(std::string& out, Shown& s, const Shift& shift) const;
  // The move that looks as if it saved the most bytes on the way from `s` to `grid`, if any does.
  std::optional<Shift> best_shift(const Shown& s, const CellGrid& grid) const;

  RenderOptions options_;
  bool valid_ = false;
  Shown shown_{};
  CursorState cursor_{};  // cursor shown, as last sent
  bool cursor_known_ = false;
};

}  // namespace corvane::platform

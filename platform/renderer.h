// The 25x80 cell grid to the bytes a terminal needs to show it.
//
// Each frame is sent as one string: cursor moves (CUP, ESC [ row ; col H), colours (SGR) and
// the characters of the cells that changed since the last frame; the first frame after
// invalidate() clears the terminal and draws every cell. Colour attributes (platform/cells.h)
// become SGR codes: the eight PC colours map to the ANSI ones (their order differs), bright
// foregrounds to 90-97, or to bold with 30-37 where the terminal has only eight colours;
// backgrounds to 40-47; the blink bit to SGR 5. Characters are code page 437: sent as UTF-8,
// or as ASCII with the DEC line-drawing set (ESC ( 0 ... ESC ( B) for the frame characters.
// The cursor goes last: hidden (ESC [ ? 25 l), or placed and shown (ESC [ ? 25 h) with its
// shape (DECSCUSR, ESC [ n SP q): an underline when overwriting, a block when inserting.
#pragma once

#include <string>

#include "platform/cells.h"
#include "platform/terminal.h"

namespace corvane::platform {

enum class Charset { Utf8, DecGraphics, Ascii };

struct RenderOptions {
  Charset charset = Charset::Utf8;
  bool sixteen_colours = true;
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
  void move_to(std::string& out, int row, int col);
  void put_glyph(std::string& out, uint8_t ch);

  RenderOptions options_;
  CellGrid last_{};
  bool valid_ = false;
  // What the terminal is in now, as far as the bytes sent so far tell.
  int attr_ = -1;              // SGR in force, -1 unknown
  bool dec_ = false;           // DEC line-drawing set selected
  int row_ = 0, col_ = 0;      // cursor position, 0 unknown
  CursorState cursor_{};       // cursor shown, as last sent
  bool cursor_known_ = false;
};

}  // namespace corvane::platform

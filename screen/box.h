// Framed boxes drawn straight into the screen cells: the help window and its messages, the
// stop box and the device error box.
//
// Frames use the code page 437 double-line characters. Text written with put_text is cut
// at the right edge of the screen; rows and columns outside the screen are left alone.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/cells.h"
#include "screen/frame.h"

namespace corvane::screen::box {

// The double-line frame (screen/frame.h), as cell characters.
inline constexpr uint8_t kTopLeft = uint8_t(screen::kDoubleLines.top_left),
                         kTopRight = uint8_t(screen::kDoubleLines.top_right),
                         kBottomLeft = uint8_t(screen::kDoubleLines.bottom_left),
                         kBottomRight = uint8_t(screen::kDoubleLines.bottom_right),
                         kHorizontal = uint8_t(screen::kDoubleLines.rule),
                         kVertical = uint8_t(screen::kDoubleLines.side);

// Bright white on red: the boxes that stop the program (the stop box, the device error box)
// and the help window's messages.
inline constexpr uint8_t kAlertColour = 0x4F;

// Writes text from (row, col) in attr.
void put_text(platform::CellGrid& g, int row, int col, std::string_view text, uint8_t attr);

// Draws a frame of rows x cols with its top-left corner at (row, col), blanks inside, and
// the title centred in the top line between blanks (" Program Stop ").
// REQUIRES: rows >= 2, cols >= 2.
void draw(platform::CellGrid& g, int row, int col, int rows, int cols, uint8_t attr,
          std::string_view title);

// Writes text centred in the inside of a box drawn at col with cols columns.
void put_centred(platform::CellGrid& g, int row, int col, int cols, std::string_view text,
                 uint8_t attr);

// Keeps a copy of the cells and puts it back when it goes, whatever way the box is left.
class SavedCells {
 public:
  explicit SavedCells(platform::CellGrid& g) : grid_(g), saved_(g) {}
  ~SavedCells() { grid_ = saved_; }
  SavedCells(const SavedCells&) = delete;
  SavedCells& operator=(const SavedCells&) = delete;

 private:
  platform::CellGrid& grid_;
  platform::CellGrid saved_;
};

}  // namespace corvane::screen::box

// The 25x80 text screen: one code page 437 character and one colour attribute per cell.
//
// Attribute byte: bits 0-3 foreground (8-15 bright), bits 4-6 background, bit 7 blink.
#pragma once

#include <array>
#include <cstdint>

namespace corvane::platform {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// Rows and columns are 1-based everywhere in the program; the grid stores them 0-based.
struct CellGrid {
  std::array<Cell, kRows * kCols> cells{};

  // REQUIRES: 1 <= row <= 25, 1 <= col <= 80.
  Cell& at(int row, int col) { return cells[(row - 1) * kCols + (col - 1)]; }
  const Cell& at(int row, int col) const { return cells[(row - 1) * kCols + (col - 1)]; }
  static bool inside(int row, int col) {
    return row >= 1 && row <= kRows && col >= 1 && col <= kCols;
  }
};

}  // namespace corvane::platform

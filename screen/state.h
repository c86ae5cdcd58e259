// The program-wide entry state of the screen layer: alert list, insert/overwrite mode,
// last output position, and what the help window found out about the help file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/screen.h"

namespace corvane::screen {

inline constexpr size_t kAlertCapacity = 16;

struct AlertEntry {
  uint16_t first = 0, last = 0;
};

struct ScreenLayer::State {
  std::vector<AlertEntry> alerts;
  bool insert_mode = false;          // program-wide Ins state, initially overwrite
  int out_row = 1, out_col = 1, out_width = 0;  // last output position
  // Help file: the path found at the first request (empty until then), and whether that
  // first request has been made.
  bool help_searched = false;
  std::string help_path;
};

}  // namespace corvane::screen

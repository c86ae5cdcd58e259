// Private to screen/. The program-wide entry state of the screen layer: alert list,
// insert/overwrite mode, last output position, and what the help window found out about the help
// file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cells.h"
#include "screen/screen.h"

namespace corvane::screen {

inline constexpr size_t kAlertCapacity = 16;

struct AlertEntry {
  uint16_t first = 0, last = 0;
};

struct ScreenLayer::State {
  std::vector<AlertEntry> alerts;
  bool insert_mode = false;  // program-wide Ins state, initially overwrite
  // A digit field typed as written has completed by itself on its last digit before the
  // literals that end its picture (5'11 of 5'11"): typed next, they are taken as its own
  // and dropped, so that they do not run on into the next field.
  std::string trailing;
  // A key typed while a date waited for the rest of a four-digit year that was not part of
  // it (a letter): the date ended as typed, and the key is the next field's first key. It
  // belongs to the screen it was typed on: opening or closing a screen drops it.
  std::optional<uint16_t> carried;
  // Last output position; at start the whole screen, as the program clears it first.
  int out_row = 1, out_col = 1, out_width = platform::kCols;
  // Help file: where it was found at the first successful request (empty until then).
  std::string help_name;  // the help file name the path was found for
  std::string help_path;
};

}  // namespace corvane::screen

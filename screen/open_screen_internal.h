// Private to screen/. One entry of the screen stack: a window on the screen with its fields and
// entry state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cells.h"
#include "screen/description.h"

namespace corvane::screen {

// A field's state that lasts as long as its screen.
struct FieldState {
  int item = 0;          // index of the field's item in the description
  bool entered = false;  // completed forward at least once since the screen opened
  // Screen value, one per copy of the owning repeat group (one when not repeat-owned).
  std::vector<std::string> value;
  // Digit pictures, one per copy: the number the screen value stands for, when it is known
  // exactly (taken from the variable or completed by the editor). A date's text shows only
  // two digits of its year, so the text alone cannot give 1925 back.
  std::vector<std::optional<double>> held;
  // Menu fields: the choice items (indices into the description) and the current choice.
  std::vector<int> choices;
  int current_choice = 0;  // 0-based into choices
  // Menu fields: neighbours of each choice (index into choices, -1 none): up, down, left, right.
  std::vector<std::array<int, 4>> neighbours;
};

// Display fields' values, one per copy.
struct DisplayState {
  int item = 0;
  std::vector<std::string> value;
};

class OpenScreen {
 public:
  const ScreenDesc* desc = nullptr;
  std::vector<LocalRef> locals;
  int row = 1, col = 1;                   // screen position of the window's top-left cell
  int height = 1, width = 1;              // size of the window, within the screen
  uint8_t colour = 0x0F;                  // resolved window colour
  std::vector<platform::Cell> saved;      // cells under the window before it opened, row by row
  std::vector<uint8_t> normal, selected;  // resolved colours per item
  std::vector<FieldState> fields;         // field n is fields[n - 1]
  std::vector<DisplayState> displays;
  std::vector<int> field_of_item;    // item index -> field number (0 when not a field)
  std::vector<int> display_of_item;  // item index -> index into displays (-1 none)
  int current = 1;                   // current field
  int last_completed = 0;            // FIELD()
  bool complete_mode = false;
  int choice = 0;  // CHOICE()
};

}  // namespace corvane::screen

// screen/: screens and their field editors, beside search/; it reaches the program only
// through its host (screen/host.h).
//
// The screen layer: the stack of open screens, drawing, DISPLAY/UPDATE, ACCEPT with every
// field editor, alert keys and the help window.
//
// Procedures open exactly one screen at their start with open(); the returned guard closes
// it (restoring the cells it covered) when the procedure returns, by any path.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "screen/description.h"

namespace corvane::screen {

class Host;        // what the layer asks of the program (screen/host.h)
class OpenScreen;  // one entry of the screen stack (screen/open_screen_internal.h)

class ScreenLayer {
 public:
  explicit ScreenLayer(Host& host);
  ~ScreenLayer();
  ScreenLayer(const ScreenLayer&) = delete;
  ScreenLayer& operator=(const ScreenLayer&) = delete;

  class Guard {
   public:
    explicit Guard(ScreenLayer* s) : s_(s) {}
    Guard(Guard&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();

   private:
    ScreenLayer* s_;
  };

  // Opens the screen: placement, saved cells, colour areas, items, field 1 current,
  // KEYCODE() 0. `locals` are bound to Var::Local(0), Var::Local(1), ... in order; they must
  // outlive the guard.
  [[nodiscard]] Guard open(const ScreenDesc& desc, std::span<const LocalRef> locals = {});
  [[nodiscard]] Guard open(const ScreenDesc& desc, std::initializer_list<LocalRef> locals);

  // Assignment to the display field tagged `tag` (the copy chosen by its row index).
  void assign(uint8_t tag, std::string_view value);
  void assign(uint8_t tag, double value);

  void DISPLAY();  // all fields
  void DISPLAY(int first, int last);
  void DISPLAY(int field) { DISPLAY(field, field); }
  void UPDATE();
  void UPDATE(int first, int last);
  void UPDATE(int field) { UPDATE(field, field); }

  void ACCEPT();
  int FIELD() const;
  // The code of the key read last, by an editor or by read_key(); 0 after open() and SELECT().
  uint16_t KEYCODE() const { return keycode_; }
  // Presents the screen and waits for one key, which KEYCODE() then gives.
  uint16_t read_key();
  // True when the key read last came from pasted text.
  bool key_pasted() const { return pasted_; }
  void SELECT(int field);  // absolute field number
  void SELECT_SAME();      // the field last completed (ends complete mode)
  void SELECT_PREVIOUS();  // the one before the field last completed
  void SELECT_NEXT();      // the one after the field last completed
  void SELECT();           // complete mode
  void ALERT(uint16_t key);
  void ALERT(uint16_t first, uint16_t last);
  void ALERT();  // empties the alert list
  int CHOICE() const;

  int ROW(int field) const;
  int COL(int field) const;
  int ROWS(int field) const;

  // Screen cells and the last output position (window placement).
  void SCROLL(int row, int col, int rows, int cols, int n);
  void note_output(int row, int col, int width);

  // Number of open screens.
  size_t depth() const;
  // Kind of the field the next ACCEPT starts on (Kind::Text when no screen or field).
  Kind current_field_kind() const;
  // True while the help window or a help message is up over the screen (inside ACCEPT).
  bool in_window() const { return windows_ > 0; }

 private:
  friend class Guard;
  friend struct Impl;  // the implementation's working parts (screen/layer_internal.h)
  void close_top();

  Host& host_;
  std::vector<std::unique_ptr<OpenScreen>> stack_;
  uint16_t keycode_ = 0;
  bool pasted_ = false;
  int windows_ = 0;  // help windows and messages up
  // The rest of the entry state (alert list, insert mode, help file, last output position)
  // is declared by the implementation in screen/state_internal.h.
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvane::screen

#include "screen/screen.h"

#include "runtime/runtime.h"
#include "screen/open_screen.h"
#include "screen/state.h"

namespace corvane::screen {

ScreenLayer::ScreenLayer(Runtime& rt) : rt_(rt), state_(std::make_unique<State>()) {}
ScreenLayer::~ScreenLayer() = default;

ScreenLayer::Guard::~Guard() {
  if (s_) s_->close_top();
}

ScreenLayer::Guard ScreenLayer::open(const ScreenDesc& desc, std::span<const LocalRef> locals) {
  auto s = std::make_unique<OpenScreen>();
  s->desc = &desc;
  s->locals.assign(locals.begin(), locals.end());
  stack_.push_back(std::move(s));
  keycode_ = 0;
  return Guard(this);
}

ScreenLayer::Guard ScreenLayer::open(const ScreenDesc& desc, std::initializer_list<LocalRef> locals) {
  return open(desc, std::span<const LocalRef>(locals.begin(), locals.size()));
}

void ScreenLayer::close_top() {
  if (!stack_.empty()) stack_.pop_back();
}

void ScreenLayer::assign(uint8_t, std::string_view) {}
void ScreenLayer::assign(uint8_t, double) {}
void ScreenLayer::DISPLAY() {}
void ScreenLayer::DISPLAY(int, int) {}
void ScreenLayer::UPDATE() {}
void ScreenLayer::UPDATE(int, int) {}
void ScreenLayer::ACCEPT() {}
int ScreenLayer::FIELD() const { return stack_.empty() ? 0 : stack_.back()->last_completed; }
void ScreenLayer::SELECT(int) {}
void ScreenLayer::SELECT_SAME() {}
void ScreenLayer::SELECT_PREVIOUS() {}
void ScreenLayer::SELECT_NEXT() {}
void ScreenLayer::SELECT() {}
void ScreenLayer::ALERT(uint16_t) {}
void ScreenLayer::ALERT(uint16_t, uint16_t) {}
void ScreenLayer::ALERT() {}
int ScreenLayer::CHOICE() const { return stack_.empty() ? 0 : stack_.back()->choice; }
int ScreenLayer::ROW(int) const { return 1; }
int ScreenLayer::COL(int) const { return 1; }
int ScreenLayer::ROWS(int) const { return 1; }
void ScreenLayer::SCROLL(int, int, int, int, int) {}
void ScreenLayer::note_output(int row, int col, int width) {
  state_->out_row = row;
  state_->out_col = col;
  state_->out_width = width;
}
size_t ScreenLayer::depth() const { return stack_.size(); }

}  // namespace corvane::screen

#include "procedures/menus/menu_pattern.h"

#include "runtime/runtime.h"
#include "base/keys.h"

namespace corvane::menus {

void run_menu_loop(Runtime& rt, const MenuAction& act, const std::function<void()>& before_pass) {
  auto& s = rt.screen;
  for (;;) {
    if (before_pass) before_pass();
    s.ALERT();
    s.ALERT(key::kCtrlEsc);
    s.ALERT(key::kCtrlEnter);
    s.ACCEPT();
    if (s.KEYCODE() == key::kCtrlEsc) return;
    if (s.KEYCODE() == key::kCtrlEnter) {
      // Take every value on the screen and complete the fields from the current one on: on
      // the bar this chooses the current choice, as Enter would.
      s.UPDATE();
      s.SELECT_SAME();
      s.SELECT();
      continue;
    }
    switch (s.FIELD()) {
      case 1:
        if (s.KEYCODE() == key::kEsc) return;
        break;
      case 2: s.SELECT(s.KEYCODE() == key::kEsc ? 1 : 3); break;
      case 3:
        if (!act(s.CHOICE())) return;
        break;
      default: break;
    }
  }
}

}  // namespace corvane::menus

// The menu pattern shared by the main menu and its two sub-menus.
//
// A menu screen has three fields at one position: stop field 1 (backing out reaches it;
// completing it with Esc leaves), stop field 2 (turns the user back or on to the menu) and
// menu field 3, whose variable (a 32-character string) receives the chosen text.
#pragma once

#include <functional>
#include <string>

#include "screen/description.h"

namespace corvane {
class Runtime;
}  // namespace corvane

namespace corvane::menus {

// What a menu does with CHOICE(); returns false when the menu is to be left.
using MenuAction = std::function<bool(int choice)>;

// Runs the loop of a menu whose screen is open. before_pass runs at the start of each pass
// (the main menu refreshes its time and date there).
void run_menu_loop(Runtime& rt, const MenuAction& act,
                   const std::function<void()>& before_pass = {});

}  // namespace corvane::menus

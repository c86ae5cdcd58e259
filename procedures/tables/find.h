// Find: one line of input, and below it the matches in all six files as the user types.
//
// Opened with Ctrl-F or F2 from the subject list (also when it picks a subject) and from the
// subject name field of contact processing and of the four subject-bound tables; none of
// the program's screens uses either key there.
// Enter takes the match under the bar; what taking means is the caller's (browse.cc).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/keys.h"
#include "search/index.h"

namespace corvane {
class Runtime;
namespace screen {
class ScreenLayer;
}
}  // namespace corvane

namespace corvane::tables {

inline constexpr uint16_t kFindKey = key::Ctrl('F');
inline constexpr uint16_t kFindFunctionKey = key::F(2);

constexpr bool is_find_key(uint16_t k) { return k == kFindKey || k == kFindFunctionKey; }
// Registers the two keys as alert keys.
void alert_find_keys(screen::ScreenLayer& s);

// Runs the Find window, starting with `query` on the line (code page 437). Brings the index
// up to date first, with a progress line on row 25 while it rebuilds. Returns the match
// taken with Enter, or nothing when the user left with Esc or Ctrl-Esc.
std::optional<search::Match> FIND(Runtime& rt, std::string_view query = {});

}  // namespace corvane::tables

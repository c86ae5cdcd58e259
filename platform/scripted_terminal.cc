/*
 * Hands out queued keys oldest first, counting each before the hook sees it.
 */
#include "platform/scripted_terminal.h"

namespace corvane::platform {

uint16_t ScriptedTerminal::read_key() {
  if (keys_.empty()) throw ScriptExhausted{};
  uint16_t k = keys_.front();
  keys_.pop_front();
  ++read_;
  if (on_key) on_key(k);
  return k;
}

// Unsigned, so byte 0xE9 becomes key 0x00E9, not a sign-extended 0xFFE9.
void ScriptedTerminal::type(std::string_view text) {
  for (unsigned char c : text) keys_.push_back(c);
}

}  // namespace corvane::platform

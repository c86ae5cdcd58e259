/*
 * Plays back a queue of scripted keys and idle marks: type and paste append to it, while wait_key
 * and read_key consume it from the front.
 */
#include "platform/scripted_terminal.h"

#include <poll.h>

#include <cerrno>

#include "base/keys.h"

namespace corvane::platform {

uint16_t ScriptedTerminal::read_key() {
  while (!keys_.empty() && keys_.front().idle) keys_.pop_front();
  if (keys_.empty()) throw ScriptExhausted{};
  const Key k = keys_.front();
  keys_.pop_front();
  ++read_;
  last_paste_ = k.paste;
  // The key is already off the queue and counted when the callback runs.
  if (on_key) on_key(k.code);
  return k.code;
}

bool ScriptedTerminal::wait_key(int fd, int timeout_ms) {
  // An empty queue counts as ready too, so a read_key that follows throws ScriptExhausted.
  if (keys_.empty() || !keys_.front().idle) return true;
  keys_.pop_front();
  if (on_idle) on_idle();
  pollfd watch{fd, POLLIN, 0};
  while (::poll(&watch, 1, timeout_ms) < 0 && errno == EINTR) {}
  return false;
}

void ScriptedTerminal::type(std::string_view text) {
  for (unsigned char c : text) push(c);
}

void ScriptedTerminal::paste(std::string_view text) {
  const uint64_t n = ++pastes_;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      // A CR LF pair makes one Enter: "a\r\nb" queues a, Enter, b.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      keys_.push_back({key::kEnter, n});
    } else if (c == '\t') {
      keys_.push_back({key::kTab, n});
    } else if (c >= 0x20 && c != 0x7F) {
      keys_.push_back({c, n});
    }
  }
}

}  // namespace corvane::platform

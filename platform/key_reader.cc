#include "platform/key_reader.h"

#include <time.h>

namespace corvane::platform {

int64_t MonotonicClock::now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  constexpr int64_t kMsPerSecond = 1000, kNsPerMs = 1000000;
  return static_cast<int64_t>(ts.tv_sec) * kMsPerSecond + ts.tv_nsec / kNsPerMs;
}

KeyReader::Result KeyReader::next(bool wait) {
  for (;;) {
    if (pending_.empty()) {
      if (!source_.read(wait ? -1 : 0, &pending_)) return {Outcome::Nothing, 0};
      last_byte_ms_ = clock_.now_ms();
      continue;
    }
    Decoded d = decoder_.decode(pending_, false);
    if (d.kind == Decoded::Kind::NeedMore) {
      const int64_t left = last_byte_ms_ + kEscTimeoutMs - clock_.now_ms();
      if (left > 0 && source_.read(static_cast<int>(left), &pending_)) {
        last_byte_ms_ = clock_.now_ms();
        continue;
      }
      d = decoder_.decode(pending_, true);
    }
    pending_.erase(0, d.used == 0 ? 1 : d.used);  // always progress, whatever the input
    if (d.kind == Decoded::Kind::Key) return {Outcome::Key, d.key};
    if (d.kind == Decoded::Kind::Refused) return {Outcome::Refused, 0};
  }
}

}  // namespace corvane::platform

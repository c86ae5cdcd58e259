/*
 * Turns bytes from the source into one key per call, keeping what is not yet decoded for the next
 * call. An unfinished sequence waits for more bytes until the time since the last ones runs out,
 * and is then decided as it stands. Paste marks switch between the two decoding methods and are
 * not returned.
 */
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
  auto decode = [&](bool complete) {
    return in_paste_ ? decoder_.decode_pasted(pending_, complete)
                     : decoder_.decode(pending_, complete);
  };
  for (;;) {
    if (pending_.empty()) {
      if (in_paste_) {
        // The rest of a paste follows at once; a pause this long means its end mark is lost.
        const int64_t left = last_byte_ms_ + kPasteGapMs - clock_.now_ms();
        if (left > 0 && source_.read(wait ? static_cast<int>(left) : 0, &pending_)) {
          last_byte_ms_ = clock_.now_ms();
          continue;
        }
        if (!wait && left > 0) return {Outcome::Nothing, 0, false};
        // No input is lost here, since nothing is pending; the next round reads again as for typed
        // keys, without a time limit if wait is true.
        in_paste_ = false;
        continue;
      }
      if (!source_.read(wait ? -1 : 0, &pending_)) return {Outcome::Nothing, 0, false};
      last_byte_ms_ = clock_.now_ms();
      continue;
    }
    Decoded d = decode(false);
    if (d.kind == Decoded::Kind::NeedMore) {
      // Counted from the last bytes, not from this call, so a caller that comes back late does not
      // wait the full time again.
      const int64_t left = last_byte_ms_ + kEscTimeoutMs - clock_.now_ms();
      if (left > 0 && source_.read(static_cast<int>(left), &pending_)) {
        last_byte_ms_ = clock_.now_ms();
        continue;
      }
      d = decode(true);
    }
    pending_.erase(0, d.used == 0 ? 1 : d.used);  // always progress, whatever the input
    switch (d.kind) {
      case Decoded::Kind::Key: return {Outcome::Key, d.key, d.pasted};
      case Decoded::Kind::Refused: return {Outcome::Refused, 0, false};
      case Decoded::Kind::PasteStart:
        in_paste_ = true;
        ++pastes_;
        break;
      case Decoded::Kind::PasteEnd: in_paste_ = false; break;
      case Decoded::Kind::NeedMore:
      case Decoded::Kind::Ignored: break;
    }
  }
}

}  // namespace corvane::platform

// Reading keys from a stream of terminal bytes: the decoder plus the Esc timeout.
//
// A lone ESC and the first byte of an escape sequence look the same. When the bytes so far
// may still grow into a sequence, the reader waits up to kEscTimeoutMs for the next byte
// (timed from the last byte that came); when none comes, what it has is decided as it
// stands, so a lone ESC becomes Esc. The byte source and the clock are seams, so tests drive
// the timeout without real time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/key_decoder.h"

namespace corvane::platform {

inline constexpr int kEscTimeoutMs = 50;
// A bracketed paste whose end mark does not come within this long after its last bytes is
// taken as ended, so that a lost mark cannot keep the keyboard in paste mode.
inline constexpr int kPasteGapMs = 200;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Waits at most timeout_ms (negative: without limit) until input is available and
  // appends what is there to *out. Returns false when nothing came in time. Failures of the
  // input (end of it, a hung-up terminal) are the source's to throw.
  virtual bool read(int timeout_ms, std::string* out) = 0;
};

// Milliseconds from any fixed start; never goes backwards.
class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual int64_t now_ms() = 0;
};

// The host's monotonic clock.
class MonotonicClock : public TickClock {
 public:
  int64_t now_ms() override;
};

class KeyReader {
 public:
  KeyReader(KeyDecoder decoder, ByteSource& source, TickClock& clock)
      : decoder_(decoder), source_(source), clock_(clock) {}

  enum class Outcome { Key, Refused, Nothing };
  struct Result {
    Outcome outcome;
    uint16_t key;
    bool pasted = false;  // the key comes from a bracketed paste (Decoded::pasted)
  };

  // The next key. With wait false, returns Nothing when no input is there now (a sequence
  // already begun is still waited for, up to the timeout). Refused is a character the
  // program cannot take; the caller beeps and reads on.
  Result next(bool wait);

  // True between the start and the end mark of a bracketed paste: the keys come from pasted
  // text (the terminal folds the beeps for what the fields refuse of it).
  bool in_paste() const { return in_paste_; }
  // Counts the pastes begun, so that a caller can tell one paste from the next.
  uint64_t pastes() const { return pastes_; }

 private:
  KeyDecoder decoder_;
  ByteSource& source_;
  TickClock& clock_;
  std::string pending_;       // bytes read and not yet decoded
  int64_t last_byte_ms_ = 0;  // when the last bytes came
  bool in_paste_ = false;
  uint64_t pastes_ = 0;
};

}  // namespace corvane::platform

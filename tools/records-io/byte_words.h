// Eight bytes of text looked at in one step, for the scans of the text formats: a word holds
// the byte c when its exclusive or with c in every byte has a zero byte, and a byte below n
// (n at most 0x80) when taking n from every byte borrows into the top bit of a byte whose top
// bit was clear. Both tests are exact for the word as a whole.
#pragma once

#include <cstdint>
#include <cstring>

namespace corvane::records_io::words {

constexpr uint64_t kOnes = 0x0101010101010101u, kTops = 0x8080808080808080u;

// The eight bytes at p, in the machine's order (p need not be aligned).
inline uint64_t word_at(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

inline uint64_t has_byte(uint64_t w, unsigned char c) {
  const uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kTops;
}

inline uint64_t has_below(uint64_t w, unsigned char n) { return (w - kOnes * n) & ~w & kTops; }

}  // namespace corvane::records_io::words

// The leaf index of a key file: the level of the tree just above the leaves laid out as one
// sorted table in memory, so that finding the leaf for a key value costs a search over a
// few cache lines instead of a descent through every inner level (each step a node to
// find among the held copies and a block to search, two waits for memory per level).
//
// Every leaf has one separator there: the key value its parent holds for it. The first 12
// bytes of each separator, read as a big-endian number so that number order is key order,
// sit with the separator's leaf in breadth-first order (the root of the implicit search
// tree at 1, the children of k at 2k and 2k+1): the first steps of every search fall on the
// same few cache lines, the lines three steps ahead are asked for before they are needed,
// and the leaf comes with the last step. Only when those 12 bytes equal the sought key's
// are whole separators compared. The table sits in memory backed by huge pages once it is
// large, so the steps far down seldom miss the address translation cache as well.
//
// The table only answers what the descent would: it is made from a tree whose inner levels
// were found ordered and linked as the descent relies on (KeyFileImpl checks that), and it
// is dropped whenever an inner node or the root changes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "storage/key_cache.h"

namespace corvane::storage {

class LeafIndex {
 public:
  LeafIndex() = default;
  ~LeafIndex() { clear(); }
  LeafIndex(const LeafIndex&) = delete;
  LeafIndex& operator=(const LeafIndex&) = delete;

  // Takes the separators (keys: n values of klen bytes each, ascending, equal values
  // allowed) and the leaf each belongs to. REQUIRES: n >= 1, klen >= 1. Throws
  // std::bad_alloc (the index is then empty).
  void assign(size_t klen, const uint8_t* keys, const uint32_t* leaves, size_t n) {
    clear();
    const size_t tree_bytes = (n + 1) * sizeof(Step);
    const size_t rank_bytes = (n + 1) * sizeof(uint32_t);
    const size_t leaf_bytes = n * sizeof(uint32_t);
    region_ = MemoryRegion(tree_bytes + rank_bytes + leaf_bytes + n * klen);
    auto* base = static_cast<uint8_t*>(region_.base);
    tree_ = reinterpret_cast<Step*>(base);
    rank_ = reinterpret_cast<uint32_t*>(base + tree_bytes);
    leaves_ = reinterpret_cast<uint32_t*>(base + tree_bytes + rank_bytes);
    keys_ = base + tree_bytes + rank_bytes + leaf_bytes;
    klen_ = klen;
    n_ = n;
    std::memcpy(leaves_, leaves, leaf_bytes);
    std::memcpy(keys_, keys, n * klen);
    size_t next = 0;
    fill(1, &next);
  }
  void clear() {
    region_.unmap();
    tree_ = nullptr;
    rank_ = leaves_ = nullptr;
    keys_ = nullptr;
    n_ = 0;
  }
  bool empty() const { return n_ == 0; }
  size_t size() const { return n_; }
  // Memory the table takes.
  size_t bytes() const { return region_.length; }

  // The leaf of the first separator >= key (klen bytes), else the last leaf: where the
  // descent from the root ends. REQUIRES: !empty().
  uint32_t leaf_for(const uint8_t* key) const {
    const Step x = step_of(key);
    size_t k = 1;
    while (k <= n_) {
      const Step* ahead = tree_ + std::min(k * 8, n_);
      __builtin_prefetch(ahead);
      __builtin_prefetch(tree_ + std::min(k * 8 + 4, n_));
      const Step& s = tree_[k];
      const bool below = s.hi < x.hi || (s.hi == x.hi && s.lo < x.lo);
      k = 2 * k + (below ? 1 : 0);
    }
    // The last step that went left is where the lower bound lies; none (k == 0): every
    // separator is smaller.
    k >>= __builtin_ffsll(static_cast<long long>(~k));
    if (k == 0) return leaves_[n_ - 1];
    const Step& s = tree_[k];
    if (s.hi != x.hi || s.lo != x.lo || klen_ <= kPrefix) return s.leaf;
    return leaves_[std::min(first_not_less(rank_[k], key), n_ - 1)];
  }

 private:
  static constexpr size_t kPrefix = 12;
  struct Step {
    uint64_t hi;  // separator bytes 0..7
    uint32_t lo;  // bytes 8..11
    uint32_t leaf;
  };
  static_assert(sizeof(Step) == 16);

  Step step_of(const uint8_t* key) const {
    uint8_t b[kPrefix] = {};
    std::memcpy(b, key, std::min(klen_, kPrefix));
    Step s{0, 0, 0};
    for (size_t i = 0; i < 8; ++i) s.hi = (s.hi << 8) | b[i];
    for (size_t i = 8; i < kPrefix; ++i) s.lo = (s.lo << 8) | b[i];
    return s;
  }
  const uint8_t* sep(size_t r) const { return keys_ + r * klen_; }
  bool less(size_t r, const uint8_t* key) const { return std::memcmp(sep(r), key, klen_) < 0; }

  // Lays the sorted separators into the breadth-first tree by an in-order walk of it.
  void fill(size_t k, size_t* next) {
    if (k > n_) return;
    fill(2 * k, next);
    tree_[k] = step_of(sep(*next));
    tree_[k].leaf = leaves_[*next];
    rank_[k] = uint32_t(*next);
    ++*next;
    fill(2 * k + 1, next);
  }

  // The first rank >= r whose whole separator is not below key, when every rank below r
  // is (their prefixes are): doubling steps over the run of equal prefixes, then halving.
  size_t first_not_less(size_t r, const uint8_t* key) const {
    if (!less(r, key)) return r;
    size_t lo = r, step = 1;  // lo is below key
    while (lo + step < n_ && less(lo + step, key)) {
      lo += step;
      step *= 2;
    }
    size_t hi = std::min(lo + step, n_);  // hi is not below key, or n_
    while (hi - lo > 1) {
      const size_t mid = lo + (hi - lo) / 2;
      if (less(mid, key)) lo = mid;
      else hi = mid;
    }
    return hi;
  }

  MemoryRegion region_;
  Step* tree_ = nullptr;        // breadth-first, from index 1
  uint32_t* rank_ = nullptr;    // rank of each breadth-first place
  uint32_t* leaves_ = nullptr;  // leaf by rank
  uint8_t* keys_ = nullptr;     // separators by rank, klen_ bytes each
  size_t klen_ = 0;
  size_t n_ = 0;
};

}  // namespace corvane::storage

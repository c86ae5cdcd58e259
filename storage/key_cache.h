// Copies of key-file nodes kept in memory.
//
// Direct-mapped: node n lives in slot n mod capacity (a power of two), so a lookup is one
// index and one compare. Slots are allocated when first filled, so an unused cache costs
// only its slot table. The cache is write-through by contract: the key file puts every node
// it writes here after writing it to the file, so nothing here differs from the disk.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/key_node.h"

namespace corvane::storage {

class KeyNodeCache {
 public:
  // REQUIRES: capacity is a power of two (0 disables the cache).
  explicit KeyNodeCache(size_t capacity) { resize(capacity); }

  // Drops every copy and sets the number of slots.
  void resize(size_t capacity) {
    slots_.clear();
    slots_.shrink_to_fit();
    slots_.resize(capacity);
    mask_ = capacity ? capacity - 1 : 0;
  }
  size_t capacity() const { return slots_.size(); }

  // The cached copy of node n, or null.
  const keynode::Block* find(uint32_t n) const {
    if (slots_.empty()) return nullptr;
    const auto& s = slots_[n & mask_];
    return (s && s->node == n) ? &s->block : nullptr;
  }
  // Stores a copy of node n (replacing whatever shared its slot); returns the copy.
  const keynode::Block* put(uint32_t n, const keynode::Block& b) {
    if (slots_.empty()) return nullptr;
    auto& s = slots_[n & mask_];
    if (!s) s = std::make_unique<Slot>();
    s->node = n;
    s->block = b;
    return &s->block;
  }
  // Refreshes node n only when it is cached.
  void update(uint32_t n, const keynode::Block& b) {
    if (slots_.empty()) return;
    auto& s = slots_[n & mask_];
    if (s && s->node == n) s->block = b;
  }

 private:
  struct Slot {
    uint32_t node = 0;
    keynode::Block block{};
  };
  std::vector<std::unique_ptr<Slot>> slots_;
  size_t mask_ = 0;
};

}  // namespace corvane::storage

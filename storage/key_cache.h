// Copies of key-file nodes kept in memory.
//
// Direct-mapped: node n lives in slot n mod capacity (a power of two), so a lookup is one
// index and one compare. A cache whose capacity exceeds the highest node number holds every
// node put into it, as no two nodes share a slot. Slots get their block when first filled,
// so an unused cache costs only its slot table. The cache is write-through by contract: the
// key file puts every node it writes here after writing it to the file, so nothing here
// differs from the disk.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/key_node.h"

namespace corvane::storage {

class KeyNodeCache {
 public:
  // Memory one held node takes: its block, its number and the allocation's overhead.
  static constexpr size_t kBytesPerNode = sizeof(keynode::Block) + 16;

  // REQUIRES: capacity is a power of two (0 disables the cache).
  explicit KeyNodeCache(size_t capacity = 0) { resize(capacity); }

  // Drops every copy and sets the number of slots.
  void resize(size_t capacity) {
    slots_.clear();
    slots_.shrink_to_fit();
    slots_.resize(capacity);
    mask_ = capacity ? capacity - 1 : 0;
    held_ = 0;
  }
  // Sets the number of slots to a larger power of two, keeping every copy: the copy of node
  // n moves from slot n mod old capacity to n mod new capacity, and since the old slots
  // held distinct residues, so do the new ones.
  void grow(size_t capacity) {
    if (capacity <= slots_.size()) return;
    std::vector<std::unique_ptr<Slot>> old;
    old.swap(slots_);
    slots_.resize(capacity);
    mask_ = capacity - 1;
    for (auto& s : old)
      if (s) slots_[s->node & mask_] = std::move(s);
  }
  size_t capacity() const { return slots_.size(); }
  // Nodes held, and the memory they and the slot table take.
  size_t held() const { return held_; }
  size_t bytes() const { return held_ * kBytesPerNode + slots_.size() * sizeof(slots_[0]); }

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
    if (!s) {
      s = std::make_unique<Slot>();
      ++held_;
    }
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
  size_t held_ = 0;
};

}  // namespace corvane::storage

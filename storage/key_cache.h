// Copies of key-file nodes kept in memory.
//
// Direct-mapped: node n lives in slot n mod capacity (a power of two), so a lookup is one
// index and one compare. A cache whose capacity exceeds the highest node number holds every
// node put into it, as no two nodes share a slot. Slots get their block when first filled,
// so an unused cache costs only its slot table. The cache is write-through by contract: the
// key file puts every node it writes here after writing it to the file, so nothing here
// differs from the disk.
//
// The blocks are laid side by side in regions of their own, and once the cache is large
// those regions and the slot table are asked to be backed by huge pages: a lookup in a
// tree far larger than the processor's caches then seldom misses the address translation
// cache as well as the data cache on every level.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "storage/key_node.h"

namespace corvane::storage {

inline constexpr size_t kHugePage = size_t(2) << 20;

// Zeroed anonymous memory, at a huge-page boundary and asked for huge pages when it is
// at least one huge page long. Throws std::bad_alloc when none is left.
struct MemoryRegion {
  void* base = nullptr;
  size_t length = 0;
  MemoryRegion() = default;
  explicit MemoryRegion(size_t n) {
    if (n == 0) return;
    if (n < kHugePage) {
      length = (n + 4095) & ~size_t(4095);
      base = map(length);
      return;
    }
    length = (n + kHugePage - 1) & ~(kHugePage - 1);
    auto* raw = static_cast<char*>(map(length + kHugePage));
    const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) & ~(kHugePage - 1);
    char* aligned = reinterpret_cast<char*>(at);
    if (aligned > raw) ::munmap(raw, size_t(aligned - raw));
    if (size_t tail = size_t(raw + length + kHugePage - (aligned + length)); tail)
      ::munmap(aligned + length, tail);
    base = aligned;
    ::madvise(base, length, MADV_HUGEPAGE);  // a hint: without it the pages are small
  }
  void unmap() {
    if (base) ::munmap(base, length);
    base = nullptr;
    length = 0;
  }
  static void* map(size_t n) {
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
};

class KeyNodeCache {
  struct Slot;

 public:
  // Memory one held node takes: its block, its number and its share of the slot table.
  static constexpr size_t kBytesPerNode = sizeof(keynode::Block) + 16;

  // REQUIRES: capacity is a power of two (0 disables the cache).
  explicit KeyNodeCache(size_t capacity = 0) { resize(capacity); }
  ~KeyNodeCache() { release(); }
  KeyNodeCache(const KeyNodeCache&) = delete;
  KeyNodeCache& operator=(const KeyNodeCache&) = delete;

  // Drops every copy and sets the number of slots.
  void resize(size_t capacity) {
    release();
    table_ = MemoryRegion(capacity * sizeof(Slot*));
    slots_ = static_cast<Slot**>(table_.base);
    capacity_ = capacity;
    mask_ = capacity ? capacity - 1 : 0;
  }
  // Sets the number of slots to a larger power of two, keeping every copy: the copy of node
  // n moves from slot n mod old capacity to n mod new capacity, and since the old slots
  // held distinct residues, so do the new ones.
  void grow(size_t capacity) {
    if (capacity <= capacity_) return;
    MemoryRegion table(capacity * sizeof(Slot*));
    auto* slots = static_cast<Slot**>(table.base);
    for (size_t i = 0; i < capacity_; ++i)
      if (Slot* s = slots_[i]) slots[s->node & (capacity - 1)] = s;
    table_.unmap();
    table_ = table;
    slots_ = slots;
    capacity_ = capacity;
    mask_ = capacity - 1;
  }
  size_t capacity() const { return capacity_; }
  // Nodes held, and the memory they and the slot table take.
  size_t held() const { return held_; }
  size_t bytes() const { return held_ * kBytesPerNode + capacity_ * sizeof(Slot*); }

  // True when storing node n would take a block of its own (its slot holds none yet).
  bool takes_block(uint32_t n) const { return capacity_ && !slots_[n & mask_]; }

  // The cached copy of node n, or null.
  const keynode::Block* find(uint32_t n) const {
    if (!capacity_) return nullptr;
    const Slot* s = slots_[n & mask_];
    return (s && s->node == n) ? &s->block : nullptr;
  }
  // Stores a copy of node n (replacing whatever shared its slot); returns the copy.
  const keynode::Block* put(uint32_t n, const keynode::Block& b) {
    if (!capacity_) return nullptr;
    Slot*& s = slots_[n & mask_];
    if (!s) {
      s = new_slot();
      ++held_;
    }
    s->node = n;
    s->block = b;
    return &s->block;
  }
  // Refreshes node n only when it is cached.
  void update(uint32_t n, const keynode::Block& b) {
    if (!capacity_) return;
    Slot* s = slots_[n & mask_];
    if (s && s->node == n) s->block = b;
  }

 private:
  struct Slot {
    uint32_t node = 0;
    keynode::Block block{};
  };
  static constexpr size_t kSmallRegion = size_t(64) << 10;
  static constexpr size_t kSmallRegions = 16;  // before regions of huge pages

  Slot* new_slot() {
    if (free_ == end_) {
      regions_.push_back(MemoryRegion(regions_.size() < kSmallRegions ? kSmallRegion : kHugePage));
      free_ = static_cast<Slot*>(regions_.back().base);
      end_ = free_ + regions_.back().length / sizeof(Slot);
    }
    return new (free_++) Slot;
  }
  void release() {
    for (MemoryRegion& r : regions_) r.unmap();
    regions_.clear();
    table_.unmap();
    slots_ = nullptr;
    free_ = end_ = nullptr;
    capacity_ = mask_ = held_ = 0;
  }

  MemoryRegion table_;
  Slot** slots_ = nullptr;
  size_t capacity_ = 0;
  size_t mask_ = 0;
  size_t held_ = 0;
  std::vector<MemoryRegion> regions_;  // the blocks, filled in order
  Slot* free_ = nullptr;               // next unused block in the last region
  Slot* end_ = nullptr;
};

}  // namespace corvane::storage

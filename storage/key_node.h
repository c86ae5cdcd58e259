// The bytes of a key file (.K01), the one home of its layout, shared by the key file, its
// build and its check.
//
// Header block (block 0, 35 bytes used, the rest zero):
//   0  4  root node number            16 4  record number of the last entry (0 when empty)
//   4  4  number of entries           20 4  record number of the first entry (0 when empty)
//   8  4  number of nodes             24 4  0
//   12 4  node number of the last leaf
//   28 1  key flags    29 1  maximum entries per node = 499 / entry length
//   30 1  key components    31 2  entry length = key length + 4    33 2  levels (1: root is a leaf)
// Node block n (n >= 1, at offset 512 * n):
//   0 1  entry count    1 4  next node on the level    5 4  previous node    9 4  parent (0 root)
//   13   entries, each 4 bytes (record number in a leaf, child node number in an inner node)
//        followed by the key value (in an inner node: the last key of the child's subtree)
// Everything after the last entry is zero. All numbers little-endian, unsigned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/bytes.h"
#include "storage/declarations.h"

namespace corvane::storage {

inline constexpr size_t kBlockSize = 512;
inline constexpr size_t kKeyHeaderUsed = 35;
inline constexpr size_t kNodeHeader = 13;     // count 1 + next 4 + previous 4 + parent 4
inline constexpr size_t kMaxKeyLength = 255;  // the key descriptor holds it in one byte

// Key flag bits, in the key header and the data file's key descriptor.
namespace keyflag {
inline constexpr uint8_t kDuplicates = 0x10;       // duplicate key values allowed
inline constexpr uint8_t kCaseInsensitive = 0x20;  // a-z compared as A-Z
inline constexpr uint8_t kBlanks = 0x40;           // blank key values entered
inline constexpr uint8_t kDeclared = kDuplicates | kCaseInsensitive | kBlanks;
}  // namespace keyflag

}  // namespace corvane::storage

namespace corvane::storage::keynode {

inline constexpr size_t kEntryNumber = 4;  // record or child number before the key value
inline constexpr size_t kUsableNode = kBlockSize - kNodeHeader;  // 499 bytes for entries
inline constexpr size_t kCountAt = 0, kNextAt = 1, kPrevAt = 5, kParentAt = 9;

inline constexpr size_t kRootAt = 0, kEntriesAt = 4, kNodesAt = 8, kLastLeafAt = 12,
                        kLastRecAt = 16, kFirstRecAt = 20, kFlagsAt = 28, kMaxAt = 29,
                        kComponentsAt = 30, kEntryLenAt = 31, kLevelsAt = 33;

// Entries per node for an entry length (0 when an entry does not fit at all).
constexpr unsigned max_entries(size_t entry_len) {
  return entry_len == 0 ? 0 : unsigned(kUsableNode / entry_len);
}

using Block = std::array<uint8_t, kBlockSize>;

// The header block's used part, decoded.
struct Header {
  uint32_t root = 1, entries = 0, nodes = 1, last_leaf = 1, last_rec = 0, first_rec = 0;
  uint8_t flags = 0, max = 0, components = 0;
  uint16_t entry_len = 0, levels = 1;

  static Header decode(const uint8_t* p) {
    Header h;
    h.root = get32(p + kRootAt);
    h.entries = get32(p + kEntriesAt);
    h.nodes = get32(p + kNodesAt);
    h.last_leaf = get32(p + kLastLeafAt);
    h.last_rec = get32(p + kLastRecAt);
    h.first_rec = get32(p + kFirstRecAt);
    h.flags = p[kFlagsAt];
    h.max = p[kMaxAt];
    h.components = p[kComponentsAt];
    h.entry_len = get16(p + kEntryLenAt);
    h.levels = get16(p + kLevelsAt);
    return h;
  }
  void encode(uint8_t* p) const {  // REQUIRES: p has kKeyHeaderUsed bytes
    std::memset(p, 0, kKeyHeaderUsed);
    put32(p + kRootAt, root);
    put32(p + kEntriesAt, entries);
    put32(p + kNodesAt, nodes);
    put32(p + kLastLeafAt, last_leaf);
    put32(p + kLastRecAt, last_rec);
    put32(p + kFirstRecAt, first_rec);
    p[kFlagsAt] = flags;
    p[kMaxAt] = max;
    p[kComponentsAt] = components;
    put16(p + kEntryLenAt, entry_len);
    put16(p + kLevelsAt, levels);
  }
  // The header of an empty key file for key.
  static Header empty(const KeyDecl& key) {
    Header h;
    h.flags = key.flags;
    h.components = key.component_count;
    h.entry_len = uint16_t(key.length + kEntryNumber);
    h.max = uint8_t(max_entries(h.entry_len));
    return h;
  }
};

// Accessors on a node block; i counts entries from 0. REQUIRES: i < max for entry access.
struct NodeView {
  size_t entry_len;
  unsigned count(const uint8_t* b) const { return b[kCountAt]; }
  uint8_t* entry(uint8_t* b, unsigned i) const { return b + kNodeHeader + i * entry_len; }
  const uint8_t* entry(const uint8_t* b, unsigned i) const {
    return b + kNodeHeader + i * entry_len;
  }
  uint32_t number(const uint8_t* b, unsigned i) const { return get32(entry(b, i)); }
  const uint8_t* key(const uint8_t* b, unsigned i) const { return entry(b, i) + kEntryNumber; }
};

}  // namespace corvane::storage::keynode

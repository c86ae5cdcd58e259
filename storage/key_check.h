// An integrity check of a key file's bytes (layout: storage/key_node.h), written apart from
// the key file's own reading code so that it catches faults of that code.
//
// It walks the tree level by level from the root and checks: the header against the key's
// declaration and the file size; every node's entry count, zeroed tail, next, previous and
// parent links and level; the order of all entries; each inner entry against its child's
// last key; the header's counts, last leaf, first and last record numbers and levels; and,
// with a bitmap, that every node is reached exactly once or is a zeroed empty node.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/declarations.h"
#include "storage/key_file.h"

namespace corvane::storage {

struct KeyCheck {
  std::vector<std::string> problems;  // one line each, without the file name
  std::vector<KeyEntry> entries;      // the leaf entries in order, when no visitor is given
};

// Called with each leaf entry in order, in place of collecting them.
using EntryVisitor = std::function<void(std::string_view key, uint32_t recno)>;

KeyCheck check_key_bytes(const std::vector<uint8_t>& file, const KeyDecl& key,
                         const EntryVisitor& visit = nullptr);

}  // namespace corvane::storage

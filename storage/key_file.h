// One key file (.K01): a B+-tree of 512-byte blocks whose leaves hold one entry
// (record number, key value) per record, in key order.
//
// The bytes of its blocks: storage/key_node.h.
//
// Key values are encoded so that unsigned byte order equals value order (encode_key).
// Entries are ordered by (key value, record number). Every change writes its nodes and the
// header at once; sync() commits them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "storage/declarations.h"
#include "storage/io.h"
#include "storage/key_node.h"

namespace corvane::storage {

// Memory for copies of leaves that an open key file holds after CACHE even when the
// shared memory budget (Io::take_cache) is spent. Every inner node is held besides,
// whatever the budget.
inline constexpr size_t kLeafCacheFloor = size_t(32) << 20;

struct KeyEntry {
  std::string key;  // encoded key value, key length bytes
  uint32_t recno = 0;
};

// The encoded key value of a record's data (record data bytes, without the slot prefix).
std::string encode_key(const FileDecl& file, const uint8_t* record_data);
// The same into *out, reusing its storage.
void encode_key(const FileDecl& file, const uint8_t* record_data, std::string* out);
// True when every string component is all spaces and every numeric component zero.
bool blank_key(const FileDecl& file, const uint8_t* record_data);

class KeyFile {
 public:
  // Creates an empty key file (header + one zero node, 1024 bytes) and opens it.
  // Returns 0 or a DOS-style error code (posted by the caller).
  static int create(Io& io, const std::string& path, const KeyDecl& key,
                    std::unique_ptr<KeyFile>* out);
  // Opens an existing key file with its checks. Returns 0, 46 (missing), 38 (short header),
  // 27 (entry length), or a DOS code; throws FatalError 42 (flags) or 38 (root unreadable).
  static int open(Io& io, const std::string& path, const KeyDecl& key, platform::Access access,
                  std::unique_ptr<KeyFile>* out);

  virtual ~KeyFile() = default;

  // Positioning; each returns false when there is no such entry.
  virtual bool first(KeyEntry* out) = 0;
  virtual bool last(KeyEntry* out) = 0;
  // First entry >= (key, recno); recno 0 means before every record of that key value.
  virtual bool seek_ge(std::string_view key, uint32_t recno, KeyEntry* out) = 0;
  virtual bool next_after(const KeyEntry& at, KeyEntry* out) = 0;   // first entry > at
  virtual bool prev_before(const KeyEntry& at, KeyEntry* out) = 0;  // last entry < at
  // First entry (lowest record number) whose key value equals key.
  virtual bool find_equal(std::string_view key, KeyEntry* out) = 0;

  // REQUIRES: key is not blank (callers skip blank keys). Throws FatalError 38 on damage.
  virtual void insert(std::string_view key, uint32_t recno) = 0;
  // Throws FatalError 46 naming the key file when the exact entry is missing.
  virtual void remove(std::string_view key, uint32_t recno) = 0;

  virtual uint32_t entries() const = 0;
  virtual uint32_t first_record() const = 0;
  virtual uint32_t last_record() const = 0;

  virtual void sync() = 0;  // commits the key file (through Io)
  virtual void cache(double fraction) = 0;
  virtual void free_cache() = 0;
  // Memory the node copies and the leaf index take now.
  virtual size_t cache_bytes() const = 0;

  // The leaf a search for key value `key` starts in, found by the descent from the root and
  // by the leaf index (made now when it is missing; 0 when the tree has none); for checks.
  struct LeafChoice {
    uint32_t descent = 0, index = 0;
  };
  virtual LeafChoice leaf_choice(std::string_view key) = 0;
};

}  // namespace corvane::storage

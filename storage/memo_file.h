// The memo file (CONTACTS.MEM, HISTORY.MEM): a 6-byte header and 256-byte blocks.
//
// The bytes: storage/memo_format.h.
//
// A memo is its text without trailing spaces, 252 characters per block, the rest of the
// last block zero bytes; a blank memo has no block (the slot pointer is 0). Freed blocks
// are pushed on the free chain; new blocks come from its head or are appended at the end.
//
// Damage: every block number is checked against the file; a memo block that cannot be read
// in full is fatal with 60. A free chain that leads out of the file or back into blocks
// already taken is abandoned (its blocks are left unused) and blocks are appended instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "storage/io.h"
#include "storage/memo_format.h"
#include "storage/record.h"

namespace corvane::storage {

// Where memo block k (from 1) begins.
constexpr uint64_t memo_block_offset(uint32_t k) {
  return kMemoHeaderSize + uint64_t(k - 1) * kMemoBlockSize;
}
// The bytes of a memo block: the next block of the chain (0 for the last), then the text,
// the rest zero. REQUIRES: block holds kMemoBlockSize bytes, text at most kMemoBlockText.
void put_memo_block(uint8_t* block, uint32_t next, std::string_view text);

// CRC-16 (ARC): reflected polynomial 0xA001, initial value 0.
uint16_t crc16_arc(const void* data, size_t n);

class MemoFile {
 public:
  // Writes a new memo file (header only) to f.
  static void write_empty(Io& io, platform::File& f, const std::string& path);
  // Checks the header of an opened memo file. Returns 0 or 60 (short or wrong signature).
  static int open(Io& io, std::string path, std::unique_ptr<platform::File> f,
                  std::unique_ptr<MemoFile>* out);

  // Fills memo with the memo whose first block is `first` (0: blank).
  void read(uint32_t first, MemoBuffer& memo);

  // Stores a memo as a new chain; returns its first block (0 for a blank memo).
  // With `durable`, the blocks are committed before the call returns.
  uint32_t write_new(const MemoBuffer& memo, bool durable);

  // Writes memo over the chain starting at `first` (which must be non-zero). Blocks the
  // new text no longer needs are returned in *release, to be freed (free_blocks) once the
  // slot no longer names them; the first block stays, or the result is 0 when the memo is
  // now blank (the whole chain in *release). Extra blocks are appended at the end of the
  // file, written and committed before the old chain is linked to them.
  uint32_t rewrite(uint32_t first, const MemoBuffer& memo, bool durable,
                   std::vector<uint32_t>* release);

  // The blocks of the chain at `first`, at most as many as a memo of `memo_length` needs.
  std::vector<uint32_t> chain(uint32_t first, size_t memo_length);
  // Pushes the blocks on the free chain and rewrites the header.
  void free_blocks(const std::vector<uint32_t>& blocks);
  // Writes zeros over the text of every block on the free chain (their links stay), so
  // that no freed note's text is left in the file (a purge). A chain that leads out of the
  // file or loops is followed no further.
  void blank_free_blocks();

  // Reclaims the leftovers of damage or of a crash of an older program: every block that is
  // neither in the memo of one of `firsts` (the first blocks of the live records) nor on
  // the free chain goes on the free chain; a free chain that leads out of the file, loops
  // or reaches a block in use is laid anew. Returns the number of blocks freed. Blocks are
  // counted as `chain` counts them (at most what a memo of memo_length needs).
  uint32_t reclaim(const std::vector<uint32_t>& firsts, size_t memo_length);

  // As read(), but a block outside the file or cut short ends the memo instead of halting
  // (for the repair of damaged notes).
  void read_lenient(uint32_t first, MemoBuffer& memo);
  // As write_new(), with every block appended at the end of the file (the free chain is not
  // trusted while damage is repaired).
  uint32_t write_appended(const MemoBuffer& memo);

  // Whether the memo at `first` is stored as a write would store it: every block inside the
  // file and used once (`used`, one flag per block from 1, is marked as the chain is
  // walked), at most memo_length characters, no trailing spaces, no empty last block.
  bool canonical(uint32_t first, size_t memo_length, std::vector<uint8_t>* used);

  void sync();
  const std::string& path() const { return path_; }
  uint32_t blocks() const { return block_count(); }
  uint32_t free_head() const { return free_head_; }

 private:
  MemoFile(Io& io, std::string path, std::unique_ptr<platform::File> f, uint32_t head,
           uint64_t size)
      : io_(io), path_(std::move(path)), file_(std::move(f)), free_head_(head), size_(size) {}

  static std::vector<std::string_view> pieces(const MemoBuffer& memo);
  void read_chain(uint32_t first, MemoBuffer& memo, bool lenient);
  uint32_t block_count() const {
    return size_ <= kMemoHeaderSize
               ? 0
               : uint32_t((size_ - kMemoHeaderSize + kMemoBlockSize - 1) / kMemoBlockSize);
  }
  static uint64_t block_offset(uint32_t k) { return memo_block_offset(k); }
  // Takes n blocks: from the free chain while it is sound, else appended.
  std::vector<uint32_t> allocate(size_t n);
  // Takes n new blocks at the end of the file (the free chain is left as it is).
  std::vector<uint32_t> append(size_t n);
  void write_block(uint32_t k, uint32_t next, std::string_view text);
  void write_header();

  // Block k for read_chain, null when the file does not hold it whole. Blocks read in a
  // pass (the notes of a pass over the records, each in consecutive blocks) are read in
  // runs, as the data file's slots are (storage/data_file.h).
  const uint8_t* block_for_read(uint32_t k, bool first_of_note);
  static constexpr size_t kRunBytes = 16 * 1024;

  Io& io_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  uint32_t free_head_;
  uint64_t size_;
  std::vector<uint8_t> run_;
  uint32_t run_first_ = 0, run_count_ = 0;
  uint64_t run_generation_ = 0;
  uint32_t last_read_ = 0, in_a_row_ = 0;
  bool downward_ = false;
  uint8_t one_[kMemoBlockSize] = {};
};

}  // namespace corvane::storage

// The data file (SUBJECT.DAT ...): header, descriptors and record slots.
//
// Layout, without gaps:
//   header, 85 bytes, at offset 0
//   one field descriptor of 27 bytes per field
//   per key: a 19-byte key descriptor, then 6 bytes per component
//   (picture and array tables: empty here)
//   record slots from the data offset; slot n at data offset + (n - 1) * record length
//
// Header (all numbers little-endian, unsigned):
//   0  2  signature 43 33               37 12 record name "RECORD", space-padded
//   2  2  attribute bits                49 12 memo name ("TEXT" or blank)
//   4  1  number of keys                61 3  field-name prefix      64 3 second prefix, blank
//   5  4  slot count                    67 2  memo length            69 2 0
//   9  4  deleted slots                 71 4  transaction mark (0 here)
//   13 2  fields   15 2 pictures (0)    75 4  change stamp: time number
//   17 2  arrays (0)  19 2 record length (data + 5)   79 4 change stamp: day number
//   21 4  data offset                   83 2  header checksum (0 here)
//   25 4  highest live record   29 4 lowest live record   33 4 free-chain head
//
// Attribute bits: 0x01 transaction mark, 0x02/0x04 enciphering (refused), 0x08 memo file,
// 0x10 refused (27), 0x20 reuse deleted slots, 0x80 may be created by the program.
//
// Field descriptor (27): type 1, name 16, offset 2, width 2, digits 1, places 1, 0 2, 0 2.
// Key descriptor (19): components 1, name 16, flags 1, key length 1; then per component:
// type 1, field number from 1 (2), offset 2, width 1.
//
// Slot: status 1 (0x01 added, |0x04 changed, |0x10 deleted, 0x40 held), pointer 4 (free
// chain link when deleted, first memo block when live), then the record data.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "platform/files.h"
#include "storage/declarations.h"
#include "storage/io.h"

namespace corvane::storage {

inline constexpr size_t kHeaderSize = 85;
inline constexpr size_t kFieldDescSize = 27;
inline constexpr size_t kKeyDescSize = 19;
inline constexpr size_t kKeyComponentSize = 6;
inline constexpr uint16_t kDataSignature = 0x3343;

namespace attr {
inline constexpr uint16_t kTransaction = 0x01;
inline constexpr uint16_t kOwnerPassword = 0x02;
inline constexpr uint16_t kEnciphered = 0x04;
inline constexpr uint16_t kMemo = 0x08;
inline constexpr uint16_t kRefused = 0x10;
inline constexpr uint16_t kReuse = 0x20;
inline constexpr uint16_t kCreate = 0x80;
}  // namespace attr

namespace slot {
inline constexpr uint8_t kAdded = 0x01;
inline constexpr uint8_t kChanged = 0x04;
inline constexpr uint8_t kDeleted = 0x10;
inline constexpr uint8_t kHeld = 0x40;
}  // namespace slot

// The attribute bits this program declares for a file (0xA0, or 0xA8 with a memo).
uint16_t declared_attributes(const FileDecl& d);
// 85 + 27 x fields + the key descriptors.
uint32_t declared_data_offset(const FileDecl& d);

// The 85 header bytes as read or as built, with typed access.
class DataHeader {
 public:
  static DataHeader for_new_file(const FileDecl& d);
  static DataHeader from_bytes(const uint8_t* bytes);  // REQUIRES: 85 bytes

  uint16_t signature() const { return u16(0); }
  uint16_t attributes() const { return u16(2); }
  uint8_t keys() const { return b_[4]; }
  uint32_t slots() const { return u32(5); }
  uint32_t deleted() const { return u32(9); }
  uint16_t fields() const { return u16(13); }
  uint16_t record_length() const { return u16(19); }
  uint32_t data_offset() const { return u32(21); }
  uint32_t highest() const { return u32(25); }
  uint32_t lowest() const { return u32(29); }
  uint32_t free_head() const { return u32(33); }
  uint16_t memo_length() const { return u16(67); }
  uint32_t transaction() const { return u32(71); }
  uint32_t stamp_time() const { return u32(75); }
  uint32_t stamp_date() const { return u32(79); }

  void set_attributes(uint16_t v) { put16(2, v); }
  void set_slots(uint32_t v) { put32(5, v); }
  void set_deleted(uint32_t v) { put32(9, v); }
  void set_highest(uint32_t v) { put32(25, v); }
  void set_lowest(uint32_t v) { put32(29, v); }
  void set_free_head(uint32_t v) { put32(33, v); }
  void set_transaction(uint32_t v) { put32(71, v); }
  void set_stamp(uint32_t date, uint32_t time) {
    put32(75, time);
    put32(79, date);
  }

  const uint8_t* bytes() const { return b_.data(); }

 private:
  uint16_t u16(size_t o) const { return get16(&b_[o]); }
  uint32_t u32(size_t o) const { return get32(&b_[o]); }
  void put16(size_t o, uint16_t v) { corvane::put16(&b_[o], v); }
  void put32(size_t o, uint32_t v) { corvane::put32(&b_[o], v); }
  std::array<uint8_t, kHeaderSize> b_{};
};

// Field and key descriptors of a new file, as they follow the header.
std::vector<uint8_t> declared_descriptors(const FileDecl& d);

// An open data file: its handle, its header as held in memory, slot reads and writes.
// Every read is checked against the file; a short read is fatal with 36.
class DataFile {
 public:
  // The open checks of a data file, in their order: header (short or wrong signature: fatal
  // 36), enciphering bits (fatal 47), the transaction mark (cleared, the header rewritten at
  // once unless read-only), the refused bit (27, posted), record length, keys and attribute
  // bits against the declaration (fatal 47), the field descriptors (fatal 47 when short),
  // the memo length (fatal 47), the key descriptor (fatal 38 when short, 42 when it does
  // not match), and the create bit (rewritten to the declaration's). Returns 0 or 27.
  // Throws FatalError.
  static int open(Io& io, const std::string& path, std::unique_ptr<platform::File> file,
                  const FileDecl& d, bool read_only, std::unique_ptr<DataFile>* out);

  // size: the file's size when opened (kept up to date by the slot writes).
  DataFile(Io& io, std::string path, std::unique_ptr<platform::File> file, const DataHeader& h,
           uint64_t size = 0)
      : io_(io), path_(std::move(path)), file_(std::move(file)), h_(h), size_(size) {}

  DataHeader& header() { return h_; }
  const DataHeader& header() const { return h_; }
  const std::string& path() const { return path_; }
  platform::File& file() { return *file_; }
  uint32_t record_length() const { return h_.record_length(); }

  struct Prefix {
    uint8_t status = 0;
    uint32_t pointer = 0;
    bool deleted() const { return (status & slot::kDeleted) != 0; }
  };
  // REQUIRES: 1 <= n <= slots. Fatal 36 when the slot is not in the file.
  Prefix read_prefix(uint32_t n);
  // Reads the whole slot; data receives record length - 5 bytes. Fatal 36 when short.
  Prefix read_slot(uint32_t n, uint8_t* data);
  // As read_slot, but *data is pointed at the record data in this file's own slot buffer,
  // saving a copy. It stays valid until the next read or write through this DataFile.
  Prefix view_slot(uint32_t n, const uint8_t** data);
  void write_slot(uint32_t n, const Prefix& p, const uint8_t* data);
  void write_prefix(uint32_t n, const Prefix& p);
  void write_header();
  void sync();

  uint64_t slot_offset(uint32_t n) const {
    return uint64_t(h_.data_offset()) + uint64_t(n - 1) * h_.record_length();
  }
  uint64_t size() const { return size_; }
  // The file holds exactly the slots the header counts.
  bool size_agrees() const { return size_ == slot_offset(h_.slots() + 1); }
  // Whole slots the file holds from the data offset.
  uint32_t slots_in_file() const;
  // Sets the counts, the live bounds and the free chain from the slots the file holds,
  // rewriting the header and the links of deleted slots where they differ. A partial slot
  // at the end is left to be overwritten by the next new slot. Returns true when anything
  // was rewritten. Throws FatalError.
  bool recount();

 private:
  Io& io_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  DataHeader h_;
  uint64_t size_;
  std::vector<uint8_t> scratch_;

  // Slots read in a pass (record after record, or every few records, upward or downward)
  // are read in runs: once a few came so, the next read takes the slots that follow it in
  // the pass's direction too, and the reads after it are served from the run while the Io
  // has seen no write since (Io::generation).
  static constexpr size_t kRunBytes = 16 * 1024;
  // Slot n from the run (read now when n continues a pass), or null for the plain read.
  const uint8_t* from_run(uint32_t n);
  std::vector<uint8_t> run_;
  uint32_t run_first_ = 0, run_count_ = 0;
  uint64_t run_generation_ = 0;
  uint32_t last_read_ = 0;  // the slot read last
  uint32_t in_a_row_ = 0;   // slots read in a pass up to it (pass_step)
  bool downward_ = false;
};

// Whether reading `now` after `last` goes on a pass of reads: each a few places after
// the one before, all in one direction. Counts it in *in_a_row (and the direction in
// *downward); returns +1 or -1 once the pass is long enough for runs to pay, else 0.
int pass_step(uint32_t last, uint32_t now, uint32_t* in_a_row, bool* downward);

}  // namespace corvane::storage

// The data file (SUBJECT.DAT ...): header, descriptors and record slots.
//
// The bytes: storage/data_format.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "platform/files.h"
#include "storage/data_format.h"
#include "storage/declarations.h"
#include "storage/io.h"

namespace corvane::storage {

// The attribute bits this program declares for a file (0xA0, or 0xA8 with a memo).
uint16_t declared_attributes(const FileDecl& d);
// 85 + 27 x fields + the key descriptors.
uint32_t declared_data_offset(const FileDecl& d);

// The 85 header bytes as read or as built, with typed access.
class DataHeader {
 public:
  static DataHeader for_new_file(const FileDecl& d);
  static DataHeader from_bytes(const uint8_t* bytes);  // REQUIRES: 85 bytes

  uint16_t signature() const { return u16(header::kSignatureAt); }
  uint16_t attributes() const { return u16(header::kAttributesAt); }
  uint8_t keys() const { return b_[header::kKeysAt]; }
  uint32_t slots() const { return u32(header::kSlotsAt); }
  uint32_t deleted() const { return u32(header::kDeletedAt); }
  uint16_t fields() const { return u16(header::kFieldsAt); }
  uint16_t record_length() const { return u16(header::kRecordLengthAt); }
  uint32_t data_offset() const { return u32(header::kDataOffsetAt); }
  uint32_t highest() const { return u32(header::kHighestAt); }
  uint32_t lowest() const { return u32(header::kLowestAt); }
  uint32_t free_head() const { return u32(header::kFreeHeadAt); }
  uint16_t memo_length() const { return u16(header::kMemoLengthAt); }
  uint32_t transaction() const { return u32(header::kTransactionAt); }
  uint32_t stamp_time() const { return u32(header::kStampTimeAt); }
  uint32_t stamp_date() const { return u32(header::kStampDateAt); }

  void set_attributes(uint16_t v) { put16(header::kAttributesAt, v); }
  void set_slots(uint32_t v) { put32(header::kSlotsAt, v); }
  void set_deleted(uint32_t v) { put32(header::kDeletedAt, v); }
  void set_highest(uint32_t v) { put32(header::kHighestAt, v); }
  void set_lowest(uint32_t v) { put32(header::kLowestAt, v); }
  void set_free_head(uint32_t v) { put32(header::kFreeHeadAt, v); }
  void set_transaction(uint32_t v) { put32(header::kTransactionAt, v); }
  void set_stamp(uint32_t date, uint32_t time) {
    put32(header::kStampTimeAt, time);
    put32(header::kStampDateAt, date);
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

// Where slot n (from 1) begins in a file with header h.
inline uint64_t slot_offset(const DataHeader& h, uint32_t n) {
  return uint64_t(h.data_offset()) + uint64_t(n - 1) * h.record_length();
}
// The bytes of a slot: status, pointer, then the record's data_length bytes.
// REQUIRES: out holds kSlotPrefix + data_length bytes.
void put_slot(uint8_t* out, uint8_t status, uint32_t pointer, const uint8_t* data,
              size_t data_length);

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

  uint64_t slot_offset(uint32_t n) const { return storage::slot_offset(h_, n); }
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

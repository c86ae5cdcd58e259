// One file set's open state: the data file with its header in memory, the memo file, the
// key file, the current record with its saved key value and memo checksum, and the
// position in key order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/data_file.h"
#include "storage/declarations.h"
#include "storage/key_file.h"
#include "storage/memo_file.h"

namespace corvane::storage {

// Where NEXT and PREVIOUS move from. The position is held as a key value (never as a node
// or index), so it stays meaningful across any change made to the key in between.
enum class Position {
  None,         // no order set: NEXT and PREVIOUS give 33
  Start,        // after SET(key): NEXT reads the first entry, PREVIOUS the last
  Seek,         // after SET(key, key[, pointer]): at the first entry >= bound
  On,           // on an entry read or skipped to: NEXT reads after it, PREVIOUS before it
  BeforeFirst,  // SKIP ran off the start: NEXT reads the first entry, PREVIOUS nothing
  AfterLast,    // SKIP ran off the end: PREVIOUS reads the last entry, NEXT nothing
};

struct OpenFile {
  OpenFile(FileId f, std::unique_ptr<DataFile> data_file, bool ro)
      : id(f), decl(decl_of(f)), data(std::move(data_file)), read_only(ro) {}

  FileId id;
  const FileDecl& decl;
  std::unique_ptr<DataFile> data;
  std::unique_ptr<MemoFile> memo;  // files with a memo only
  std::unique_ptr<KeyFile> key;    // null while the key file is being rebuilt
  bool read_only;

  uint32_t current = 0;     // record number of the current record, 0 for none
  std::string saved_key;    // its key value as read or added
  bool saved_blank = true;  // that value is blank: the record has no key entry
  uint16_t saved_crc = 0;   // CRC-16 of its memo as read or added

  Position pos = Position::None;
  KeyEntry at;  // Seek: the bound (key, record number); On: the entry
  bool eof = false, bof = false;

  // Reused by every read, so that NEXT and PREVIOUS allocate nothing once warm.
  std::vector<uint8_t> slot_data;  // a slot's record data as read
  KeyEntry step_entry;             // the entry a step moves to (swapped with `at`)
  std::string check_key;           // the key value of a record reached through an entry
  std::string sought_key;          // the key value a GET by key looks for

  // Records that are live: slot count minus deleted slots.
  bool empty() const { return data->header().slots() <= data->header().deleted(); }
};

}  // namespace corvane::storage

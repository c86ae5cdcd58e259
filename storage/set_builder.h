// Building a whole file set at once, as corvane-import makes a new one in a folder of its
// own: the six files are made empty (CREATE); each record is written to the slot of the
// number it is given and its note to new memo blocks appended in order, through buffers of
// large writes at increasing offsets; finish() makes every unused number a deleted slot on
// the free chain, writes the headers, builds the key files packed (BUILD) and commits every
// file. Nothing is logged: the set is moved into place only once it is complete, so a
// failure leaves nothing to recover.
//
// The bytes are the data and memo files' own (put_slot, put_memo_block); every write goes
// through the Files seam. A failure of its own throws FatalError with err::kOwnText, its
// detail saying what could not be done ("cannot be written: No space left on device"); the
// engine's own failures while it creates and builds the files are thrown as they come.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/data_file.h"
#include "storage/declarations.h"
#include "storage/record.h"

namespace corvane::storage {

// The file names of the six sets: key and note files first, data files last.
std::vector<std::string> set_file_names();

class SetBuilder {
 public:
  // Creates the six files of an empty set in dir (which holds none of them). Throws FatalError.
  SetBuilder(platform::FileSystem& fs, std::string dir);
  ~SetBuilder();
  SetBuilder(const SetBuilder&) = delete;
  SetBuilder& operator=(const SetBuilder&) = delete;

  // Takes record number recno (>= 1) of file f; false when it was taken before.
  bool take(FileId f, uint32_t recno);
  // Writes the record at a number it took, with its note in new blocks when the file has
  // notes (memo may be null for a blank one). Throws FatalError.
  void write(FileId f, uint32_t recno, const RecordBuffer& rec, const MemoBuffer* memo);
  // Completes and commits the files. Throws FatalError.
  void finish();

  // Records written to file f.
  uint64_t live(FileId f) const;

 private:
  class Part;
  platform::FileSystem& fs_;
  std::string dir_;
  std::vector<std::unique_ptr<Part>> parts_;
};

}  // namespace corvane::storage

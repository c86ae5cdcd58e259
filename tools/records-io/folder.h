// The six file sets of a folder opened for reading the way the program opens them, with the
// same sharing locks: while they are open the program cannot start on the folder, and while
// the program runs they cannot be opened (the open is refused with a clear message). The
// engine opens them as a reader: a log a crashed run left is never replayed or removed, and
// while one waits for the next start the folder is refused, naming the log and what to do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/files.h"
#include "storage/engine.h"
#include "storage/pg_store.h"

namespace corvane::records_io {

// Whether the tools' files read through a mapping (platform::PosixFileSystem). They do not:
// a pass over every record gains no speed from it, and each mapped page of the files would
// count in the tool's resident memory, which then grows with the folder.
inline constexpr bool kToolsMapReads = false;

// A failure the tools report in one line and end with exit status 1.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The one-line text of an engine failure ("SUBJECT.DAT: INVALID DATA FILE (short slot)").
std::string describe(const FatalError& e);

// The Files seam of a folder opened only for reading: opens for writing are refused, so
// the engine opens every file read-only with a shared lock and never writes.
class ReadOnlyFileSystem : public platform::FileSystem {
 public:
  explicit ReadOnlyFileSystem(platform::FileSystem& base) : base_(base) {}
  int open(const std::string& path, platform::Access access, bool deny_write,
           std::unique_ptr<platform::File>* out) override;
  int create(const std::string&, bool, std::unique_ptr<platform::File>*) override;
  bool exists(const std::string& path) override { return base_.exists(path); }
  bool read_only(const std::string&) override { return true; }
  int remove(const std::string&) override;
  int rename(const std::string&, const std::string&) override;
  int sync_dir(const std::string&) override { return 0; }
  bool identity(const std::string& path, platform::FileIdentity* out) override {
    return base_.identity(path, out);
  }

 private:
  platform::FileSystem& base_;
};

class FolderReader {
 public:
  // Opens every data file present in dir. Throws ToolError when a file is held by a running
  // program, is damaged, or lacks its key file, or when the folder's log holds changes the
  // files may lack or cannot be used as it is.
  FolderReader(platform::FileSystem& fs, const std::string& dir);
  // With a database (a libpq connection string) not empty, reads its records instead of
  // the folder's. Throws ToolError when it cannot be reached or holds a layout of another
  // version.
  FolderReader(platform::FileSystem& fs, const std::string& dir, const std::string& database);

  bool present(storage::FileId f) const { return slots_[int(f)] >= 0; }
  // Slots in the file (live and deleted); 0 for a file not present.
  uint32_t slots(storage::FileId f) const {
    return slots_[int(f)] < 0 ? 0 : uint32_t(slots_[int(f)]);
  }

  using Visit = std::function<void(uint32_t recno, const storage::RecordBuffer& rec,
                                   const storage::MemoBuffer* memo)>;
  // Calls visit for every live record of f in record-number order. Throws ToolError when
  // the file turns out damaged.
  void each(storage::FileId f, const Visit& visit);
  // The same for the records first..last (those past the file's slots are none).
  void each(storage::FileId f, uint32_t first, uint32_t last, const Visit& visit);

 private:
  void open_folder(platform::FileSystem& fs, const std::string& dir);

  ReadOnlyFileSystem ro_;
  std::string dir_;
  std::unique_ptr<storage::Engine> engine_;
  std::unique_ptr<storage::PgStore> database_;  // instead of engine_
  int64_t slots_[storage::kFileCount];
};

}  // namespace corvane::records_io

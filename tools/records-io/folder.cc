/*
 * Reads the records of a folder of data files, or of a database in its place, and turns what stops
 * it into a one-line ToolError. Opening a folder runs in a fixed order: the marker of an
 * unfinished move, then each file through an engine set up as a reader, with the log judged after
 * the first open. Each file's slot count is taken once at construction, and later passes go by it:
 * -1 stands for a file not there and bounds every pass to nothing. The passes go slot by slot
 * through the engine, or are handed to the database store.
 */
#include "tools/records-io/folder.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "base/errors.h"
#include "storage/data_file.h"
#include "storage/set_move.h"

namespace corvane::records_io {

using storage::FileId;

// An empty file name drops the prefix, and an empty detail drops the parentheses. A kOwnText
// failure carries its whole sentence in the detail, so no standard text is put before it.
std::string describe(const FatalError& e) {
  std::string s = e.file.empty() ? std::string() : e.file + ": ";
  if (e.code == err::kOwnText) return s + e.detail;  // words of its own (the set builder's)
  s += std::string(error_text(e.code));
  if (!e.detail.empty()) s += " (" + e.detail + ")";
  return s;
}

int ReadOnlyFileSystem::open(const std::string& path, platform::Access access, bool deny_write,
                             std::unique_ptr<platform::File>* out) {
  // The refusal is an errno value like those the base returns, not an exception, so the engine can
  // fall back to a read-only open.
  if (access == platform::Access::ReadWrite) return EACCES;
  return base_.open(path, access, deny_write, out);
}
int ReadOnlyFileSystem::create(const std::string&, bool, std::unique_ptr<platform::File>*) {
  return EACCES;
}
int ReadOnlyFileSystem::remove(const std::string&) { return EACCES; }
int ReadOnlyFileSystem::rename(const std::string&, const std::string&) { return EACCES; }

namespace {

// A log the engine (as a reader) found and left alone, as the tools' refusal: the files then
// lack what the log holds, or the program has yet to keep the log aside. Empty when the files
// can be read as they are.
std::string log_trouble(const storage::LogNotice& n, const std::string& dir) {
  using Kind = storage::LogNotice::Kind;
  const std::string log = dir + "/" + std::string(storage::kLogName);
  switch (n.kind) {
    case Kind::None:
    case Kind::Replayed:
    case Kind::Held: return {};  // the files' own locks tell that the program runs
    case Kind::Pending:
      return log + ": a run of the program did not end, and " + std::to_string(n.replayed) +
             " of its transactions may be only in this log (a recovery is pending): start the "
             "program once (or run corvane-check --rebuild) to finish them, then try again";
    case Kind::Unfit:
    case Kind::Damaged:
      return storage::describe(n) +
             ": start the program once, which keeps the log aside and says so, then try again";
    case Kind::Unopenable:
      return storage::describe(n) + (n.error == ELOOP ? ": remove the link, then try again"
                                     : n.error == EISDIR
                                         ? ": move that folder away, then try again"
                                         : ": let this user read it, then try again");
  }
  return {};
}

}  // namespace

FolderReader::FolderReader(platform::FileSystem& fs, const std::string& dir) : ro_(fs), dir_(dir) {
  open_folder(fs, dir);
}

// Fills slots_ for every file or throws; a throw leaves the constructor, so no half-opened reader
// is ever used.
void FolderReader::open_folder(platform::FileSystem& fs, const std::string& dir) {
  // A part of the files of an import cut off while moving them in: not a set to read.
  if (fs.exists(dir + "/" + std::string(storage::kMoveMarkerName)))
    throw ToolError(dir + "/" + std::string(storage::kMoveMarkerName) +
                    ": an import was cut off while moving its files in; start the program or "
                    "run corvane-check --rebuild on the folder first");
  storage::EngineOptions o;
  o.reader = true;  // never recovers, writes or removes anything
  engine_ = std::make_unique<storage::Engine>(ro_, dir, nullptr, o);
  for (int i = 0; i < storage::kFileCount; ++i) {
    const FileId f = FileId(i);
    const storage::FileDecl& d = storage::decl_of(f);
    // Set before the open, so that the file-not-found `continue` below leaves the file marked as
    // not present.
    slots_[i] = -1;
    try {
      engine_->OPEN(f);
    } catch (const FatalError& e) { throw ToolError(describe(e)); }
    // The log is looked at before the first file's own code, so a pending recovery is told as such
    // and not as a file that cannot be opened. Held gives no text here, and the lock's ACCESS
    // DENIED below reports it.
    if (i == 0) {
      if (std::string why = log_trouble(engine_->log_notice(), dir); !why.empty())
        throw ToolError(why);
    }
    const int code = engine_->ERRORCODE();
    const std::string name = dir + "/" + std::string(d.data_name);
    if (code == err::kFileNotFound) continue;
    if (code == err::kAccessDenied)
      throw ToolError(name +
                      ": in use (ACCESS DENIED): the program or another tool has the "
                      "files open; try again when it has ended");
    if (code == err::kKeyFileMustBeRebuilt)
      throw ToolError(name + ": its key file " + std::string(d.key_name) +
                      " is missing (KEY FILE MUST BE REBUILT): start the program once or run "
                      "corvane-check --rebuild on the folder first");
    // Opened read-only is the expected outcome here, since ro_ refuses every open for writing.
    if (code != 0 && code != err::kOpenedReadOnly)
      throw ToolError(name + ": cannot be opened: " + std::string(error_text(code)));
    // The slot count from the header; the engine holds the lock, this read takes none.
    std::unique_ptr<platform::File> file;
    uint8_t h[storage::kHeaderSize];
    size_t got = 0;
    if (fs.open(name, platform::Access::ReadOnly, false, &file) != 0 ||
        file->read_at(0, h, sizeof h, &got) != 0 || got != sizeof h)
      throw ToolError(name + ": the header cannot be read");
    uint32_t n = storage::DataHeader::from_bytes(h).slots();
    // Record numbers go to GET as int32_t, so a header claiming 3000000000 slots is cut to
    // 2147483647. This also keeps the loop counter in each() from wrapping.
    slots_[i] = n > uint32_t(INT32_MAX) ? INT32_MAX : n;
  }
}

FolderReader::FolderReader(platform::FileSystem& fs, const std::string& dir,
                           const std::string& database)
    : ro_(fs), dir_(database.empty() ? dir : database) {
  if (database.empty()) {
    open_folder(fs, dir);
    return;
  }
  try {
    database_ = std::make_unique<storage::PgStore>(database, nullptr);
    for (int i = 0; i < storage::kFileCount; ++i) {
      database_->OPEN(FileId(i));
      slots_[i] = database_->slot_count(FileId(i));
    }
  } catch (const FatalError& e) { throw ToolError(describe(e)); }
}

void FolderReader::each(FileId f, const Visit& visit) { each(f, 1, slots(f), visit); }

// The range is clamped at both ends: 0..10 on a file of 4 slots reads 1..4, and a first past the
// last reads nothing. In a database, records numbered above the count taken at construction are
// not visited.
void FolderReader::each(FileId f, uint32_t first, uint32_t last, const Visit& visit) {
  if (!present(f)) return;
  if (database_) {
    try {
      database_->each(f, std::max<uint32_t>(first, 1), std::min(last, slots(f)), visit);
    } catch (const FatalError& e) { throw ToolError(describe(e)); }
    return;
  }
  const storage::FileDecl& d = storage::decl_of(f);
  // One buffer serves the whole pass and each GET refills it, so a visitor must copy whatever it
  // keeps beyond its call. The same goes for the note; memo is null for a file without notes.
  const storage::RecordBuffer& rec = engine_->record(f);
  const storage::MemoBuffer* memo = d.memo_length ? &engine_->memo(storage::MemoId{f}) : nullptr;
  const uint32_t n = std::min(last, slots(f));
  try {
    for (uint32_t r = std::max<uint32_t>(first, 1); r <= n; ++r) {
      engine_->GET(f, int32_t(r));
      // A slot that GET answers with a code, such as a deleted one, is skipped without a word;
      // damage arrives as a FatalError instead. One thrown by the visitor is turned into a
      // ToolError too.
      if (engine_->ERRORCODE() == 0) visit(r, rec, memo);
    }
  } catch (const FatalError& e) { throw ToolError(describe(e)); }
}

}  // namespace corvane::records_io

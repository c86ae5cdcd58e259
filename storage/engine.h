// storage/: declarations, data, memo and key files, and the keyed operations below.
//
// The keyed file operations: the only way procedures reach the six files.
//
// Each operation works on its file's record buffer and memo buffer and leaves its outcome
// in one error code shared by all files (ERRORCODE/ERROR). Posted failures return normally
// with the code set; fatal ones throw FatalError (base/errors.h). Every ADD, PUT and
// DELETE ends with the data, memo and key files committed to stable storage, in an order
// that never loses a completed operation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/device_error.h"
#include "platform/files.h"
#include "storage/audit.h"
#include "storage/declarations.h"
#include "base/errors.h"
#include "storage/io.h"
#include "storage/record.h"
#include "storage/store.h"
#include "storage/write_log.h"

namespace corvane::storage {

struct EngineOptions {
  // Log and commit every ADD, PUT and DELETE to stable storage. Only the bench and tools
  // turn it off: the files are then written in place, never flushed, with no crash safety,
  // and rollback() cannot undo.
  bool durable = true;
  // Memory budget of BUILD for (key value, record number) pairs before it sorts in runs
  // through the .KTP file. Tests set it small to drive that path.
  size_t build_memory_bytes = 64u << 20;
  // BUILD takes the notes as they are stored: it neither checks each against the way a write
  // stores it nor puts blocks that are in no note on the free chain. Only for a set whose
  // notes its maker has just written itself, each in blocks of its own (a new set made by
  // the import tool); the memo files then end with the same bytes as with the checks.
  bool build_trusts_notes = false;
  // Without durability: the bytes of file pages that ADD, PUT and DELETE may keep in memory
  // before they are written (Io's write-behind, storage/io.h), 0 for writes in place. They
  // reach the files in order when the budget fills, at checkpoint(), before CREATE and
  // BUILD, and at close (a long stretch appended at a file's end goes as soon as it is
  // long); the files end with the same bytes as with writes in place.
  // checkpoint() before close_all() reports a failed write, which close cannot.
  size_t write_behind_bytes = 0;
  // Memory the key files' leaf copies and the write-behind budget may take together
  // (Io::set_memory_budget); the inner nodes of the trees are held besides.
  size_t memory_budget_bytes = kDefaultMemoryBudget;
  // Only read: every file is opened read-only and nothing is ever written, created,
  // renamed or removed; a log left in the folder is looked at but neither replayed nor
  // removed (log_notice() says what was found). For the tools that read a folder, beside
  // the running program or not.
  bool reader = false;
  // Source of the change stamp written into data file headers; null means the host's
  // local time. The runtime passes its own clock so that tests see fixed stamps.
  platform::Clock* clock = nullptr;
};

// What the first open of a run found of the log (CORVANE.LOG) in the folder.
struct LogNotice {
  enum class Kind {
    None,        // no log, or one with nothing to replay (removed, unless by a reader)
    Replayed,    // its transactions replayed into the files, and removed
    Held,        // held by a running program: left alone
    Pending,     // (a reader) whole transactions not yet in the files: left alone
    Unfit,       // written for other files: never replayed, kept aside (a reader: left alone)
    Damaged,     // damaged in the middle or in its header: what lies before the damage is
                 // replayed, nothing after it, and the log kept aside (a reader: left alone)
    Unopenable,  // cannot be opened or read (a folder, a link, no permission): left alone
  };
  Kind kind = Kind::None;
  uint32_t replayed = 0;      // transactions replayed (or, for a reader, waiting)
  uint32_t after_damage = 0;  // whole transactions past the damage, not replayed
  std::string kept;           // the name it was kept aside under (CORVANE.L00 ...)
  std::string why;            // Unfit: which file does not fit
  int error = 0;              // Unopenable: the errno (ELOOP a link, EISDIR a folder)
};

// The one-line text of a notice for the tools ("CORVANE.LOG: ..."); empty for None and
// Replayed.
std::string describe(const LogNotice& n);

struct OpenFile;  // one file set's open state (storage/open_file.h)
struct KeyEntry;  // one key entry (storage/key_file.h)

class Engine final : public Store {
 public:
  // dir: folder holding the files. fs and errors must outlive the engine; errors may be null
  // (then a failed write is fatal at once).
  Engine(platform::FileSystem& fs, std::string dir, platform::DeviceErrorHandler* errors,
         EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  RecordBuffer& record(FileId f) override;
  const RecordBuffer& record(FileId f) const override;
  MemoBuffer& memo(MemoId m) override;
  // CLEAR(file): the record buffer and the memo buffer; direction as RecordBuffer::clear.
  void CLEAR(FileId f, int direction = 0) override;

  void OPEN(FileId f) override;
  void CREATE(FileId f) override;
  void BUILD(FileId f) override;
  void SET(KeyId k) override;                         // position before the first entry
  void SET(KeyId k, KeyId by) override;               // first entry >= key value of the buffer
  void SET(KeyId k, KeyId by, int32_t ptr) override;  // first entry >= (key value, record number)
  void NEXT(FileId f) override;
  void PREVIOUS(FileId f) override;
  void SKIP(FileId f, int32_t n) override;
  void GET(FileId f, KeyId k) override;      // first record whose key equals the buffer's
  void GET(FileId f, int32_t ptr) override;  // record number ptr
  void ADD(FileId f) override;
  void PUT(FileId f) override;
  void DELETE(FileId f) override;
  // Transactions. The operations between begin() and commit() reach the files together:
  // after a crash the next open finds all of them or none. Outside begin()/commit() each
  // ADD, PUT, DELETE and BUILD is a transaction of its own. rollback() undoes what the open
  // transaction has written: the file sets it changed are read again from the files (their
  // order and position stay; a current record that no longer exists is dropped), and the
  // observer is told reset() for each. Transactions do not nest (begin() inside one does
  // nothing). CREATE and BUILD inside a transaction first commit what it holds so far.
  void begin() override;
  void commit() override;
  void rollback() override;
  bool in_transaction() const override { return in_transaction_; }

  // The observer told of every change (null: none). It must outlive the engine's use of it.
  void set_observer(ChangeObserver* o) override { observer_ = o; }

  // ---- The audit trail (storage/audit.h) ----
  // The trail told of every ADD, PUT and DELETE (null: none); its entries are written in the
  // transaction of the change. It must outlive the engine's use of it.
  void set_audit(AuditTrail* a) { audit_ = a; }
  AuditTrail* audit() const { return audit_; }
  // An entry of its own (START, PRINT, VALIDATE ...): in the open transaction, else as a
  // transaction of its own. Nothing without a trail. Throws FatalError.
  void audit_event(AuditTrail::Event e);
  // Replays a log a crash left in the folder (the first OPEN does it otherwise); 0 or the
  // DOS code that would stop OPEN.
  int recover_log() { return recover(); }
  // Purge: blanks the record bytes of every deleted slot and the text of every free memo
  // block of f (slot prefixes, free chains and headers stay), in the open transaction.
  void scrub_free(FileId f);
  // Purge: flushes the files, then overwrites the log with zeros and removes it, so that
  // no earlier transaction's bytes stay in it. Throws FatalError.
  void erase_log();

  int32_t POINTER(FileId f) const override;
  bool EOF_(FileId f) const override;  // EOF(file)
  bool BOF(FileId f) const override;
  void CACHE(KeyId k, double fraction) override;
  void FREE(KeyId k) override;
  // Memory the open key files' node copies take (the bench reports it).
  size_t cache_bytes() const;

  int ERRORCODE() const override { return error_; }
  // Sets the shared code (the runtime posts codes of its own, e.g. 999 with its own text).
  void post(int code) override { error_ = code; }

  bool is_open(FileId f) const override;
  bool read_only(FileId f) const override;
  // Reads record n of f into rec, and its memo into memo when given, leaving the record
  // buffers, the current record, the position and the error code as they are (what is
  // derived from the files reads them back this way). False when f is not open or n is not
  // a live record. A damaged slot or memo is fatal, as for every read.
  bool peek(FileId f, uint32_t n, RecordBuffer& rec, MemoBuffer* memo) override;
  // Calls visit with the record number and the record's bytes (without its memo) for every
  // live record of f in record-number order, reading runs of slots at a time (the review's
  // pass over every subject). The bytes are valid during the call only. Nothing when f is
  // not open. A short or unreadable data file is fatal, as for every read.
  void scan(FileId f, const std::function<void(uint32_t, const uint8_t*)>& visit);
  // Closes every open file set (program end): an open transaction is forgotten, the files
  // are flushed and the log removed, so that a clean close leaves exactly the files. When a
  // flush fails the log is left for the next open to replay. Never throws.
  void close_all() noexcept override;
  // Flushes the files and starts the log anew; does nothing when no transaction was
  // committed since the last checkpoint, or while one is open. The program calls it when it
  // waits for a key with none typed ahead. Without durability, writes what write-behind
  // holds. Throws FatalError.
  void checkpoint() override;
  // Repair (corvane-check --rebuild): gives file f, whose memo file is missing or unreadable,
  // a new empty memo file (the unreadable one is kept aside under the data file's name with
  // .M00, or .M01 ... when that is taken). The records stay; BUILD, which must follow, clears
  // their notes. Returns the number of records that had a note, or -1 with the error posted.
  // REQUIRES: f is closed and its data file present.
  int replace_memo_file(FileId f);
  // Slots in file f's header (0 when it is closed).
  uint32_t slot_count(FileId f) const override;
  // The name of the file whose absence the last OPEN posted as 2 (the data file, or its
  // memo file while the data file is present); empty otherwise.
  const std::string& missing_file() const override { return missing_; }
  // The name of the file of the set that the code the last OPEN posted is about: the
  // missing file for 2, the key file for a key file of another data file (27), the log
  // (CORVANE.LOG) when it stopped the open (log_notice() says why); empty when the code is
  // about the data file itself or nothing was posted.
  const std::string& fault_file() const override { return fault_; }

  // What the first open of the run found of the log a run before it left.
  const LogNotice& log_notice() const override { return notice_; }

  const std::string& dir() const override { return dir_; }
  platform::FileSystem* files() const override { return &fs_; }
  const EngineOptions& options() const { return options_; }

 private:
  platform::FileSystem& fs_;
  std::string dir_;
  platform::DeviceErrorHandler* errors_;
  EngineOptions options_;
  int error_ = 0;
  bool in_transaction_ = false;
  ChangeObserver* observer_ = nullptr;
  AuditTrail* audit_ = nullptr;
  std::unique_ptr<OpenFile> files_[kFileCount];
  RecordBuffer* records_[kFileCount];
  std::unique_ptr<RecordBuffer> record_store_[kFileCount];
  std::unique_ptr<MemoBuffer> memo_store_[kFileCount];
  Io io_;
  WriteLog log_;
  bool recovered_ = false;         // the log of an earlier run has been replayed
  bool touched_[kFileCount] = {};  // changed by the open transaction
  std::string missing_;
  std::string fault_;
  LogNotice notice_;

  class Change;  // one operation's writes (engine.cc)

  // Lays the audit trail's queued entries into the capture and commits it.
  void commit_io();
  // Tells the audit trail of a PUT of record n before it is written.
  void audit_put(OpenFile& of, uint32_t n, uint32_t memo_first, const RecordBuffer& rec,
                 const MemoBuffer& memo);

  // Replays the log a crash left in the folder, or keeps it aside when it does not fit the
  // files or is damaged (notice_ says which); returns 0 or the DOS code that stops OPEN.
  int recover();
  // Renames the log to the first free CORVANE.L00 ... CORVANE.L99; returns 0 or a DOS code.
  int keep_log_aside();
  int open_file(FileId f, bool with_keys);  // returns the code OPEN posts
  // The checks at open of a file set against its key file; false when the key file must
  // be rebuilt.
  bool keys_agree(OpenFile& of);
  // The live records of the set whose key value is not blank, counted over the slots.
  uint32_t keyed_records(OpenFile& of);
  // Makes what the open transaction holds durable, so that files can be replaced.
  void settle();
  // Rebuilds the key file from the slots (and reclaims leftovers) into a new file renamed
  // over the old one. REQUIRES: the file set is open, its key file closed.
  // Returns true when a duplicates report was written.
  bool rebuild_keys(OpenFile& of);
  // A key entry led to a deleted slot or to a record of another key value: the key file is
  // rebuilt at once.
  void repair_keys(OpenFile& of);
  void reopen(FileId f);
  OpenFile& need_open(FileId f);  // SET, GET, ADD: a failed open is fatal
  OpenFile& writable(FileId f);
  std::string path_of(std::string_view name) const;
  void stamp(OpenFile& of);
  bool step(OpenFile& of, bool forward, KeyEntry* out);
  void move(FileId f, bool forward);
  void seek(OpenFile& of, std::string key, uint32_t recno);
  // Makes record n (data as read, memo at memo_first) the current record.
  // `key`, when given, is the record's key value already encoded (it is swapped in as the
  // saved key, so both strings keep their storage).
  void take_record(OpenFile& of, uint32_t n, const uint8_t* data, uint32_t memo_first,
                   std::string* key = nullptr);
  void live_bounds_after_delete(OpenFile& of, uint32_t n);
  // A free name for keeping aside the memo file of data file `name`: .M00, or .M01 ... when
  // that is taken; empty when .M00 to .M99 all are.
  std::string kept_memo_path(const std::string& name);
};

}  // namespace corvane::storage

// Floor plan (README.md): base < platform < storage < search < screen < runtime <
// procedures < tools.
// storage/: the keyed operations as one interface, whichever place holds the records.
//
// The keyed file operations as the procedures call them. Two stores implement them: the
// folder of files (storage/engine.h, the default) and a PostgreSQL database shared by
// several officers (storage/pg_store.h). The runtime, the procedures and the Find index
// hold a Store and never learn which one it is.
//
// Each operation works on its file's record buffer and memo buffer and leaves its outcome
// in one error code shared by all files (ERRORCODE/ERROR). Posted failures return normally
// with the code set; fatal ones throw FatalError (base/errors.h). Every ADD, PUT and DELETE
// is durable when it returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "platform/files.h"
#include "storage/declarations.h"
#include "storage/record.h"

namespace corvane::storage {

struct LogNotice;  // what the files' first open found of a log (storage/engine.h)

// Posted by PUT and DELETE of a store shared by several officers when another one changed
// or deleted the record since it was read: nothing was written, and the buffers hold the
// record as it now is. (The files, used by one program at a time, never post it; the code
// is one the runtime keeps for itself, so no file operation means anything else by it.)
inline constexpr int kChangedByOther = 44;

// Told of every record change the store makes, so that something derived from the records
// (the Find index) can follow them. Calls come in the order of the changes; none may throw.
class ChangeObserver {
 public:
  virtual ~ChangeObserver() = default;
  // Before the first change to file f since it was opened (or since changes_done(f)).
  virtual void will_change(FileId f) = 0;
  // Record recno of f was added or changed; rec and memo (null for a file without notes)
  // hold the record as written.
  virtual void changed(FileId f, uint32_t recno, const RecordBuffer& rec,
                       const MemoBuffer* memo) = 0;
  virtual void deleted(FileId f, uint32_t recno) = 0;
  // f was created anew (empty) or rebuilt as a whole, or changed by others in ways not
  // told one by one.
  virtual void reset(FileId f) = 0;
  // f's key file was built anew from its records (BUILD): no record changed.
  virtual void keys_rebuilt(FileId f) { reset(f); }
  // The changes told so far are durable (after a commit).
  virtual void committed() {}
};

// The words Find looks for in a record, in three groups of folded words separated by
// blanks (search/documents.h makes them): a store whose server searches text keeps them
// beside each record, written with it.
struct FindWords {
  std::string name, txt, num;
};
// How a server keeps them: every word once as it is, cut to kFindLongestWord (no query is
// as long, so a beginning asked for still finds it), and each word of a name once more
// with kFindNameMark before it (a small letter: folded words have none), so that a search
// among the names asks for marked words.
inline constexpr char kFindNameMark = 'n';
inline constexpr size_t kFindLongestWord = 1000;
class FindWordsMaker {
 public:
  virtual ~FindWordsMaker() = default;
  virtual FindWords words(FileId f, const RecordBuffer& rec, const MemoBuffer* memo) const = 0;
};

// A record a server's text search gave as a candidate, with its bytes as read.
struct TextCandidate {
  uint32_t recno = 0;
  std::string rec, memo;
};

class Store {
 public:
  virtual ~Store() = default;

  virtual RecordBuffer& record(FileId f) = 0;
  virtual const RecordBuffer& record(FileId f) const = 0;
  virtual MemoBuffer& memo(MemoId m) = 0;

  // Typed access to the record buffers, by the names of storage/declarations.h.
  std::string str(FieldId f) const { return record(f.file).get_string(f.index); }
  double num(FieldId f) const { return record(f.file).get_number(f.index); }
  void set(FieldId f, std::string_view v) { record(f.file).set_string(f.index, v); }
  void set(FieldId f, double v) { record(f.file).set_number(f.index, v); }
  // CLEAR(file): the record buffer and the memo buffer; direction as RecordBuffer::clear.
  virtual void CLEAR(FileId f, int direction = 0) = 0;

  virtual void OPEN(FileId f) = 0;
  virtual void CREATE(FileId f) = 0;
  virtual void BUILD(FileId f) = 0;
  virtual void SET(KeyId k) = 0;            // position before the first entry
  virtual void SET(KeyId k, KeyId by) = 0;  // first entry >= key value of the buffer
  virtual void SET(KeyId k, KeyId by,
                   int32_t ptr) = 0;  // first entry >= (key value, record number)
  virtual void NEXT(FileId f) = 0;
  virtual void PREVIOUS(FileId f) = 0;
  virtual void SKIP(FileId f, int32_t n) = 0;
  virtual void GET(FileId f, KeyId k) = 0;      // first record whose key equals the buffer's
  virtual void GET(FileId f, int32_t ptr) = 0;  // record number ptr
  virtual void ADD(FileId f) = 0;
  virtual void PUT(FileId f) = 0;
  virtual void DELETE(FileId f) = 0;
  // Transactions: the operations between begin() and commit() are kept together or not at
  // all; outside them each ADD, PUT, DELETE is a transaction of its own. rollback() undoes
  // what the open transaction wrote. They do not nest (begin() inside one does nothing).
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual bool in_transaction() const = 0;

  // The observer told of every change (null: none). It must outlive the store's use of it.
  virtual void set_observer(ChangeObserver* o) = 0;

  // Text search by the store's server (a database); the files have none (the Find index
  // keeps their words). The maker is asked for the words of every record written; null:
  // none are kept. It must outlive the store's use of it.
  virtual void set_find_words(const FindWordsMaker*) {}
  virtual bool text_search() const { return false; }
  // Up to `limit` records of f numbered below `below` (0: any) whose words match `query`
  // (the server's text-search expression, search/query.h), highest record number first,
  // into *out. False when the server cannot answer it (the caller reads every record).
  virtual bool text_candidates(FileId, const std::string& /*query*/, uint32_t /*below*/,
                               int /*limit*/, std::vector<TextCandidate>* /*out*/) {
    return false;
  }

  virtual int32_t POINTER(FileId f) const = 0;
  virtual bool EOF_(FileId f) const = 0;  // EOF(file)
  virtual bool BOF(FileId f) const = 0;
  virtual void CACHE(KeyId k, double fraction) = 0;
  virtual void FREE(KeyId k) = 0;

  virtual int ERRORCODE() const = 0;
  std::string ERROR() const { return std::string(error_text(ERRORCODE())); }
  // Sets the shared code (the runtime posts codes of its own, e.g. 999 with its own text).
  virtual void post(int code) = 0;

  virtual bool is_open(FileId f) const = 0;
  virtual bool read_only(FileId f) const = 0;
  // Reads record n of f into rec, and its memo into memo when given, leaving the record
  // buffers, the current record, the position and the error code as they are. False when
  // f is not open or n is not a live record.
  virtual bool peek(FileId f, uint32_t n, RecordBuffer& rec, MemoBuffer* memo) = 0;
  // Closes every open file (program end); an open transaction is forgotten. Never throws.
  virtual void close_all() noexcept = 0;
  // Called when the program waits for a key with none typed ahead: the files flush what
  // they hold; the database takes in what others changed.
  virtual void checkpoint() = 0;
  // A descriptor that turns readable when other programs may have changed records, for the
  // wait for a key to watch beside the keyboard; -1 when the store hears of none (the files,
  // which one program has to itself).
  virtual int notice_descriptor() const { return -1; }
  // The files others changed since the last checkpoint(), one bit each (1 << index of the
  // FileId); reads what has arrived and does not wait. The next checkpoint() takes them in.
  virtual unsigned others_changed() { return 0; }
  // Record numbers of f run from 1 to at most this (0 when it is closed).
  virtual uint32_t slot_count(FileId f) const = 0;
  // The name of the file whose absence the last OPEN posted as 2; empty otherwise.
  virtual const std::string& missing_file() const = 0;
  // The name of the file of the set that the code the last OPEN posted is about.
  virtual const std::string& fault_file() const = 0;
  // The folder of the files; empty for a database (nothing of the store lies in a folder).
  virtual const std::string& dir() const = 0;
  // The file system the files are on; null for a database. The Find index asks it what it
  // knows of the files (FileSystem::identity) to tell whether it is current.
  virtual platform::FileSystem* files() const { return nullptr; }
  // What the first open of the run found of the log a run before it left (a database has
  // none: its notice is always None).
  virtual const LogNotice& log_notice() const = 0;
};

}  // namespace corvane::storage

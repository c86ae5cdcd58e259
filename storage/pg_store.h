// Floor plan (README.md): base < platform < storage < search < screen < runtime <
// procedures < tools.
// storage/: the keyed operations on a PostgreSQL database shared by several officers.
//
// The layout, made by the program on first use of an empty database (kSchemaVersion):
//
//   corvane_schema (version)            one row: the layout's version
//   corvane_files  (name, slots)        per file: the highest record number handed out
//   <file>         (recno, version, op, key, rec, memo, <one column per field>, note, find)
//   <file>_free    (seq, recno)         record numbers of deleted records, reused last first
//   <file>_records                      a view with the field names, dates as dates
//
// Subject names are locked for the length of a write's transaction (advisory locks on a
// hash of the folded name): a subject's change or delete takes its old and new name
// exclusively, a record filed under a name takes it shared. So a rename or delete that
// carries the subject's records along (one transaction) is never interleaved with another
// officer's writes of records of that subject.
//
// where <file> is subject, contacts, associat, relcase, history or address.
//   recno    the record number the program's pointers use (POINTER, GET by pointer)
//   version  raised by every PUT: a PUT or DELETE of a record changed since it was read
//            changes nothing and posts kChangedByOther
//   op       a token of the last write, so that a write whose acknowledgement a lost
//            connection swallowed is recognised after reconnecting and never applied twice
//   key      the key value encoded exactly as in the key files (bytes compare as the key
//            order: letters folded, numbers in numeric order); NULL for a blank key, which
//            has no entry. The index (key, recno) WHERE key IS NOT NULL gives the files'
//            key order with its ties by record number.
//   rec      the record's bytes as the record buffer holds them; memo the note's bytes.
//            These are what the program reads back, byte for byte as the files would.
//   find     the words Find looks for (a tsvector, GIN-indexed), written by the same
//            statement as the record: each folded word of the record once, and each word
//            of a name place once more marked with kFindNameMark (storage/store.h). The
//            program folds case and accents itself, and a tsquery's prefix match (WORD:*)
//            serves the beginnings of words, so the server needs no extension. NULL: not
//            made yet (a record written by a program that keeps no words, or one from
//            before version 2); Find makes them first.
//   fields   the same values for plain SQL: strings as text (trailing blanks off, code
//            page 437 turned into Unicode), long as integer, real as double precision,
//            decimal as numeric; the note as text.
//
// Reading in key order is by keyset: a page of rows after (or before) the position's
// (key, recno), with prepared statements, never OFFSET and never the whole table. A page
// read serves the moves of one keystroke; checkpoint(), called when the program waits for
// a key, drops it, so that the next move sees what others changed meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_error.h"
#include "storage/store.h"

struct pg_conn;

namespace corvane::storage {

// 2: the find column and its indexes (a database of version 1 is brought to 2 on first use
// by a role that owns its tables; any other is refused with the reason).
inline constexpr int kSchemaVersion = 2;
// The name a lost connection is put to the device error handler under (its "path").
inline constexpr std::string_view kDatabaseDevice = "database";

class PgStore final : public Store {
 public:
  // conninfo: a libpq connection string or URL. Passwords come only from libpq's own ways
  // (.pgpass, PGPASSWORD, peer or certificate authentication). errors: asked Retry or Abort
  // when the connection is lost (null: fatal at once). Throws FatalError when the server
  // cannot be reached or its layout is not one this program can use.
  PgStore(std::string conninfo, platform::DeviceErrorHandler* errors);
  ~PgStore() override;
  PgStore(const PgStore&) = delete;
  PgStore& operator=(const PgStore&) = delete;

  // conninfo with any password in it replaced by ***, for messages and reports.
  static std::string masked(std::string_view conninfo);
  // True when conninfo carries a password of its own (which callers refuse).
  static bool has_password(std::string_view conninfo);

  RecordBuffer& record(FileId f) override;
  const RecordBuffer& record(FileId f) const override;
  MemoBuffer& memo(MemoId m) override;
  void CLEAR(FileId f, int direction = 0) override;

  void OPEN(FileId f) override;
  void CREATE(FileId f) override;
  void BUILD(FileId f) override;
  void SET(KeyId k) override;
  void SET(KeyId k, KeyId by) override;
  void SET(KeyId k, KeyId by, int32_t ptr) override;
  void NEXT(FileId f) override;
  void PREVIOUS(FileId f) override;
  void SKIP(FileId f, int32_t n) override;
  void GET(FileId f, KeyId k) override;
  void GET(FileId f, int32_t ptr) override;
  void ADD(FileId f) override;
  void PUT(FileId f) override;
  void DELETE(FileId f) override;
  void begin() override;
  void commit() override;
  void rollback() override;
  bool in_transaction() const override { return in_transaction_; }
  void set_observer(ChangeObserver* o) override { observer_ = o; }
  void set_find_words(const FindWordsMaker* m) override { words_ = m; }
  bool text_search() const override { return words_ != nullptr; }
  bool text_candidates(FileId f, const std::string& query, uint32_t below, int limit,
                       std::vector<TextCandidate>* out) override;
  // The find column's value of a record: a tsvector in its text form.
  static std::string find_vector(const FindWords& w);

  int32_t POINTER(FileId f) const override;
  bool EOF_(FileId f) const override;
  bool BOF(FileId f) const override;
  void CACHE(KeyId, double) override { error_ = 0; }
  void FREE(KeyId) override { error_ = 0; }
  int ERRORCODE() const override { return error_; }
  void post(int code) override { error_ = code; }

  bool is_open(FileId f) const override;
  bool read_only(FileId) const override { return false; }
  bool peek(FileId f, uint32_t n, RecordBuffer& rec, MemoBuffer* memo) override;
  void close_all() noexcept override;
  // Drops the pages read and takes in what others changed (told to the observer as reset).
  void checkpoint() override;
  uint32_t slot_count(FileId f) const override;
  const std::string& missing_file() const override { return none_; }
  const std::string& fault_file() const override { return none_; }
  const std::string& dir() const override { return none_; }
  const LogNotice& log_notice() const override;

  // The connection's socket, readable when a notice of others' changes (LISTEN) or anything
  // else from the server arrived; -1 without a working connection.
  int notice_descriptor() const override;
  // The files another program told of a change of since the last checkpoint() (LISTEN); the
  // next checkpoint() tells the observer.
  unsigned others_changed() override;
  // The server process of the connection (tests end it to drive a lost connection).
  int backend_pid() const;

  // ---- Loading and reading whole files (corvane-export) ----
  // Live records in all six tables.
  uint64_t record_total();
  // Stores a record under the record number it has in a folder, inside begin()/commit().
  // REQUIRES: no record of f has that number.
  void load(FileId f, uint32_t recno, const RecordBuffer& rec, const MemoBuffer* memo);
  // After the loads of f: its record numbers run to slots, and those not used are free; the
  // server learns what the table holds (ANALYZE), so that Find's reads are planned for it.
  void finish_load(FileId f, uint32_t slots);
  // Calls visit for every record of f numbered first..last, in record-number order, read a
  // page at a time.
  template <class Visit>
  void each(FileId f, uint32_t first, uint32_t last, Visit visit) {
    RecordBuffer rec(decl_of(f));
    MemoBuffer memo(decl_of(f).memo_length);
    for (uint32_t from = first; from <= last;) {
      std::vector<Row> rows = range(f, from, last);
      if (rows.empty()) break;
      for (const Row& r : rows) {
        if (r.rec.size() != rec.size()) continue;
        std::copy(r.rec.begin(), r.rec.end(), rec.data());
        memo.set_text(r.memo);
        visit(r.recno, rec, decl_of(f).memo_length ? &memo : nullptr);
      }
      if (rows.back().recno >= last) break;
      from = rows.back().recno + 1;
    }
  }

  // Rows read at most by one read of a run of record numbers; the run peek() reads.
  static constexpr int kRangeRows = 1000;
  static constexpr uint32_t kPeekRun = 1000;
  // Rows read per page of a keyset read.
  static constexpr int kPageRows = 32;

  struct Row {
    uint32_t recno = 0;
    int64_t version = 0;
    std::string key;
    std::string rec;
    std::string memo;
  };
  struct Result;  // one PGresult, freed on scope exit (pg_store.cc)
  enum class Pos { None, Start, Seek, On, BeforeFirst, AfterLast };
  struct File {
    bool open = false;
    uint32_t current = 0;
    int64_t version = 0;       // of the current record as read or written
    std::string current_name;  // its name (the key's first part, folded) as read or written
    Pos pos = Pos::None;
    std::string at_key;  // Seek: the bound; On: the entry
    uint32_t at_recno = 0;
    bool eof = false, bof = false;
    // The entries after `at` in the direction `ahead_forward`, in that order, as read by
    // the last page; ahead_end: there are no more beyond them.
    std::vector<Row> ahead;
    size_t ahead_next = 0;
    bool ahead_forward = true;
    bool ahead_valid = false;
    bool ahead_end = false;
    mutable int empty = -1;  // -1 unknown, else whether the file has no live records
  };

 private:
  // Up to a page of the records numbered from..last, in record-number order.
  std::vector<Row> range(FileId f, uint32_t from, uint32_t last);
  void connect();
  void prepare_all();
  void ensure_layout();
  // Brings a layout of version 1 to this one (inside ensure_layout's transaction).
  void upgrade_from_1();
  // Makes the words of the records of f that have none (find IS NULL).
  bool fill_words(FileId f);
  // Runs a prepared statement; a lost connection asks Retry/Abort and reconnects, then
  // runs it again (reads only; writes go through write()).
  Result run(const std::string& name, const std::vector<std::string>& params,
             const std::vector<int>& binary, bool writing = false);
  Result exec(const std::string& sql);
  // One statement with text parameters, not prepared (planned for the values given).
  Result exec_params(const std::string& sql, const std::vector<std::string>& values);
  bool connection_lost() const;
  void lost(bool writing);
  [[noreturn]] void server_fatal(int code, const std::string& what) const;

  File& need_open(FileId f);
  void invalidate(FileId f);
  void invalidate_all();
  bool step(File& of, FileId f, bool forward, Row* out);
  // NEXT (forward) or PREVIOUS: one step and the end flags it leaves.
  void move(FileId f, bool forward);
  std::vector<Row> read_rows(Result& r);
  void take(FileId f, const Row& row);
  bool fetch_recno(FileId f, uint32_t n, Row* out);
  // One write as a transaction of its own unless one is open; `applied` tells after a lost
  // connection whether the write reached the server. False when the write met a record
  // changed by another officer (nothing written).
  template <class Body, class Applied>
  bool write(Body body, Applied applied);

  std::string conninfo_;
  platform::DeviceErrorHandler* errors_;
  pg_conn* conn_ = nullptr;
  int error_ = 0;
  bool in_transaction_ = false;
  bool touched_[kFileCount] = {};
  ChangeObserver* observer_ = nullptr;
  const FindWordsMaker* words_ = nullptr;
  File files_[kFileCount];
  std::unique_ptr<RecordBuffer> records_[kFileCount];
  std::unique_ptr<MemoBuffer> memos_[kFileCount];
  uint64_t op_seed_ = 0;
  bool changed_by_others_[kFileCount] = {};
  // The run of records peek() read last (dropped with the pages, under peek_mu_).
  struct PeekRun {
    bool valid = false;
    FileId file = FileId::Subject;
    uint32_t from = 0, to = 0;
    std::vector<Row> rows;
  };
  PeekRun peek_;
  std::mutex peek_mu_;
  // The Find index reads records from a thread of its own: every use of the connection
  // holds this.
  std::mutex mu_;
  const std::string none_;
};

}  // namespace corvane::storage

// search/: the Find index, derived from the records; it stands beside screen/.
//
// The Find index: every word and number of the six files in one SQLite full-text (FTS5)
// file beside them, CORVANE.FND (its words in three tables, each of a third of the
// records, so that a rebuild makes them at once). It is derived from the files like a key
// file: it can always be rebuilt from them and is never trusted over them.
//
// How the index knows it is current. For each data file the index keeps a state row
// (dirty flag, fingerprint). The fingerprint is what the file system says of the data file
// and its memo file: size, device and inode, modification and change times in
// nanoseconds, and the header bytes (85 of the data file, 6 of the memo file).
//   - Before the first change to a file in a run, its row is marked dirty and that mark is
//     committed durably, before the engine writes anything.
//   - Each add, change and delete is then applied to the index as the engine reports it.
//   - At a clean end of the run (checkpoint) the fingerprints of the changed files are
//     stored and the dirty marks cleared, in one durable commit.
//   - At the first use in a run (the first change, or the first Find) the index is current
//     only when every file's row is clean and its fingerprint equals the file's now.
//     Otherwise (dirty after a crash, missing, damaged, another schema, or a file changed
//     behind it) it is rebuilt before the next Find.
// The change time (ctime) cannot be set from user space, and every write moves it, so a
// file changed behind the index, by whatever program, never keeps its fingerprint. The one
// gap is a write within the same clock tick as the fingerprint's change time: before the
// checkpoint records a fingerprint, it waits until the file system's clock has passed the
// file's change time (at most a tick, usually a few milliseconds), so that every later
// write gives a later change time. The data files stay locked by the program while it runs,
// so no other copy writes them between the checkpoint and the end of the run.
//
// On a database (storage/pg_store.h) there is no index file: the server's text search
// keeps the words of every record, written with it, and gives the candidates of each
// stream a page at a time, newest first, each with its record's bytes.
//
// Whatever the index says is only a candidate: every match is read back from the data file
// and tested again (search/query.h) before it is given out, and a record that no longer
// matches is dropped. When the index file cannot be used at all (no SQLite file can be
// made in the folder, the files are not on disk), Find reads every record instead: slower,
// with the same answers.
//
// Order of the matches, best first: subjects whose name or moniker holds every word, other
// subjects, then associates, related cases, previous addresses, contacts and history
// entries; within each, the most recently added record first.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "search/documents.h"
#include "search/query.h"
#include "storage/store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::search {

inline constexpr std::string_view kIndexName = "CORVANE.FND";

// One match as Find shows it.
struct Match {
  storage::FileId file;
  uint32_t recno;
  std::string subject;      // the subject the record belongs to, trailing blanks dropped
  std::string label;        // where it matched: a field label, "contact 11/03/26", ...
  std::string text;         // the text of that place (code page 437)
  std::vector<Span> spans;  // the matched words in `text`
  int32_t date = 0;         // a contact's CON:DATE (its key with the name); 0 otherwise
};

class Index;

// The matches of one query in order, found as they are asked for.
class Results {
 public:
  ~Results();
  Results(const Results&) = delete;
  Results& operator=(const Results&) = delete;

  // Match i (from 0), finding more as needed; null when there are no more than i.
  const Match* at(size_t i);
  // Finds matches until there are n, or no more. `stop`, when given, is asked before each
  // candidate is looked at; when it says true the search pauses there (false is returned)
  // and goes on at the next call.
  bool find(size_t n, const std::function<bool()>& stop = {});
  // The matches found so far.
  size_t found() const { return found_.size(); }
  // True once every match has been found.
  bool complete() const { return stream_ >= kStreams; }
  // Gives every match to `give`, in the order at() gives them, from a search nothing was
  // asked of yet (a whole answer, as corvane-find prints it). The candidates of each file
  // are gathered first and read back in record order, a slice at a time from the newest
  // down, so that the reads go through the files in runs and only one slice's matches are
  // held.
  void each(const std::function<void(const Match&)>& give);

 private:
  friend class Index;
  static constexpr int kStreams = 7;
  Results(Index& index, Query q, bool scan);
  // The next record to read back; *recno 0 when there is none yet (ask again). False at
  // the end of the stream.
  bool next_candidate(storage::FileId* f, uint32_t* recno);
  bool open_stream();
  void close_stream();
  bool read_records_instead(storage::FileId* f, uint32_t* recno);
  // The next candidate of the server's text search (server_).
  bool next_from_server(storage::FileId f, uint32_t* recno);
  void missed();  // a candidate that did not match
  // each(): the candidates of stream s (rising record numbers) into by_stream[s], for the
  // names (s 0) or for every later stream at once; false when the index cannot give them.
  bool gather(int s, std::vector<uint32_t> (&by_stream)[kStreams]);

  Index& index_;
  Query query_;
  bool scan_;  // read every record instead of asking the index
  // The subjects whose names may hold the query, newest first, when a query this one narrows
  // found all of its names (Index::names_): the names are looked for among them only.
  std::optional<std::vector<uint32_t>> name_list_;
  size_t name_next_ = 0;
  std::vector<uint32_t> names_found_;  // the subjects found by name, in order
  int stream_ = 0;                     // 0 subjects by name, 1 other subjects, 2.. the others
  bool stream_open_ = false;
  sqlite3_stmt* stmt_ = nullptr;
  // A beginning of a word longer than the index's beginnings is first asked for by the
  // indexed beginning (coarse): one list to read instead of the merge of every word it
  // begins. After kCoarseMisses records that do not match, the stream is asked for again
  // exactly, below the last record it gave.
  bool coarse_ = false;
  int misses_ = 0;
  int64_t last_rowid_ = 0;  // the last rowid the statement gave
  int64_t below_ = 0;       // when not 0: the stream goes on below this rowid
  // The names stream: the rowids of the window read (rising), and the next window's top
  // rowid and width (kWindowGrowth times wider each time: each window costs a seek in every
  // list, so they are few).
  std::vector<int64_t> window_;
  int64_t window_top_ = 0, window_width_ = 0;
  uint32_t scan_next_ = 0;  // scanning: the record number to read next (downwards)
  // The store's server gives the candidates (Store::text_candidates): the stream's
  // expression, the page read and the next of it, the lowest record number read, and the
  // size of the next page (growing: the first page is small, for the first screen).
  bool server_ = false;
  std::string server_query_;
  std::vector<storage::TextCandidate> server_rows_;
  size_t server_next_ = 0;
  uint32_t server_below_ = 0;
  bool server_end_ = false;
  int server_page_ = 0;
  const storage::TextCandidate* candidate_ = nullptr;  // the one next_candidate gave
  std::vector<Match> found_;
  std::set<std::pair<int, uint32_t>> given_;  // records given out (a fallback may see them again)
};

class Index : public storage::ChangeObserver {
 public:
  // The index of the files of `db` (in db.dir()). With on_disk false (files that are not on
  // disk) no index file is used and Find reads every record.
  Index(storage::Store& db, bool on_disk);
  ~Index() override;
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // Tells how far a rebuild is: the file, records read, and its record slots.
  using Progress = std::function<void(storage::FileId, uint64_t done, uint64_t total)>;

  // True when the index matches the files (checked once a run, see the header comment).
  bool current();
  // Makes the index current, rebuilding it from the open files when it is not. Files that
  // are not open are left out (and stay marked, so the next run rebuilds). False when no
  // index can be used (then search() reads every record).
  bool bring_up_to_date(const Progress& progress = {});
  // The matches of a query as typed (code page 437). Without a current index it reads
  // every record.
  std::unique_ptr<Results> search(std::string_view query);
  // Stores the fingerprints of the files changed in this run and clears their marks. Only
  // after a clean end of the run (nothing half done). Never throws.
  void checkpoint() noexcept;

  // Drops the index file, so that nothing of the records it held stays in it; the next Find
  // rebuilds it from the files (a purge). Never throws.
  void forget() noexcept { invalidate(); }

  // Size in bytes of the index file (0 when there is none).
  uint64_t file_size() const;
  std::string path() const { return path_; }

  // The index's word tables: record n of any file is in table n % kTables. They are built
  // side by side, each on a thread of its own, into one file.
  static constexpr int kTables = 3;

  // ChangeObserver.
  void will_change(storage::FileId f) override;
  void changed(storage::FileId f, uint32_t recno, const storage::RecordBuffer& rec,
               const storage::MemoBuffer* memo) override;
  void deleted(storage::FileId f, uint32_t recno) override;
  void reset(storage::FileId f) override;
  void keys_rebuilt(storage::FileId f) override;
  void committed() override;

 private:
  friend class Results;
  enum class State { Unknown, Live, Stale, Unusable };

  void check();
  void rebuild(const Progress& progress);
  std::string table_path(int t) const;  // where word table t is built (t > 0)
  void prepare_changes();
  void invalidate() noexcept;  // something failed: drop the file so it is rebuilt
  void close_db() noexcept;
  bool open_db();
  void exec(const char* sql);
  sqlite3_stmt* prepare(const char* sql);
  void mark_dirty(storage::FileId f);
  void begin_changes();
  void commit_changes();
  void put_document(storage::FileId f, uint32_t recno, const storage::RecordBuffer& rec,
                    const storage::MemoBuffer* memo);
  void drop_document(storage::FileId f, uint32_t recno);
  void write_document(sqlite3_stmt* s, storage::FileId f, uint32_t recno, const Document& d);
  std::string fingerprint(storage::FileId f, bool wait_past_tick) const;
  std::string data_path(storage::FileId f) const;
  std::string memo_path(storage::FileId f) const;
  // Reads record n of f back and tests it; true and *m filled when it matches for `stream`.
  bool read_back(const Query& q, int stream, storage::FileId f, uint32_t n, Match* m);
  // The same for a record the server gave with its bytes.
  bool read_back(const Query& q, int stream, storage::FileId f, const storage::TextCandidate& c,
                 Match* m);
  // The test of the record in rec_[f] and memo_[f].
  bool judge(const Query& q, int stream, storage::FileId f, uint32_t n, Match* m);
  // Every subject a query found by name (newest first), for the queries typed further.
  void remember_names(const Query& q, const std::vector<uint32_t>& recnos);
  const std::vector<uint32_t>* names_of_wider(const Query& q) const;

  storage::Store& db_;
  DocumentWords words_;  // what a database keeps of each record for its text search
  std::string path_;
  State state_;
  sqlite3* sql_ = nullptr;
  sqlite3_stmt* insert_[kTables] = {};  // per word table
  sqlite3_stmt* remove_[kTables] = {};
  bool in_changes_ = false;                 // a transaction of index changes is open
  bool dirty_[storage::kFileCount] = {};    // marked dirty in this run
  bool indexed_[storage::kFileCount] = {};  // the index holds this file's records
  // The document of the record a change is about to touch, as it was (will_change).
  struct Before {
    storage::FileId file;
    uint32_t recno;
    Document doc;
  };
  std::optional<Before> before_;
  // The last few queries whose names were all found, with those subjects newest first. Any
  // change to the files drops them.
  struct Names {
    Query query;
    std::vector<uint32_t> recnos;
  };
  std::deque<Names> names_;
  std::unique_ptr<storage::RecordBuffer> rec_[storage::kFileCount];
  CheckScratch scratch_;  // read_back()'s matcher memory, kept from record to record
  std::unique_ptr<storage::MemoBuffer> memo_[storage::kFileCount];
};

}  // namespace corvane::search

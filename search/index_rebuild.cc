// The Find index: its rebuild from the files, the records read on one thread and the word
// tables built side by side.
#include "search/index.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "search/index_internal.h"

namespace corvane::search {

using namespace internal;

namespace {

// Reads every open file's records in order and makes their documents, on a thread of its
// own, handing them over to each word table in batches that end on a progress step: per
// file, an empty batch first (upto 0), then batches up to record `upto`, the last one at
// upto == total. Table t's batches hold the documents of its records only. A fatal read on
// that thread is thrown again by next().
class DocumentFeed {
 public:
  struct Batch {
    FileId file{};
    uint64_t upto = 0, total = 0;
    std::vector<std::pair<uint32_t, Document>> docs;
  };

  DocumentFeed(storage::Store& db,
               std::unique_ptr<storage::RecordBuffer> (&rec)[storage::kFileCount],
               std::unique_ptr<storage::MemoBuffer> (&memo)[storage::kFileCount])
      : db_(db), rec_(rec), memo_(memo), thread_([this] { run(); }) {}
  ~DocumentFeed() {
    stop();
    thread_.join();
  }
  DocumentFeed(const DocumentFeed&) = delete;
  DocumentFeed& operator=(const DocumentFeed&) = delete;

  // Table t's next batch, or null when every file is read (or the feed is stopped).
  Batch* next(int t) {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return !full_[t].empty() || finished_ || stop_; });
    if (!full_[t].empty() && !stop_) {
      current_[t] = std::move(full_[t].front());
      full_[t].pop_front();
      cv_.notify_all();
      return current_[t].get();
    }
    if (failure_) std::rethrow_exception(failure_);
    return nullptr;
  }
  void done_with(int t, Batch* b) {
    std::lock_guard<std::mutex> l(mu_);
    if (current_[t].get() == b) spare_.push_back(std::move(current_[t]));
  }
  // Ends the reading; every next() from now on gives null.
  void stop() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
  }
  bool stopped() {
    std::lock_guard<std::mutex> l(mu_);
    return stop_;
  }

 private:
  static constexpr size_t kBatchesAhead = 3;  // per table

  void run() {
    try {
      for (int i = 0; i < storage::kFileCount; ++i) {
        const FileId f = FileId(i);
        if (!db_.is_open(f)) continue;
        const uint64_t total = db_.slot_count(f);
        storage::MemoBuffer* memo = storage::decl_of(f).memo_length != 0 ? memo_[i].get() : nullptr;
        std::unique_ptr<Batch> b[kTables];
        for (auto& one : b) one = fresh(f, 0, total);
        if (!hand_over(b)) return;
        for (auto& one : b) one = fresh(f, 0, total);
        for (uint32_t n = 1; n <= total; ++n) {
          if (db_.peek(f, n, *rec_[i], memo))
            b[table_of(n)]->docs.emplace_back(n, document(places(f, *rec_[i], memo)));
          if (n % kProgressEvery == 0 || n == total) {
            for (auto& one : b) one->upto = n;
            if (!hand_over(b)) return;
            if (n != total)
              for (auto& one : b) one = fresh(f, 0, total);
          }
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> l(mu_);
      failure_ = std::current_exception();
    }
    std::lock_guard<std::mutex> l(mu_);
    finished_ = true;
    cv_.notify_all();
  }

  std::unique_ptr<Batch> fresh(FileId f, uint64_t upto, uint64_t total) {
    std::unique_ptr<Batch> b;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (!spare_.empty()) {
        b = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (!b) b = std::make_unique<Batch>();
    b->file = f;
    b->upto = upto;
    b->total = total;
    b->docs.clear();
    return b;
  }

  // One batch to each table. False when the feed is being stopped.
  bool hand_over(std::unique_ptr<Batch> (&b)[kTables]) {
    std::unique_lock<std::mutex> l(mu_);
    for (int t = 0; t < kTables; ++t) {
      cv_.wait(l, [&] { return full_[t].size() < kBatchesAhead || stop_; });
      if (stop_) return false;
      full_[t].push_back(std::move(b[t]));
      cv_.notify_all();
    }
    return true;
  }

  storage::Store& db_;
  std::unique_ptr<storage::RecordBuffer> (&rec_)[storage::kFileCount];
  std::unique_ptr<storage::MemoBuffer> (&memo_)[storage::kFileCount];
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Batch>> full_[kTables];
  std::vector<std::unique_ptr<Batch>> spare_;
  std::unique_ptr<Batch> current_[kTables];
  std::exception_ptr failure_;
  bool stop_ = false, finished_ = false;
  std::thread thread_;  // last: started once the rest is made
};

void put_batch(sqlite3* db, sqlite3_stmt* insert, const DocumentFeed::Batch& b) {
  for (const auto& [recno, d] : b.docs) step_document(db, insert, rowid_of(b.file, recno), d);
}

// Builds word table t (t > 0) from the feed, on a thread of its own, in a file of its own
// beside the index (path): one transaction on a new file, nothing journaled or synced,
// since the rebuild copies the table into the index file and removes this one. A failure
// is kept for finish().
class TableBuilder {
 public:
  TableBuilder(std::string path, int t, DocumentFeed& feed)
      : path_(std::move(path)), t_(t), feed_(feed), thread_([this] { run(); }) {}
  ~TableBuilder() {
    feed_.stop();
    if (thread_.joinable()) thread_.join();
    ::unlink(path_.c_str());
  }
  TableBuilder(const TableBuilder&) = delete;
  TableBuilder& operator=(const TableBuilder&) = delete;

  // Waits for the table to be complete; throws what failed on its thread.
  void finish() {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  }
  const std::string& path() const { return path_; }

 private:
  void run() {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    try {
      ::unlink(path_.c_str());
      if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                          nullptr) != SQLITE_OK)
        throw SqlError("cannot create a word table file");
      run_sql(db, "PRAGMA journal_mode=OFF");
      run_sql(db, "PRAGMA synchronous=OFF");
      run_sql(db, "PRAGMA cache_size=-" + std::to_string(kBuildCacheKib / kTables));
      run_sql(db, "BEGIN");
      run_sql(db, create_table(t_));
      begin_building(db, t_);
      const std::string sql = insert_into(t_);
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK)
        throw SqlError(sqlite3_errmsg(db));
      for (DocumentFeed::Batch* b; (b = feed_.next(t_)) != nullptr; feed_.done_with(t_, b))
        put_batch(db, insert, *b);
      if (!feed_.stopped()) {
        end_building(db, t_);
        run_sql(db, "COMMIT");
      }
    } catch (...) {
      failure_ = std::current_exception();
      feed_.stop();  // the other tables wait for no more batches
    }
    sqlite3_finalize(insert);
    sqlite3_close_v2(db);
  }

  std::string path_;
  int t_;
  DocumentFeed& feed_;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once the rest is made
};

}  // namespace

std::string Index::table_path(int t) const { return path_ + "-fts" + std::to_string(t); }

void Index::rebuild(const Progress& progress) {
  names_.clear();
  close_db();
  for (const char* ext : {"", "-wal", "-shm", "-journal"}) ::unlink((path_ + ext).c_str());
  for (bool& b : indexed_) b = false;
  for (bool& b : dirty_) b = false;
  if (!open_db()) throw SqlError("cannot create the index file");
  // One transaction on a new file: nothing to journal; the commit syncs the file once.
  exec("PRAGMA journal_mode=OFF");
  exec("PRAGMA synchronous=NORMAL");
  char cache[64];
  std::snprintf(cache, sizeof cache, "PRAGMA cache_size=-%d", kBuildCacheKib / kTables);
  exec(cache);
  exec("BEGIN");
  exec(kSchema);
  for (int t = 0; t < kTables; ++t) run_sql(sql_, create_table(t));
  begin_building(sql_, 0);
  {
    char meta[80];
    std::snprintf(meta, sizeof meta, "INSERT INTO meta VALUES('version', %d)", kVersion);
    exec(meta);
    exec(
        "WITH RECURSIVE f(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM f WHERE i < 5)"
        " INSERT INTO state SELECT i, 1, NULL FROM f");
  }
  {
    // The records are read and their documents made on a second thread. Table 0 is built
    // here, in the index file; each other table on a thread of its own in a file of its
    // own, copied into the index file once complete. During the build only the feed's
    // thread reads the files.
    DocumentFeed feed(db_, rec_, memo_);
    std::unique_ptr<TableBuilder> others[kTables];
    for (int t = 1; t < kTables; ++t)
      others[t] = std::make_unique<TableBuilder>(table_path(t), t, feed);
    sqlite3_stmt* insert = prepare(insert_into(0).c_str());
    try {
      for (DocumentFeed::Batch* b; (b = feed.next(0)) != nullptr; feed.done_with(0, b)) {
        const int i = int(b->file);
        put_batch(sql_, insert, *b);
        if (progress && b->upto % kProgressEvery == 0) progress(b->file, b->upto, b->total);
        if (b->upto == b->total) {
          if (progress) progress(b->file, b->total, b->total);
          indexed_[i] = dirty_[i] = true;
        }
      }
    } catch (...) {
      sqlite3_finalize(insert);
      throw;
    }
    sqlite3_finalize(insert);
    end_building(sql_, 0);  // while the other tables end theirs
    for (int t = 1; t < kTables; ++t) others[t]->finish();
    exec("COMMIT");
    // The other tables' contents (their FTS5 shadow tables, the whole of what the tables
    // keep) are copied in on a connection that has not used the tables yet, so that none
    // holds a view of them from before.
    close_db();
    if (!open_db()) throw SqlError("cannot open the index file");
    exec("PRAGMA journal_mode=OFF");
    for (int t = 1; t < kTables; ++t) {
      sqlite3_stmt* attach = prepare(("ATTACH ?1 AS " + table_name(t)).c_str());
      sqlite3_bind_text(attach, 1, table_path(t).c_str(), -1, SQLITE_TRANSIENT);
      const int rc = sqlite3_step(attach);
      sqlite3_finalize(attach);
      if (rc != SQLITE_DONE) throw SqlError(sqlite3_errmsg(sql_));
    }
    exec("BEGIN");
    for (int t = 1; t < kTables; ++t)
      for (const char* shadow : {"_data", "_idx", "_config"}) {
        const std::string n = table_name(t) + shadow;
        run_sql(sql_, "DELETE FROM main." + n + "; INSERT INTO main." + n + " SELECT * FROM " +
                          table_name(t) + "." + n);
      }
    exec("COMMIT");
    for (int t = 1; t < kTables; ++t) run_sql(sql_, "DETACH " + table_name(t));
  }
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  prepare_changes();
  state_ = State::Live;
}

bool Index::bring_up_to_date(const Progress& progress) {
  if (state_ == State::Unknown) check();
  if (state_ == State::Live) return true;
  if (state_ == State::Unusable) return false;
  try {
    rebuild(progress);
  } catch (const SqlError&) {
    invalidate();
    state_ = State::Unusable;
    return false;
  }
  // Nothing has changed since the files were read: their fingerprints can be stored now,
  // so that a crash later in the run costs only the files changed after this.
  checkpoint();
  return state_ == State::Live;
}

}  // namespace corvane::search

#include "search/index.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "search/documents.h"

namespace corvane::search {
namespace {

using storage::FileId;

// Bumped whenever the documents or the schema change: an index of another version is rebuilt.
constexpr int kVersion = 6;  // 6: a note's full lines joined with a blank

constexpr int kRecnoBits = 33;
constexpr int64_t kRecnoMask = (int64_t(1) << kRecnoBits) - 1;

// The file each stream of Results reads, in order of rank.
constexpr FileId kStreamFile[] = {FileId::Subject, FileId::Subject, FileId::Associat,
                                  FileId::Relcase, FileId::Address, FileId::Contacts,
                                  FileId::History};
constexpr int kNameStream = 0, kOtherSubjects = 1;

// A record's rowid: its file's place in the order the streams read the files (the last
// stream's file lowest), then its record number. Read from the highest rowid down, one
// query gives every stream after the names in turn, each newest record first, so that the
// words (and the merge of every word a typed beginning stands for) are looked up once.
int stream_of(FileId f) {
  int s = kOtherSubjects;
  while (s + 1 < int(std::size(kStreamFile)) && kStreamFile[s] != f) ++s;
  return s;
}
int64_t rowid_of(FileId f, uint32_t recno) {
  return (int64_t(int(std::size(kStreamFile)) - 1 - stream_of(f)) << kRecnoBits) | recno;
}
int64_t first_rowid(FileId f) { return rowid_of(f, 0); }
int64_t last_rowid(FileId f) { return rowid_of(f, 0) | kRecnoMask; }
int stream_of_rowid(int64_t id) { return int(std::size(kStreamFile)) - 1 - int(id >> kRecnoBits); }

constexpr uint64_t kProgressEvery = 4096;  // records between progress reports
// Page cache while building, shared by the word tables (merges of their words). At 10^6
// subjects and contacts, 64 MB built as fast as 96 MB and 160 MB did.
constexpr int kBuildCacheKib = 64 * 1024;
constexpr int kTables = Index::kTables;
constexpr size_t kIndexedBeginning = 3;  // the longest beginning of words the index keeps
constexpr int kCoarseMisses = 300;       // see Results::coarse_
constexpr int64_t kFirstWindow = 4096;   // the newest subjects read first for names
constexpr int64_t kWindowGrowth = 8;     // each window of names this many times the last
constexpr size_t kQueriesKept = 8;       // queries whose names are kept for the next keys
constexpr size_t kNamesKept = 4096;      // at most this many names each
constexpr int kBusyMs = 5000;            // another process holding the index file
constexpr size_t kDataHeader = 85, kMemoHeader = 6;
constexpr int kTickWaitMs = 2500;  // longest wait for the clock to pass a change time

struct SqlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const char* const kSchema =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value);"
    "CREATE TABLE state(file INTEGER PRIMARY KEY, dirty INTEGER NOT NULL, fingerprint BLOB);";

// The word tables fts0, fts1, fts2: record n of any file is in table n % kTables.
int table_of(uint32_t recno) { return int(recno % kTables); }
std::string table_name(int t) { return "fts" + std::to_string(t); }

// The index keeps no copy of the documents (content=''): a document is taken out by
// giving it again, as it was put in. The words' first two and three letters are indexed as
// well (prefix): a short beginning, as the user types it, is then one list to read instead
// of the merge of every word it begins.
std::string create_table(int t) {
  return "CREATE VIRTUAL TABLE " + table_name(t) +
         " USING fts5(name, txt, num, content='', detail=column, tokenize='ascii',"
         " columnsize=0, prefix='2 3')";
}
std::string insert_into(int t) {
  return "INSERT INTO " + table_name(t) + "(rowid, name, txt, num) VALUES(?1, ?2, ?3, ?4)";
}
std::string remove_from(int t) {
  const std::string n = table_name(t);
  return "INSERT INTO " + n + "(" + n + ", rowid, name, txt, num) VALUES('delete', ?1, ?2, ?3, ?4)";
}
std::string setting(int t, const char* name, int value) {
  const std::string n = table_name(t);
  return "INSERT INTO " + n + "(" + n + ", rank) VALUES('" + name + "', " + std::to_string(value) +
         ")";
}
// The rowids of every table's matches of ?1 between ?2 and ?3, in rising or falling order:
// SQLite merges the tables' matches, each read in rowid order, as they are asked for (no
// sort).
std::string candidates(bool rising) {
  std::string sql;
  for (int t = 0; t < kTables; ++t) {
    const std::string n = table_name(t);
    if (t > 0) sql += " UNION ALL ";
    sql += "SELECT rowid AS id FROM " + n + " WHERE " + n + " MATCH ?1 AND rowid BETWEEN ?2 AND ?3";
  }
  return sql + (rising ? " ORDER BY id ASC" : " ORDER BY id DESC");
}

void run_sql(sqlite3* db, const std::string& sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string m = msg ? msg : "sqlite";
    sqlite3_free(msg);
    throw SqlError(m);
  }
}

// While a table is built, segments of words are merged only when 64 of one size have piled
// up, and all of them once at the end (optimize): each word's list is then written fewer
// times than by merging as it goes, and a query reads one segment.
void begin_building(sqlite3* db, int t) {
  run_sql(db, setting(t, "automerge", 0));
  run_sql(db, setting(t, "crisismerge", 64));
}
// The changes made afterwards, a few at a time, are merged as they come, sixteen segments
// at a time.
void end_building(sqlite3* db, int t) {
  run_sql(db, "INSERT INTO " + table_name(t) + "(" + table_name(t) + ") VALUES('optimize')");
  run_sql(db, setting(t, "automerge", 16));
  run_sql(db, setting(t, "crisismerge", 16));
}

std::string file_name(std::string_view n) {
  std::string s(n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string joined_path(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return dir + (dir.back() == '/' ? "" : "/") + std::string(name);
}

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Waits until the clock the file system stamps changes with has passed t, so that any later
// write to the file gives a later change time. A stamp without nanoseconds is taken as one
// of a file system that keeps whole seconds. False when it did not within kTickWaitMs.
bool wait_past(const timespec& t) {
  const bool seconds_only = t.tv_nsec == 0;
  for (int i = 0; i <= kTickWaitMs; ++i) {
    timespec coarse{}, fine{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    ::clock_gettime(CLOCK_REALTIME, &fine);
    if (seconds_only ? coarse.tv_sec > t.tv_sec : later(coarse, t) && later(fine, t)) return true;
    const timespec ms{0, 1000000};
    ::nanosleep(&ms, nullptr);
  }
  return false;
}

// What the file system says of one file, and its first `header` bytes; empty when it
// cannot be read.
std::string file_print(const std::string& path, size_t header, bool wait_past_tick) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  const timespec& newest = later(st.st_ctim, st.st_mtim) ? st.st_ctim : st.st_mtim;
  if (wait_past_tick && !wait_past(newest)) return {};
  char buf[160];
  std::snprintf(
      buf, sizeof buf, "%llu:%llu:%llu:%lld.%09ld:%lld.%09ld:", (unsigned long long)st.st_size,
      (unsigned long long)st.st_dev, (unsigned long long)st.st_ino, (long long)st.st_mtim.tv_sec,
      st.st_mtim.tv_nsec, (long long)st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  std::string out = buf;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes(header, '\0');
  const ssize_t got = ::pread(fd, bytes.data(), header, 0);
  ::close(fd);
  if (got < 0) return {};
  bytes.resize(size_t(got));
  static const char* const kHex = "0123456789abcdef";
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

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

// Runs an insert or a removal of one document (?1 rowid, ?2 name, ?3 txt, ?4 num).
void step_document(sqlite3* db, sqlite3_stmt* s, int64_t rowid, const Document& d) {
  sqlite3_reset(s);
  sqlite3_bind_int64(s, 1, rowid);
  sqlite3_bind_text(s, 2, d.name.data(), int(d.name.size()), SQLITE_STATIC);
  sqlite3_bind_text(s, 3, d.txt.data(), int(d.txt.size()), SQLITE_STATIC);
  sqlite3_bind_text(s, 4, d.num.data(), int(d.num.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) throw SqlError(sqlite3_errmsg(db));
}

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

// ---- Results ----

Results::Results(Index& index, Query q, bool scan)
    : index_(index), query_(std::move(q)), scan_(scan) {
  if (query_.empty()) stream_ = kStreams;
  else if (!scan_) {
    if (const std::vector<uint32_t>* names = index_.names_of_wider(query_)) name_list_ = *names;
  }
}

Results::~Results() { close_stream(); }

void Results::close_stream() {
  if (stmt_) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  stream_open_ = false;
  below_ = 0;
  window_.clear();
}

void Results::missed() {
  if (!coarse_ || ++misses_ <= kCoarseMisses) return;
  // Too many records the exact words would not have given: the rest of the stream exactly.
  const int64_t below = last_rowid_;
  close_stream();
  below_ = below;
  open_stream();
}

bool Results::open_stream() {
  if (stream_ == kNameStream && !query_.has_words()) return false;
  if (stream_ == kNameStream && name_list_) {
    stream_open_ = true;
    return true;
  }
  const FileId f = kStreamFile[stream_];
  if (!scan_ && index_.state_ == Index::State::Live && index_.sql_) {
    // The names: the subjects' rowids only. The rest: every stream from this one on.
    const bool names = stream_ == kNameStream;
    const char* const columns = names ? "name" : "name txt";
    std::string expr = match_expression(query_, columns);
    coarse_ = false;
    misses_ = 0;
    if (below_ == 0) {
      std::string cut = match_expression(query_, columns, kIndexedBeginning);
      coarse_ = cut != expr;
      if (coarse_) expr = std::move(cut);
    }
    // The names are read in windows of rowids from the newest down, each in rising order:
    // FTS5 then skips through the words' lists to the records that hold them all, where
    // reading downwards steps through every entry of each list.
    const std::string sql = candidates(names);
    if (sqlite3_prepare_v2(index_.sql_, sql.c_str(), -1, &stmt_, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(stmt_, 1, expr.c_str(), int(expr.size()), SQLITE_TRANSIENT) ==
            SQLITE_OK &&
        (names ||
         (sqlite3_bind_int64(stmt_, 2, 0) == SQLITE_OK &&
          sqlite3_bind_int64(stmt_, 3, below_ != 0 ? below_ - 1 : last_rowid(f)) == SQLITE_OK))) {
      stream_open_ = true;
      if (names) {
        window_top_ = below_ != 0 ? below_ - 1 : first_rowid(f) + int64_t(index_.db_.slot_count(f));
        window_width_ = kFirstWindow;
      }
      return true;
    }
    close_stream();
    index_.invalidate();
  }
  scan_ = true;
  scan_next_ = index_.db_.slot_count(f);
  stream_open_ = true;
  return true;
}

bool Results::next_candidate(FileId* f, uint32_t* recno) {
  *f = kStreamFile[stream_];
  if (stream_ == kNameStream && name_list_) {
    if (name_next_ == name_list_->size()) return false;
    *recno = (*name_list_)[name_next_++];
    return true;
  }
  if (scan_) {
    if (scan_next_ == 0) return false;
    *recno = scan_next_--;
    return true;
  }
  if (stream_ == kNameStream) {
    if (window_.empty()) {
      const int64_t bottom = first_rowid(*f) + 1;
      if (window_top_ < bottom) return false;
      const int64_t lo = std::max(bottom, window_top_ - window_width_ + 1);
      sqlite3_reset(stmt_);
      int rc = sqlite3_bind_int64(stmt_, 2, lo);
      if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt_, 3, window_top_);
      while (rc == SQLITE_OK && (rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
        window_.push_back(sqlite3_column_int64(stmt_, 0));
        rc = SQLITE_OK;
      }
      if (rc != SQLITE_DONE) return read_records_instead(f, recno);
      window_top_ = lo - 1;
      window_width_ *= kWindowGrowth;
      // One window at a time, so that a search can pause between windows.
      if (window_.empty()) {
        *recno = 0;
        return true;
      }
    }
    last_rowid_ = window_.back();
    window_.pop_back();
    *recno = uint32_t(last_rowid_ & kRecnoMask);
    return true;
  }
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    const int64_t id = last_rowid_ = sqlite3_column_int64(stmt_, 0);
    const int s = stream_of_rowid(id);
    if (stream_ != kNameStream && s > stream_ && s < kStreams) stream_ = s;
    *f = kStreamFile[stream_];
    *recno = uint32_t(id & kRecnoMask);
    return true;
  }
  if (rc == SQLITE_DONE) {
    if (stream_ != kNameStream) stream_ = kStreams - 1;  // every later stream was read too
    return false;
  }
  return read_records_instead(f, recno);
}

// A damaged index: this run goes on reading the records themselves, from the start of the
// stream (what was given out already is not given again).
bool Results::read_records_instead(FileId* f, uint32_t* recno) {
  close_stream();
  index_.invalidate();
  scan_ = true;
  open_stream();
  return next_candidate(f, recno);
}

const Match* Results::at(size_t i) {
  find(i + 1);
  return i < found_.size() ? &found_[i] : nullptr;
}

bool Results::find(size_t count, const std::function<bool()>& stop) {
  while (found_.size() < count && stream_ < kStreams) {
    if (stop && stop()) return false;
    if (!stream_open_ && !open_stream()) {
      ++stream_;
      continue;
    }
    FileId f;
    uint32_t n;
    if (!next_candidate(&f, &n)) {
      // Every name is found: the queries typed further look among these only.
      if (stream_ == kNameStream && !scan_) index_.remember_names(query_, names_found_);
      close_stream();
      ++stream_;
      continue;
    }
    if (n == 0 || given_.count({int(f), n})) continue;
    Match m;
    if (!index_.read_back(query_, stream_, f, n, &m)) {
      missed();
      continue;
    }
    given_.insert({int(f), n});
    if (stream_ == kNameStream) names_found_.push_back(n);
    found_.push_back(std::move(m));
  }
  return true;
}

// ---- Index ----

Index::Index(storage::Store& db, bool on_disk)
    : db_(db), path_(joined_path(db.dir(), kIndexName)),
      state_(on_disk ? State::Unknown : State::Unusable) {
  for (int i = 0; i < storage::kFileCount; ++i) {
    const storage::FileDecl& d = storage::kFiles[i];
    rec_[i] = std::make_unique<storage::RecordBuffer>(d);
    memo_[i] = std::make_unique<storage::MemoBuffer>(d.memo_length);
  }
  // SQLite counts every allocation under one lock unless told not to, before its first
  // use in the process (later the call is refused, harmlessly): the word tables built at
  // once would otherwise spend much of their time waiting on it.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

Index::~Index() { close_db(); }

std::string Index::data_path(FileId f) const {
  return joined_path(db_.dir(), file_name(storage::decl_of(f).data_name));
}
std::string Index::memo_path(FileId f) const {
  return joined_path(db_.dir(), file_name(storage::decl_of(f).memo_name));
}

std::string Index::fingerprint(FileId f, bool wait_past_tick) const {
  std::string data = file_print(data_path(f), kDataHeader, wait_past_tick);
  if (data.empty()) return {};
  if (storage::decl_of(f).memo_length == 0) return data;
  std::string memo = file_print(memo_path(f), kMemoHeader, wait_past_tick);
  if (memo.empty()) return {};
  return data + "|" + memo;
}

void Index::exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(sql_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string m = msg ? msg : "sqlite";
    sqlite3_free(msg);
    throw SqlError(m);
  }
}

sqlite3_stmt* Index::prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(sql_, sql, -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    throw SqlError(sqlite3_errmsg(sql_));
  }
  return s;
}

bool Index::open_db() {
  if (sqlite3_open_v2(path_.c_str(), &sql_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    close_db();
    return false;
  }
  sqlite3_busy_timeout(sql_, kBusyMs);
  return true;
}

void Index::close_db() noexcept {
  for (int t = 0; t < kTables; ++t) {
    sqlite3_finalize(insert_[t]);
    sqlite3_finalize(remove_[t]);
    insert_[t] = remove_[t] = nullptr;
  }
  in_changes_ = false;
  if (sql_) sqlite3_close_v2(sql_);
  sql_ = nullptr;
}

void Index::invalidate() noexcept {
  before_.reset();
  names_.clear();
  close_db();
  for (const char* ext : {"", "-wal", "-shm", "-journal"}) ::unlink((path_ + ext).c_str());
  for (int t = 1; t < kTables; ++t) ::unlink(table_path(t).c_str());
  if (state_ != State::Unusable) state_ = State::Stale;
  for (bool& b : indexed_) b = false;
}

void Index::check() {
  state_ = State::Stale;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    // No index yet: one can be made when the folder takes a file.
    if (!open_db()) state_ = State::Unusable;
    close_db();
    ::unlink(path_.c_str());
    return;
  }
  if (!open_db()) return;
  try {
    exec("PRAGMA journal_mode=WAL");
    sqlite3_stmt* v = prepare("SELECT value FROM meta WHERE key='version'");
    const bool ok = sqlite3_step(v) == SQLITE_ROW && sqlite3_column_int(v, 0) == kVersion;
    sqlite3_finalize(v);
    if (!ok) return;
    sqlite3_stmt* s = prepare("SELECT dirty, fingerprint FROM state WHERE file=?1");
    bool all = true;
    for (int i = 0; i < storage::kFileCount && all; ++i) {
      sqlite3_reset(s);
      sqlite3_bind_int(s, 1, i);
      if (sqlite3_step(s) != SQLITE_ROW || sqlite3_column_int(s, 0) != 0) {
        all = false;
        break;
      }
      const auto* b = static_cast<const char*>(sqlite3_column_blob(s, 1));
      const std::string stored(b ? b : "", size_t(sqlite3_column_bytes(s, 1)));
      const std::string now = fingerprint(FileId(i), false);
      all = !now.empty() && stored == now;
    }
    sqlite3_finalize(s);
    if (!all) return;
    exec("PRAGMA synchronous=NORMAL");
    prepare_changes();
    for (bool& b : indexed_) b = true;
    state_ = State::Live;
  } catch (const SqlError&) { close_db(); }
}

void Index::prepare_changes() {
  for (int t = 0; t < kTables; ++t) {
    insert_[t] = prepare(insert_into(t).c_str());
    remove_[t] = prepare(remove_from(t).c_str());
  }
}

bool Index::current() {
  if (state_ == State::Unknown) check();
  return state_ == State::Live;
}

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

std::unique_ptr<Results> Index::search(std::string_view query) {
  if (state_ == State::Unknown) check();
  return std::unique_ptr<Results>(new Results(*this, parse_query(query), state_ != State::Live));
}

void Index::checkpoint() noexcept {
  if (state_ != State::Live) return;
  try {
    commit_changes();
    exec("PRAGMA synchronous=FULL");
    exec("BEGIN");
    sqlite3_stmt* s = prepare("UPDATE state SET dirty=0, fingerprint=?2 WHERE file=?1");
    bool cleared[storage::kFileCount] = {};
    for (int i = 0; i < storage::kFileCount; ++i) {
      if (!dirty_[i] || !indexed_[i]) continue;
      const std::string fp = fingerprint(FileId(i), true);
      if (fp.empty()) continue;
      sqlite3_reset(s);
      sqlite3_bind_int(s, 1, i);
      sqlite3_bind_blob(s, 2, fp.data(), int(fp.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(s) != SQLITE_DONE) {
        sqlite3_finalize(s);
        throw SqlError("state");
      }
      cleared[i] = true;
    }
    sqlite3_finalize(s);
    exec("COMMIT");
    exec("PRAGMA synchronous=NORMAL");
    for (int i = 0; i < storage::kFileCount; ++i)
      if (cleared[i]) dirty_[i] = false;
  } catch (...) { invalidate(); }
}

uint64_t Index::file_size() const {
  uint64_t total = 0;
  for (const char* ext : {"", "-wal"}) {
    struct stat st {};
    if (::stat((path_ + ext).c_str(), &st) == 0) total += uint64_t(st.st_size);
  }
  return total;
}

// ---- Keeping up with the engine ----

void Index::mark_dirty(FileId f) {
  const int i = int(f);
  if (dirty_[i]) return;
  commit_changes();
  exec("PRAGMA synchronous=FULL");
  char sql[64];
  std::snprintf(sql, sizeof sql, "UPDATE state SET dirty=1 WHERE file=%d", i);
  exec(sql);
  exec("PRAGMA synchronous=NORMAL");
  dirty_[i] = true;
}

void Index::begin_changes() {
  if (in_changes_) return;
  exec("BEGIN");
  in_changes_ = true;
}

void Index::commit_changes() {
  if (!in_changes_) return;
  in_changes_ = false;
  exec("COMMIT");
}

void Index::write_document(sqlite3_stmt* s, FileId f, uint32_t recno, const Document& d) {
  step_document(sql_, s, rowid_of(f, recno), d);
}

void Index::put_document(FileId f, uint32_t recno, const storage::RecordBuffer& rec,
                         const storage::MemoBuffer* memo) {
  write_document(insert_[table_of(recno)], f, recno, document(places(f, rec, memo)));
}

// Takes out the document of the record the engine is changing or deleting, kept when it
// said it would (will_change); any other record's cannot be given again, so the index is
// dropped and rebuilt.
void Index::drop_document(FileId f, uint32_t recno) {
  if (!before_ || before_->file != f || before_->recno != recno) throw SqlError("record not kept");
  write_document(remove_[table_of(recno)], f, recno, before_->doc);
  before_.reset();
}

// A PUT or DELETE changes the file's current record; an ADD writes a new slot. The current
// record's document is kept as it is now, so that it can be taken out after the change.
void Index::will_change(FileId f) {
  try {
    if (state_ == State::Unknown) check();
    if (state_ != State::Live) return;
    mark_dirty(f);
    before_.reset();
    const int i = int(f);
    const int32_t n = db_.POINTER(f);
    const bool with_memo = storage::decl_of(f).memo_length != 0;
    if (n > 0 && db_.peek(f, uint32_t(n), *rec_[i], with_memo ? memo_[i].get() : nullptr))
      before_ = Before{f, uint32_t(n),
                       document(places(f, *rec_[i], with_memo ? memo_[i].get() : nullptr))};
  } catch (...) { invalidate(); }
}

void Index::changed(FileId f, uint32_t recno, const storage::RecordBuffer& rec,
                    const storage::MemoBuffer* memo) {
  names_.clear();
  if (state_ != State::Live) return;
  try {
    mark_dirty(f);
    begin_changes();
    if (before_ && before_->file == f && before_->recno == recno) drop_document(f, recno);
    before_.reset();
    put_document(f, recno, rec, memo);
  } catch (...) { invalidate(); }
}

void Index::deleted(FileId f, uint32_t recno) {
  names_.clear();
  if (state_ != State::Live) return;
  try {
    mark_dirty(f);
    begin_changes();
    drop_document(f, recno);
  } catch (...) { invalidate(); }
}

void Index::reset(FileId) {
  try {
    if (state_ == State::Unknown) check();
    if (state_ != State::Live) return;
    // A file made anew: its old documents cannot be given again one by one.
    invalidate();
  } catch (...) { invalidate(); }
}

// A key file built anew leaves every record as it was, and so every document: the index
// stays as it is (it was dropped here once, and a clean end then left no index at all, so
// that the next run rebuilt it whole).
void Index::keys_rebuilt(FileId) {
  try {
    if (state_ == State::Unknown) check();
  } catch (...) { invalidate(); }
}

void Index::committed() {
  if (state_ != State::Live) return;
  try {
    commit_changes();
  } catch (...) { invalidate(); }
}

void Index::remember_names(const Query& q, const std::vector<uint32_t>& recnos) {
  if (recnos.size() > kNamesKept) return;
  // A query typed further that found the same names adds nothing: the wider one is kept,
  // as more queries narrow it.
  for (const Names& n : names_)
    if (narrows(q, n.query) && n.recnos.size() == recnos.size()) return;
  if (names_.size() == kQueriesKept) names_.pop_front();
  names_.push_back(Names{q, recnos});
}

const std::vector<uint32_t>* Index::names_of_wider(const Query& q) const {
  if (state_ != State::Live || !q.has_words()) return nullptr;
  for (auto it = names_.rbegin(); it != names_.rend(); ++it)
    if (it->query.has_words() && narrows(q, it->query)) return &it->recnos;
  return nullptr;
}

bool Index::read_back(const Query& q, int stream, FileId f, uint32_t n, Match* m) {
  const int i = int(f);
  const bool with_memo = storage::decl_of(f).memo_length != 0;
  if (!db_.peek(f, n, *rec_[i], with_memo ? memo_[i].get() : nullptr)) return false;
  std::vector<Place> ps = places(f, *rec_[i], with_memo ? memo_[i].get() : nullptr);
  Verdict v = search::check(q, ps, scratch_);
  if (!v.match) return false;
  if (stream == kNameStream && !v.name_match) return false;
  if (stream == kOtherSubjects && v.name_match) return false;
  std::string subject = owner(*rec_[i]);
  subject.erase(subject.find_last_not_of(' ') + 1);
  Place& p = ps[size_t(v.place)];
  *m = Match{f,
             n,
             std::move(subject),
             std::move(p.label),
             std::move(p.text),
             std::move(v.spans),
             f == FileId::Contacts ? int32_t(rec_[i]->get_number(storage::CON.DATE.index)) : 0};
  return true;
}

}  // namespace corvane::search

// Export: the files are read in record-number order (every live record, also those whose
// key value is blank and which key order leaves out) by a thread of their own, and each
// record handed to the writer of the chosen format: the text formats write its row straight
// from its bytes (tools/records-io/row_text.h) into buffers that a thread per output file
// writes, SQLite binds its column values (tools/records-io/fields.h) in parts built side by
// side and brought together at the end (export_sqlite). Every
// output goes to a temporary name beside the target and is renamed into place at the end,
// so an export that fails leaves no half-written file under the target's name.
#include "tools/records-io/export.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/dates.h"
#include "tools/records-io/fields.h"
#include "tools/records-io/folder.h"
#include "tools/records-io/progress.h"
#include "tools/records-io/row_text.h"
#include "tools/records-io/sql.h"
#include "tools/records-io/text_formats.h"

namespace corvane::records_io {
namespace {

using storage::FileId;

constexpr size_t kOutBuffer = 1 << 20;

// A file written through large buffers of its own, under a temporary name until commit().
// Rows are written straight into a buffer: reserve() gives room for one, advance() keeps
// what was written. A full buffer is written by a thread of the file's own while the next
// one fills, so that the export's reading and formatting need not wait for the writes.
class OutFile {
 public:
  explicit OutFile(std::string path) : path_(std::move(path)), tmp_(path_ + ".tmp") {
    f_ = std::fopen(tmp_.c_str(), "wb");
    if (!f_) throw ToolError(tmp_ + ": cannot be created: " + std::strerror(errno));
    std::setvbuf(f_, nullptr, _IONBF, 0);  // the buffers are ours
    for (auto& b : buf_) b.reset(new char[kOutBuffer]);
  }
  ~OutFile() {
    stop_writer();
    if (f_) {
      std::fclose(f_);
      std::remove(tmp_.c_str());
    }
  }
  char* reserve(size_t n) {
    if (size_ - used_ < n) {
      flush();
      if (size_ < n) {
        wait_written();  // neither buffer is in use now
        size_ = n;
        for (auto& b : buf_) b.reset(new char[size_]);
      }
    }
    return buf_[cur_].get() + used_;
  }
  void advance(const char* end) { used_ = size_t(end - buf_[cur_].get()); }
  void write(std::string_view s) {
    char* p = reserve(s.size());
    std::memcpy(p, s.data(), s.size());
    advance(p + s.size());
  }
  // The output is a copy that a failed run repeats: it is renamed into place once written,
  // without a commit to disk of its own.
  void commit() {
    if (used_ != 0) write_now(buf_[cur_].get(), used_);
    used_ = 0;
    stop_writer();
    if (error_ != 0) errno = error_;
    bool ok = error_ == 0 && std::fflush(f_) == 0;
    ok = std::fclose(f_) == 0 && ok;
    f_ = nullptr;
    if (!ok || std::rename(tmp_.c_str(), path_.c_str()) != 0) {
      std::remove(tmp_.c_str());
      throw ToolError(path_ + ": cannot be written: " + std::strerror(errno));
    }
  }

 private:
  // Hands the current buffer to the writer thread (started with the first one) and goes on
  // in the other, once the writer is done with it.
  void flush() {
    if (used_ == 0) return;
    wait_written();
    {
      std::lock_guard<std::mutex> lock(m_);
      pending_ = {buf_[cur_].get(), used_};
    }
    if (!writer_.joinable()) writer_ = std::thread([this] { write_pending(); });
    cv_.notify_all();
    cur_ ^= 1;
    used_ = 0;
  }
  // Waits until no buffer is being written; a failed write is told here.
  void wait_written() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return pending_.empty(); });
    if (error_ != 0) throw ToolError(tmp_ + ": cannot be written: " + std::strerror(error_));
  }
  void write_now(const char* p, size_t n) {
    wait_written();
    if (std::fwrite(p, 1, n, f_) != n)
      throw ToolError(tmp_ + ": cannot be written: " + std::strerror(errno));
  }
  void write_pending() {
    std::unique_lock<std::mutex> lock(m_);
    while (true) {
      cv_.wait(lock, [this] { return stop_ || !pending_.empty(); });
      if (pending_.empty()) return;  // stopped
      const std::string_view b = pending_;
      lock.unlock();
      const bool ok = std::fwrite(b.data(), 1, b.size(), f_) == b.size();
      const int e = ok ? 0 : errno;
      lock.lock();
      if (!ok && error_ == 0) error_ = e != 0 ? e : EIO;
      pending_ = {};
      cv_.notify_all();
    }
  }
  // Ends the writer thread once it has written what it was given.
  void stop_writer() {
    if (!writer_.joinable()) return;
    {
      std::unique_lock<std::mutex> lock(m_);
      cv_.wait(lock, [this] { return pending_.empty(); });
      stop_ = true;
    }
    cv_.notify_all();
    writer_.join();
  }
  std::string path_, tmp_;
  std::FILE* f_ = nullptr;
  std::unique_ptr<char[]> buf_[2];  // left uninitialised: only the pages written are touched
  size_t size_ = kOutBuffer, used_ = 0;
  int cur_ = 0;
  std::thread writer_;
  std::mutex m_;
  std::condition_variable cv_;
  std::string_view pending_;  // the buffer the writer is to write (empty: none)
  bool stop_ = false;
  int error_ = 0;  // errno of a failed write
};

// A row of a text format written straight into an output file.
void write_row(OutFile& out, const RowText& row, uint32_t recno, const storage::RecordBuffer& rec,
               const storage::MemoBuffer* memo, uint64_t* warnings) {
  out.advance(row.write(out.reserve(row.max_bytes()), recno, rec, memo, warnings));
}

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void begin_file(FileId f) = 0;
  virtual void row(FileId f, uint32_t recno, const storage::RecordBuffer& rec,
                   const storage::MemoBuffer* memo) = 0;
  virtual void end_file(FileId f) = 0;
  virtual void finish() = 0;
  uint64_t warnings = 0;
};

class CsvSink : public Sink {
 public:
  CsvSink(std::string dir, bool raw_cells) : dir_(std::move(dir)), raw_cells_(raw_cells) {
    if (::mkdir(dir_.c_str(), 0777) != 0 && errno != EEXIST)
      throw ToolError(dir_ + ": cannot be made: " + std::strerror(errno));
  }
  void begin_file(FileId f) override {
    out_[int(f)] =
        std::make_unique<OutFile>(dir_ + "/" + std::string(storage::decl_of(f).label) + ".csv");
    line_.clear();
    bool first = true;
    for (const Column& c : columns(f)) {
      if (!first) line_ += ',';
      first = false;
      csv_field(c.name, &line_);
    }
    line_ += "\r\n";
    out_[int(f)]->write(line_);
    row_.emplace(TextFormat::Csv, f, raw_cells_);
  }
  void row(FileId f, uint32_t recno, const storage::RecordBuffer& rec,
           const storage::MemoBuffer* memo) override {
    write_row(*out_[int(f)], *row_, recno, rec, memo, &warnings);
  }
  void end_file(FileId) override {}
  void finish() override {
    for (auto& o : out_)
      if (o) o->commit();
  }

 private:
  std::string dir_;
  bool raw_cells_;
  std::unique_ptr<OutFile> out_[storage::kFileCount];
  std::string line_;
  std::optional<RowText> row_;
};

class JsonlSink : public Sink {
 public:
  explicit JsonlSink(const std::string& path) : out_(path) {}
  void begin_file(FileId f) override { row_.emplace(TextFormat::Jsonl, f); }
  void row(FileId, uint32_t recno, const storage::RecordBuffer& rec,
           const storage::MemoBuffer* memo) override {
    write_row(out_, *row_, recno, rec, memo, &warnings);
  }
  void end_file(FileId) override {}
  void finish() override { out_.commit(); }

 private:
  OutFile out_;
  std::optional<RowText> row_;
};

// Whether d is a number a 64-bit integer holds (a cast of any other is undefined).
bool fits_int64(double d) { return d >= -9223372036854775808.0 && d < 9223372036854775808.0; }

// A SQLite file written by one thread: journal and syncs off (the file is under a
// temporary name until it is complete), removed again unless close() was reached.
class SqliteFile {
 public:
  // existing: open the file as it is (else it is made anew).
  explicit SqliteFile(std::string path, bool existing = false) : path_(std::move(path)) {
    if (!existing) std::remove(path_.c_str());
    // One thread uses the connection: no locking of it on every call.
    if (sqlite3_open_v2(path_.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
      fail("open");
    exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
  }
  ~SqliteFile() {
    if (insert_) sqlite3_finalize(insert_);
    if (db_) {
      sqlite3_close(db_);
      std::remove(path_.c_str());
    }
  }
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  void exec(const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string m = msg ? msg : "?";
      sqlite3_free(msg);
      throw ToolError(path_ + ": SQLite: " + m);
    }
  }
  // The table of f, its rows added by row() until end_table().
  void begin_table(FileId f) {
    exec(create_table_sql(f, Dialect::Sqlite));
    std::string sql = "INSERT INTO " + quote_ident(table_name(f)) + " VALUES (";
    for (size_t i = 0; i < columns(f).size(); ++i) sql += i ? ",?" : "?";
    sql += ")";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_, nullptr) != SQLITE_OK) fail("prepare");
  }
  void row(FileId f, uint32_t recno, const storage::RecordBuffer& rec,
           const storage::MemoBuffer* memo, uint64_t* warnings) {
    // SQLite takes the numbers as they are, without their text.
    const auto& cols = columns(f);
    values_.resize(cols.size());
    for (size_t c = 0; c < cols.size(); ++c)
      value_of(cols[c], recno, rec, memo, &values_[c], false);
    for (size_t i = 0; i < values_.size(); ++i) {
      const Value& v = values_[i];
      const int at = int(i) + 1;
      int rc;
      if (v.type == Value::Null) rc = sqlite3_bind_null(insert_, at);
      else if (v.type == Value::Text)
        rc = sqlite3_bind_text(insert_, at, v.text.data(), int(v.text.size()), SQLITE_STATIC);
      else if (v.integral && fits_int64(v.number))
        rc = sqlite3_bind_int64(insert_, at, int64_t(v.number));
      else if (std::isnan(v.number)) rc = sqlite3_bind_null(insert_, at), ++*warnings;
      else rc = sqlite3_bind_double(insert_, at, v.number);
      if (rc != SQLITE_OK) fail("bind");
    }
    if (sqlite3_step(insert_) != SQLITE_DONE) fail("insert");
    sqlite3_reset(insert_);
  }
  void end_table() {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
  }
  void close() {
    if (sqlite3_close(db_) != SQLITE_OK) fail("close");
    db_ = nullptr;
  }

 private:
  [[noreturn]] void fail(const char* what) {
    throw ToolError(path_ + ": SQLite " + what + ": " +
                    (db_ ? sqlite3_errmsg(db_) : "out of memory"));
  }
  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  std::vector<Value> values_;
};

std::string sql_string(std::string_view text) {
  std::string s = "'";
  for (char c : text) {
    if (c == '\'') s += '\'';
    s += c;
  }
  return s + "'";
}

class PostgresSink : public Sink {
 public:
  explicit PostgresSink(const std::string& path) : out_(path) {
    out_.write(
        "-- Corvane records for PostgreSQL. Load with: psql -v ON_ERROR_STOP=1 -f FILE DATABASE\n"
        "SET client_encoding = 'UTF8';\n"
        "BEGIN;\n");
  }
  void begin_file(FileId f) override {
    std::string s =
        create_table_sql(f, Dialect::Postgres) + ";\nCOPY " + quote_ident(table_name(f)) + " (";
    bool first = true;
    for (const Column& c : columns(f)) {
      if (!first) s += ", ";
      first = false;
      s += quote_ident(c.sql);
    }
    s += ") FROM stdin;\n";
    out_.write(s);
    row_.emplace(TextFormat::Copy, f);
  }
  void row(FileId, uint32_t recno, const storage::RecordBuffer& rec,
           const storage::MemoBuffer* memo) override {
    write_row(out_, *row_, recno, rec, memo, &warnings);
  }
  void end_file(FileId f) override { out_.write("\\.\n" + create_index_sql(f) + ";\n"); }
  void finish() override {
    out_.write(create_views_sql() + "COMMIT;\n");
    out_.commit();
  }

 private:
  OutFile out_;
  std::optional<RowText> row_;
};

// The live records of every file, read by threads of their own while the caller turns the
// batches before into rows, so that the reading and the formatting go on side by side. The
// records of a file are cut into runs of kBatchRecords record numbers, and the readers (each
// with the folder opened by itself, as the tools open it: for reading, beside the others)
// take the runs in turn; next() gives the batches in record order, files in order, each
// file ending with a batch marked last (empty for a file without records or not present).
// A failure of the reading is thrown by next() when the batch it stopped is due.
class RecordStream {
 public:
  struct Batch {
    FileId file{};
    bool last = false;
    int reader = 0;
    size_t count = 0;
    std::vector<uint32_t> recnos;
    std::vector<uint8_t> records;  // count records of the file's record length
    std::string notes;             // count notes of its memo length
  };

  // more: the folder opened again for each reader besides the first (may be empty).
  RecordStream(FolderReader& first, std::vector<std::unique_ptr<FolderReader>> more)
      : more_(std::move(more)), readers_(1 + more_.size()) {
    for (int i = 0; i < storage::kFileCount; ++i) slots_[i] = first.slots(FileId(i));
    for (size_t r = 0; r < readers_.size(); ++r) {
      readers_[r].folder = r == 0 ? &first : more_[r - 1].get();
      for (int i = 0; i < kBatches; ++i) readers_[r].free.push_back(std::make_unique<Batch>());
    }
    for (size_t r = 0; r < readers_.size(); ++r)
      readers_[r].thread = std::thread([this, r] { run(int(r)); });
  }
  ~RecordStream() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (Reader& r : readers_) r.thread.join();
  }
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  std::unique_ptr<Batch> next() {
    Reader& r = readers_[run_ % readers_.size()];
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&r] { return !r.ready.empty() || r.finished; });
    if (r.ready.empty()) {
      if (r.error) std::rethrow_exception(r.error);
      throw ToolError("the records ended before their last file");
    }
    std::unique_ptr<Batch> b = std::move(r.ready.front());
    r.ready.pop_front();
    lock.unlock();
    if (++run_ == runs(slots_[file_])) run_ = 0, ++file_;
    return b;
  }
  void release(std::unique_ptr<Batch> b) {
    {
      std::lock_guard<std::mutex> lock(m_);
      Reader& r = readers_[size_t(b->reader)];
      r.free.push_back(std::move(b));
    }
    cv_.notify_all();
  }

 private:
  static constexpr int kBatches = 4;  // per reader
  static constexpr uint32_t kBatchRecords = 1024;
  struct Stopped {};
  struct Reader {
    FolderReader* folder = nullptr;
    std::thread thread;
    std::deque<std::unique_ptr<Batch>> ready, free;
    bool finished = false;
    std::exception_ptr error;
  };

  // The runs of a file: at least one, which carries its end.
  static size_t runs(uint32_t slots) {
    return std::max<size_t>(1, (size_t(slots) + kBatchRecords - 1) / kBatchRecords);
  }

  std::unique_ptr<Batch> take_free(int reader, FileId f) {
    Reader& r = readers_[size_t(reader)];
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return !r.free.empty() || stop_; });
    if (stop_) throw Stopped{};
    std::unique_ptr<Batch> b = std::move(r.free.back());
    r.free.pop_back();
    lock.unlock();
    const storage::FileDecl& d = storage::decl_of(f);
    b->file = f;
    b->reader = reader;
    b->count = 0;
    b->recnos.resize(kBatchRecords);
    b->records.resize(kBatchRecords * d.data_length);
    b->notes.resize(kBatchRecords * d.memo_length);
    return b;
  }
  void run(int reader) {
    Reader& me = readers_[size_t(reader)];
    try {
      for (int i = 0; i < storage::kFileCount; ++i) {
        const FileId f = FileId(i);
        const size_t n = runs(slots_[i]);
        for (size_t run = size_t(reader); run < n; run += readers_.size()) {
          std::unique_ptr<Batch> b = take_free(reader, f);
          b->last = run + 1 == n;
          const uint32_t first = uint32_t(run * kBatchRecords + 1);
          me.folder->each(f, first, first + kBatchRecords - 1,
                          [&](uint32_t recno, const storage::RecordBuffer& rec,
                              const storage::MemoBuffer* memo) {
                            const size_t k = b->count++;
                            b->recnos[k] = recno;
                            std::memcpy(&b->records[k * rec.size()], rec.data(), rec.size());
                            if (memo)
                              std::memcpy(&b->notes[k * memo->length()], memo->text().data(),
                                          memo->length());
                          });
          {
            std::lock_guard<std::mutex> lock(m_);
            me.ready.push_back(std::move(b));
          }
          cv_.notify_all();
        }
      }
    } catch (const Stopped&) {
    } catch (...) {
      std::lock_guard<std::mutex> lock(m_);
      me.error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      me.finished = true;
    }
    cv_.notify_all();
  }

  std::vector<std::unique_ptr<FolderReader>> more_;
  std::vector<Reader> readers_;
  uint32_t slots_[storage::kFileCount];
  int file_ = 0;  // the file and run next() gives next
  size_t run_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
};

std::unique_ptr<Sink> make_sink(const ExportOptions& o) {
  switch (o.format) {
    case Format::Csv: return std::make_unique<CsvSink>(o.out, o.raw_cells);
    case Format::Jsonl: return std::make_unique<JsonlSink>(o.out);
    case Format::Sqlite: break;  // export_sqlite()
    case Format::Postgres: return std::make_unique<PostgresSink>(o.out);
  }
  return nullptr;
}

}  // namespace

std::optional<Format> parse_format(std::string_view s) {
  if (s == "csv") return Format::Csv;
  if (s == "jsonl") return Format::Jsonl;
  if (s == "sqlite") return Format::Sqlite;
  if (s == "postgres") return Format::Postgres;
  return std::nullopt;
}

std::optional<int32_t> parse_iso_date(std::string_view s) {
  int y = 0, m = 0, d = 0;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (std::sscanf(std::string(s).c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  if (!dates::valid(y, m, d)) return std::nullopt;
  return dates::day_number(y, m, d);
}

// The SQLite file. One SQLite file takes one writer at a time, so the rows are written into
// files of their own side by side: each file's records are cut into runs of record numbers,
// and each run is made into its table with the index by one of the threads (each reading
// with the folder opened by itself). The runs are then brought into the output in order by
// INSERT ... SELECT, which SQLite carries out as a copy of the records and index entries as
// they are, since both sides have the same columns and index; the views are made last. Of
// failures, the one of the first run in order is reported, as a file-by-file export would,
// and the runs after it stop.
ExportCounts export_sqlite(platform::FileSystem& fs, const ExportOptions& o, FolderReader& first,
                           uint64_t total) {
  constexpr int kThreads = 4;
  // SQLite's count of its memory in use takes one lock of the whole process on every
  // allocation, which the threads would queue for; it is not needed. (It can be turned off
  // only before SQLite's first use in the process, and is otherwise left as it is.)
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  constexpr uint64_t kLeastRun = 50000;
  struct Run {
    FileId file;
    uint32_t first, last;
    std::string path;
    uint64_t records = 0, warnings = 0;
    std::exception_ptr error;
  };
  const std::string tmp = o.out + ".tmp";
  const uint64_t run_length =
      o.sqlite_run ? o.sqlite_run : std::max(kLeastRun, (total + kThreads - 1) / kThreads);
  std::vector<Run> runs;
  for (int i = 0; i < storage::kFileCount; ++i) {
    const uint32_t slots = first.slots(FileId(i));
    for (uint64_t from = 1; from <= slots; from += run_length) {
      Run& r = runs.emplace_back();
      r.file = FileId(i);
      r.first = uint32_t(from);
      r.last = uint32_t(std::min<uint64_t>(slots, from + run_length - 1));
    }
  }
  for (size_t k = 0; k < runs.size(); ++k) runs[k].path = tmp + "-" + std::to_string(k);
  // The first run of the first file is written into the output itself, which then needs
  // no copy of it; the tables after it are made later in their order.
  const bool direct = !runs.empty() && runs[0].file == FileId::Subject;
  if (direct) runs[0].path = tmp;
  struct Remove {
    const std::vector<Run>& runs;
    ~Remove() {
      for (const Run& r : runs) std::remove(r.path.c_str());
    }
  } remove_runs{runs};

  const int threads = int(std::min<size_t>(kThreads, runs.size()));
  std::vector<std::unique_ptr<FolderReader>> more;
  for (int t = 1; t < threads; ++t)
    more.push_back(std::make_unique<FolderReader>(fs, o.dir, o.database));
  std::atomic<size_t> next_run{0}, first_error{runs.size()};
  std::atomic<uint64_t> done{0};
  std::atomic<int> running{threads};
  struct Stopped {};
  auto build = [&](int t) {
    FolderReader& reader = t == 0 ? first : *more[size_t(t - 1)];
    for (size_t k; (k = next_run++) < runs.size();) {
      Run& run = runs[k];
      try {
        if (first_error.load() < k) throw Stopped{};
        const std::optional<int> dated = o.since ? dated_field(run.file) : std::nullopt;
        SqliteFile db(run.path);
        db.exec("BEGIN");
        db.begin_table(run.file);
        uint32_t last = run.first - 1;
        reader.each(
            run.file, run.first, run.last,
            [&](uint32_t recno, const storage::RecordBuffer& rec, const storage::MemoBuffer* memo) {
              if (first_error.load(std::memory_order_relaxed) < k) throw Stopped{};
              done += recno - last;
              last = recno;
              if (dated) {
                double day = rec.get_number(*dated);
                if (day != 0 && day < *o.since) return;
              }
              db.row(run.file, recno, rec, memo, &run.warnings);
              ++run.records;
            });
        done += run.last - last;
        db.end_table();
        db.exec("COMMIT");
        db.close();
      } catch (const Stopped&) { break; } catch (...) {
        run.error = std::current_exception();
        for (size_t e = first_error.load(); k < e && !first_error.compare_exchange_weak(e, k);) {}
        break;
      }
    }
    --running;
  };
  {
    Progress progress(o.progress, total);
    progress.label("SQLITE");
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(build, t);
    while (running.load() > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      progress.at(done.load());
    }
    pool.clear();
    progress.done();
  }
  for (const Run& r : runs)
    if (r.error) std::rethrow_exception(r.error);

  SqliteFile out(tmp, direct);
  ExportCounts counts;
  for (int i = 0; i < storage::kFileCount; ++i) {
    const FileId f = FileId(i);
    const std::string t = quote_ident(table_name(f));
    if (!direct || i != 0) out.exec(create_table_sql(f, Dialect::Sqlite));
    for (const Run& r : runs) {
      if (r.file != f) continue;
      if (r.path == tmp) {
        counts.records[i] += r.records;
        counts.warnings += r.warnings;
        continue;
      }
      out.exec("ATTACH " + sql_string(r.path) + " AS run");
      out.exec("INSERT INTO main." + t + " SELECT * FROM run." + t);
      out.exec("DETACH run");
      std::remove(r.path.c_str());
      counts.records[i] += r.records;
      counts.warnings += r.warnings;
    }
    out.exec(create_index_sql(f));
  }
  out.exec(create_views_sql());
  out.close();
  if (std::rename(tmp.c_str(), o.out.c_str()) != 0)
    throw ToolError(o.out + ": cannot be written: " + std::strerror(errno));
  return counts;
}

ExportCounts export_folder(platform::FileSystem& fs, const ExportOptions& o) {
  FolderReader reader(fs, o.dir, o.database);
  bool any = false;
  uint64_t total = 0;
  for (int i = 0; i < storage::kFileCount; ++i) {
    any = any || reader.present(FileId(i));
    total += reader.slots(FileId(i));
  }
  if (!any && o.database.empty())
    throw ToolError(o.dir + ": holds none of the data files (SUBJECT.DAT ...)");
  if (o.format == Format::Sqlite) return export_sqlite(fs, o, reader, total);
  std::unique_ptr<Sink> sink = make_sink(o);
  Progress progress(o.progress, total);
  ExportCounts counts;
  uint32_t slots[storage::kFileCount];
  for (int i = 0; i < storage::kFileCount; ++i) slots[i] = reader.slots(FileId(i));
  uint64_t done = 0;
  // A second reader of the folder (the first is the bottleneck of a text export alone).
  std::vector<std::unique_ptr<FolderReader>> more;
  more.push_back(std::make_unique<FolderReader>(fs, o.dir, o.database));
  RecordStream stream(reader, std::move(more));  // the readers are the stream's from here on
  for (int i = 0; i < storage::kFileCount; ++i) {
    const FileId f = FileId(i);
    const storage::FileDecl& d = storage::decl_of(f);
    const std::optional<int> dated = o.since ? dated_field(f) : std::nullopt;
    sink->begin_file(f);
    progress.label(d.label);
    storage::RecordBuffer rec(d);
    storage::MemoBuffer memo(d.memo_length);
    const size_t len = rec.size();
    uint32_t last = 0;
    for (bool end = false; !end;) {
      std::unique_ptr<RecordStream::Batch> b = stream.next();
      for (size_t k = 0; k < b->count; ++k) {
        const uint32_t recno = b->recnos[k];
        done += recno - last;
        last = recno;
        progress.at(done);
        std::memcpy(rec.data(), &b->records[k * len], len);
        if (dated) {
          double day = rec.get_number(*dated);
          if (day != 0 && day < *o.since) continue;
        }
        if (d.memo_length)
          memo.set_text(std::string_view(b->notes).substr(k * d.memo_length, d.memo_length));
        sink->row(f, recno, rec, d.memo_length ? &memo : nullptr);
        ++counts.records[i];
      }
      end = b->last;
      stream.release(std::move(b));
    }
    done += slots[i] - last;
    sink->end_file(f);
  }
  sink->finish();
  progress.done();
  counts.warnings = sink->warnings;
  return counts;
}

}  // namespace corvane::records_io

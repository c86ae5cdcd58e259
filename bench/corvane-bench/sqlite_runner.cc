// The same scenarios on SQLite: one table with the subject file's columns and a
// non-unique NOCASE index on the name. Durable inserts are one transaction each with
// synchronous=FULL; the bulk insert is one transaction.
//
// Two settings of it: SQLite as it comes ("sqlite", "sqlite-wal", "sqlite-read-txn"), and
// SQLite as a careful user tunes it ("sqlite-tuned"): a page cache as large as the engine's
// memory budget, the database file mapped (mmap_size over the whole file), the lookups and
// pages of a run inside one read transaction, durable inserts in write-ahead mode, and the
// bulk load with synchronous=OFF and the name index made after the rows are in.
#include "bench/corvane-bench/runner.h"

#ifdef CORVANE_BENCH_SQLITE

#include <sqlite3.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "storage/declarations.h"
#include "storage/engine.h"
#include "storage/record.h"
#include "bench/corvane-bench/names.h"

namespace corvane::bench {
namespace {

constexpr int kPageRows = 15;
const storage::FileDecl& subject() { return storage::decl_of(storage::FileId::Subject); }

std::string column(const storage::FieldDecl& f) {
  std::string n(f.name.substr(4));  // without "SUB:"
  switch (f.type) {
    case storage::FieldType::String: return n + " TEXT";
    case storage::FieldType::Long: return n + " INTEGER";
    default: return n + " REAL";
  }
}

class Db {
 public:
  explicit Db(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite open");
  }
  Db(Db&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  Db& operator=(Db&&) = delete;
  ~Db() {
    if (db_) sqlite3_close(db_);
  }
  void exec(const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string m = msg ? msg : "?";
      sqlite3_free(msg);
      throw std::runtime_error(sql + ": " + m);
    }
  }
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    return s;
  }
  sqlite3* raw() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Reads every column of the current row, as the engine reads the whole record.
uint64_t read_row(sqlite3_stmt* s) {
  uint64_t sum = 0;
  int n = sqlite3_column_count(s);
  for (int c = 0; c < n; ++c) {
    if (sqlite3_column_type(s, c) == SQLITE_TEXT)
      sum += uint64_t(sqlite3_column_bytes(s, c)) + sqlite3_column_text(s, c)[0];
    else sum += uint64_t(sqlite3_column_double(s, c));
  }
  return sum;
}

struct Setting {
  bool wal = false;               // the journal in write-ahead mode; else the rollback journal
  bool read_transaction = false;  // lookups (and with tuned, pages) in one read transaction
  bool tuned = false;             // cache, mapping and bulk load as a careful user sets them
};

class SqliteRunner : public Runner {
 public:
  SqliteRunner(const std::string& dir, const std::string& durable_dir, Setting s)
      : path_(dir + (s.wal ? "/bench-wal.sqlite" : "/bench.sqlite")),
        durable_path_(durable_dir + (s.wal ? "/bench-wal.sqlite" : "/bench.sqlite")), set_(s) {}

  uint64_t durable_insert(uint64_t n) override { return insert(durable_path_, n, true); }
  uint64_t bulk_insert(uint64_t n) override { return insert(path_, n, false); }

  uint64_t point_lookup(uint64_t n) override {
    Db db = open(path_);
    const uint64_t count = records();
    sqlite3_stmt* s = db.prepare("SELECT * FROM subject WHERE name = ?1 COLLATE NOCASE LIMIT 1");
    if (set_.read_transaction) db.exec("BEGIN");
    uint64_t sink = 0;
    for (uint64_t k = 0; k < n; ++k) {
      std::string name = name_of(mix(k) % count);
      sqlite3_bind_text(s, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(s) != SQLITE_ROW) throw std::runtime_error("lookup found nothing");
      sink += read_row(s);
      sqlite3_reset(s);
    }
    if (set_.read_transaction) db.exec("COMMIT");
    sqlite3_finalize(s);
    return n + (sink == 1 ? 1 : 0) * 0;
  }

  uint64_t ordered_scan() override {
    Db db = open(path_);
    sqlite3_stmt* s = db.prepare("SELECT * FROM subject ORDER BY name COLLATE NOCASE, rowid");
    uint64_t count = 0, sink = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      sink += read_row(s);
      ++count;
    }
    sqlite3_finalize(s);
    return count + (sink == 1 ? 1 : 0) * 0;
  }

  uint64_t page_scroll(uint64_t n) override {
    Db db = open(path_);
    const uint64_t count = records();
    sqlite3_stmt* s = db.prepare(
        "SELECT * FROM subject WHERE name >= ?1 COLLATE NOCASE ORDER BY name COLLATE NOCASE, rowid "
        "LIMIT " +
        std::to_string(kPageRows));
    uint64_t sink = 0;
    if (set_.tuned) db.exec("BEGIN");
    for (uint64_t k = 0; k < n; ++k) {
      std::string name = name_of(mix(k + 0x77) % count);
      sqlite3_bind_text(s, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
      while (sqlite3_step(s) == SQLITE_ROW) sink += read_row(s);
      sqlite3_reset(s);
    }
    if (set_.tuned) db.exec("COMMIT");
    sqlite3_finalize(s);
    return n + (sink == 1 ? 1 : 0) * 0;
  }

  uint64_t build() override {
    Db db = open(path_);
    db.exec("DROP INDEX IF EXISTS subject_name");
    db.exec("CREATE INDEX subject_name ON subject(name COLLATE NOCASE)");
    return records();
  }

  uint64_t records() override {
    if (::access(path_.c_str(), F_OK) != 0) return 0;
    Db db(path_);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db.raw(), "SELECT count(*) FROM subject", -1, &s, nullptr) != SQLITE_OK)
      return 0;
    uint64_t n = sqlite3_step(s) == SQLITE_ROW ? uint64_t(sqlite3_column_int64(s, 0)) : 0;
    sqlite3_finalize(s);
    return n;
  }

 private:
  uint64_t insert(const std::string& path, uint64_t n, bool durable) {
    ::unlink(path.c_str());
    for (const char* extra : {"-journal", "-wal", "-shm"}) ::unlink((path + extra).c_str());
    Db db = open(path);
    if (set_.wal) db.exec("PRAGMA journal_mode=WAL");
    const bool index_after = set_.tuned && !durable;
    db.exec(index_after ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=FULL");
    std::string create = "CREATE TABLE subject (", params;
    const auto& fields = subject().fields;
    for (size_t f = 0; f < fields.size(); ++f) {
      create += (f ? ", " : "") + column(fields[f]);
      params += (f ? ", ?" : "?") + std::to_string(f + 1);
    }
    db.exec(create + ")");
    if (!index_after) db.exec("CREATE INDEX subject_name ON subject(name COLLATE NOCASE)");
    sqlite3_stmt* s = db.prepare("INSERT INTO subject VALUES (" + params + ")");
    storage::RecordBuffer r(subject());
    if (!durable) db.exec("BEGIN");
    for (uint64_t i = 0; i < n; ++i) {
      fill_subject(i, r);
      for (size_t f = 0; f < fields.size(); ++f) {
        int p = int(f + 1);
        if (fields[f].type == storage::FieldType::String) {
          std::string v = r.get_string(int(f));
          sqlite3_bind_text(s, p, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
        } else if (fields[f].type == storage::FieldType::Long) {
          sqlite3_bind_int64(s, p, int64_t(r.get_number(int(f))));
        } else {
          sqlite3_bind_double(s, p, r.get_number(int(f)));
        }
      }
      if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.raw()));
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    if (index_after) db.exec("CREATE INDEX subject_name ON subject(name COLLATE NOCASE)");
    if (!durable) db.exec("COMMIT");
    return n;
  }

  // The database with the setting's cache and mapping.
  Db open(const std::string& path) const {
    Db db(path);
    if (set_.tuned) {
      db.exec("PRAGMA cache_size=-" + std::to_string(storage::kDefaultMemoryBudget / 1024));
      db.exec("PRAGMA mmap_size=" + std::to_string(uint64_t(1) << 40));
    }
    return db;
  }

  std::string path_, durable_path_;
  Setting set_;
};

}  // namespace

std::unique_ptr<Runner> make_sqlite(const std::string& dir, const std::string& durable_dir,
                                    bool read_transaction) {
  return std::make_unique<SqliteRunner>(dir, durable_dir, Setting{false, read_transaction, false});
}

std::unique_ptr<Runner> make_sqlite_wal(const std::string& dir, const std::string& durable_dir) {
  return std::make_unique<SqliteRunner>(dir, durable_dir, Setting{true, false, false});
}

std::unique_ptr<Runner> make_sqlite_tuned(const std::string& dir, const std::string& durable_dir) {
  return std::make_unique<SqliteRunner>(dir, durable_dir, Setting{true, true, true});
}

}  // namespace corvane::bench

#else

namespace corvane::bench {
std::unique_ptr<Runner> make_sqlite(const std::string&, const std::string&, bool) {
  return nullptr;
}
std::unique_ptr<Runner> make_sqlite_wal(const std::string&, const std::string&) { return nullptr; }
std::unique_ptr<Runner> make_sqlite_tuned(const std::string&, const std::string&) {
  return nullptr;
}
}  // namespace corvane::bench

#endif

// The keyed operations on a PostgreSQL database (libpq). The layout and the reading by
// keyset are described in storage/pg_store.h.
//
// Positions mirror the files' engine: a position is a (key value, record number) pair, so
// it stays meaningful whatever others change in between. Each ADD, PUT and DELETE is one
// server transaction (or part of the caller's begin()/commit()), ends with a NOTIFY on the
// channel "corvane" naming the file, and is durable when COMMIT returns.
//
// A lost connection: the runtime's device box asks Retry or Abort; Retry reconnects. A
// write whose COMMIT went unanswered is looked for by its op token before it is sent again,
// so it is applied once. A transaction of several writes that lost its connection was
// rolled back by the server as a whole; that is a halt here (nothing of it was kept).
#include "storage/pg_store.h"

#include <libpq-fe.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <mutex>
#include <random>
#include <utility>

#include "platform/cp437.h"
#include "storage/engine.h"
#include "storage/key_file.h"

namespace corvane::storage {
namespace {

constexpr Oid kInt4 = 23, kInt8 = 20, kBytea = 17;
constexpr int64_t kLayoutLock = 0x436F7276616E65;  // advisory lock taken while making the layout
constexpr const char* kChannel = "corvane";
constexpr int kRowColumns = 5;  // recno, version, key, rec, memo

int idx(FileId f) { return static_cast<int>(f); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// The table of file f: its data file's name without the extension, in small letters.
std::string table_of(FileId f) {
  std::string_view n = decl_of(f).data_name;
  return lower(n.substr(0, n.find('.')));
}

// The column of a field: its name after the prefix, in small letters, quoted.
std::string column_of(const FieldDecl& fd) {
  return "\"" + lower(fd.name.substr(fd.name.find(':') + 1)) + "\"";
}

bool date_field(const FieldDecl& fd) {
  std::string_view n = fd.name.substr(fd.name.find(':') + 1);
  return n == "DOB" || n == "DATE";
}

std::string sql_type(const FieldDecl& fd) {
  switch (fd.type) {
    case FieldType::Long: return "integer";
    case FieldType::Real: return "double precision";
    case FieldType::Decimal:
      return "numeric(" + std::to_string(fd.digits + fd.places) + "," + std::to_string(fd.places) +
             ")";
    case FieldType::String: break;
  }
  return "text";
}

// Code page 437 text as Unicode, trailing blanks off.
std::string utf8_of(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  std::string out;
  if (end == std::string_view::npos) return out;
  for (size_t i = 0; i <= end; ++i)
    platform::append_utf8(out, platform::cp437_to_unicode(uint8_t(s[i])));
  return out;
}

std::string number_text(double d, const FieldDecl& fd) {
  if (std::isnan(d)) return fd.type == FieldType::Real ? "NaN" : "0";
  if (std::isinf(d)) return fd.type == FieldType::Real ? (d > 0 ? "Infinity" : "-Infinity") : "0";
  char buf[64];
  if (fd.type == FieldType::Real) std::snprintf(buf, sizeof buf, "%.17g", d);
  else std::snprintf(buf, sizeof buf, "%.0f", d);
  return buf;
}

std::string be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (24 - 8 * i));
  return s;
}
std::string be64(uint64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[size_t(i)] = char(v >> (56 - 8 * i));
  return s;
}
uint64_t from_be(const char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | uint8_t(p[i]);
  return v;
}

void quiet_notices(void*, const char*) {}

// The indexes of a table's find column: the words (GIN), and the records without them.
// The words' index takes each write at once (fastupdate off): a list of pending entries
// would be read through by every Find until the next vacuum.
std::string find_indexes(const std::string& t) {
  return "CREATE INDEX " + t + "_find ON " + t + " USING gin (find) WITH (fastupdate = off);" +
         "CREATE INDEX " + t + "_unfound ON " + t + " (recno) WHERE find IS NULL;";
}

// Every key begins with the subject's name (30 bytes, folded as the key folds it).
constexpr size_t kNameBytes = 30;

std::string name_of_key(const std::string& key) { return key.substr(0, kNameBytes); }

// The advisory lock of a folded name: FNV-1a, the same in every program.
int64_t name_lock(const std::string& name) {
  uint64_t h = 14695981039346656037ull;
  for (char c : name) h = (h ^ uint8_t(c)) * 1099511628211ull;
  return int64_t(h);
}

// Parameters of one statement: values (null for SQL NULL), binary or text.
struct Params {
  std::vector<std::string> values;
  std::vector<int> binary;
  std::vector<bool> null;
  void add(std::string v, bool bin) {
    values.push_back(std::move(v));
    binary.push_back(bin ? 1 : 0);
    null.push_back(false);
  }
  void add_null() {
    values.emplace_back();
    binary.push_back(1);
    null.push_back(true);
  }
};

}  // namespace

struct PgStore::Result {
  PGresult* r = nullptr;
  Result() = default;
  explicit Result(PGresult* p) : r(p) {}
  Result(Result&& o) noexcept : r(std::exchange(o.r, nullptr)) {}
  Result& operator=(Result&& o) noexcept {
    if (this != &o) {
      if (r) PQclear(r);
      r = std::exchange(o.r, nullptr);
    }
    return *this;
  }
  ~Result() {
    if (r) PQclear(r);
  }
  bool ok() const {
    if (!r) return false;
    ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  }
  int rows() const { return r ? PQntuples(r) : 0; }
  std::string message() const { return r ? PQresultErrorMessage(r) : "no result"; }
};

// ---- Connection strings ----

bool PgStore::has_password(std::string_view c) { return masked(c) != c; }

std::string PgStore::masked(std::string_view c) {
  std::string s(c);
  // URL form: scheme://user:password@host...
  size_t scheme = s.find("://");
  if (scheme != std::string::npos) {
    size_t start = scheme + 3;
    size_t at = s.find('@', start);
    size_t slash = s.find('/', start);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      size_t colon = s.find(':', start);
      if (colon != std::string::npos && colon < at) s.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // password=... as a keyword (key=value form, or a URL's query parameter).
  for (size_t p = 0; (p = s.find("password", p)) != std::string::npos;) {
    size_t q = p + 8;
    bool word_start = p == 0 || s[p - 1] == ' ' || s[p - 1] == '?' || s[p - 1] == '&';
    while (q < s.size() && s[q] == ' ') ++q;
    if (!word_start || q >= s.size() || s[q] != '=') {
      p = q;
      continue;
    }
    ++q;
    while (q < s.size() && s[q] == ' ') ++q;
    size_t end = q;
    if (end < s.size() && s[end] == '\'') {
      ++end;
      while (end < s.size() && s[end] != '\'') end += s[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, s.size());
    } else {
      while (end < s.size() && s[end] != ' ' && s[end] != '&') ++end;
    }
    s.replace(q, end - q, "***");
    p = q + 3;
  }
  return s;
}

// ---- Set-up ----

PgStore::PgStore(std::string conninfo, platform::DeviceErrorHandler* errors)
    : conninfo_(std::move(conninfo)), errors_(errors) {
  for (int i = 0; i < kFileCount; ++i) {
    const FileDecl& d = kFiles[i];
    records_[i] = std::make_unique<RecordBuffer>(d);
    memos_[i] = std::make_unique<MemoBuffer>(d.memo_length);
  }
  std::random_device rd;
  op_seed_ = (uint64_t(rd()) << 32) ^ rd();
  try {
    connect();
    ensure_layout();
    prepare_all();
  } catch (...) {
    // No destructor runs for a store that was never made.
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    throw;
  }
}

PgStore::~PgStore() {
  if (conn_) PQfinish(conn_);
}

void PgStore::connect() {
  if (conn_) PQfinish(conn_);
  conn_ = PQconnectdb(conninfo_.c_str());
  if (!conn_) throw FatalError{err::kInsufficientMemory, 0, masked(conninfo_), "database"};
  if (PQstatus(conn_) != CONNECTION_OK) {
    std::string why = PQerrorMessage(conn_);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    throw FatalError{err::kPathNotFound, 0, masked(conninfo_), "cannot reach the database: " + why};
  }
  PQsetNoticeProcessor(conn_, quiet_notices, nullptr);
  Result r(PQexec(conn_, "SET client_min_messages = warning"));
}

[[noreturn]] void PgStore::server_fatal(int code, const std::string& what) const {
  std::string why = what;
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  throw FatalError{code, 0, "database", why};
}

PgStore::Result PgStore::exec(const std::string& sql) {
  std::lock_guard<std::mutex> hold(mu_);
  return Result(PQexec(conn_, sql.c_str()));
}

void PgStore::ensure_layout() {
  Result b = exec("BEGIN");
  Result l = exec("SELECT pg_advisory_xact_lock(" + std::to_string(kLayoutLock) + ")");
  if (!l.ok()) server_fatal(err::kAccessDenied, l.message());
  Result have = exec("SELECT to_regclass('corvane_schema') IS NOT NULL");
  if (!have.ok()) server_fatal(err::kAccessDenied, have.message());
  if (std::string(PQgetvalue(have.r, 0, 0)) == "t") {
    Result v = exec("SELECT version FROM corvane_schema");
    if (!v.ok() || v.rows() != 1) {
      exec("COMMIT");
      server_fatal(err::kFileMismatch, "the database's layout has no version");
    }
    const int version = std::atoi(PQgetvalue(v.r, 0, 0));
    if (version == 1) upgrade_from_1();  // commits, or rolls back and refuses
    else exec("COMMIT");
    if (version != kSchemaVersion && version != 1)
      server_fatal(err::kFileMismatch,
                   "the database's layout is version " + std::to_string(version) +
                       "; this program uses version " + std::to_string(kSchemaVersion) +
                       (version > kSchemaVersion ? " (a newer program made it)" : ""));
    return;
  }
  std::string ddl =
      "CREATE TABLE corvane_schema (version integer NOT NULL);"
      "INSERT INTO corvane_schema VALUES (" +
      std::to_string(kSchemaVersion) +
      ");"
      "CREATE TABLE corvane_files (name text PRIMARY KEY, slots integer NOT NULL DEFAULT 0);";
  for (int i = 0; i < kFileCount; ++i) {
    const FileId f = FileId(i);
    const FileDecl& d = decl_of(f);
    const std::string t = table_of(f);
    std::string cols, view;
    for (const FieldDecl& fd : d.fields) {
      cols += ", " + column_of(fd) + " " + sql_type(fd) + " NOT NULL";
      view += ", ";
      if (date_field(fd))
        view += "CASE WHEN " + column_of(fd) + " = 0 THEN NULL ELSE DATE '1800-12-28' + " +
                column_of(fd) + "::integer END AS " + column_of(fd);
      else view += column_of(fd);
    }
    if (d.memo_length) {
      cols += ", note text NOT NULL";
      view += ", note";
    }
    ddl += "CREATE TABLE " + t +
           " (recno integer PRIMARY KEY, version bigint NOT NULL, op bigint NOT NULL, "
           "key bytea, rec bytea NOT NULL, memo bytea" +
           cols + ", find tsvector);";
    ddl += "CREATE INDEX " + t + "_key ON " + t + " (key, recno) WHERE key IS NOT NULL;";
    ddl += find_indexes(t);
    ddl += "CREATE TABLE " + t + "_free (seq bigserial PRIMARY KEY, recno integer NOT NULL);";
    ddl += "CREATE VIEW " + t + "_records AS SELECT recno" + view + " FROM " + t + ";";
    ddl += "INSERT INTO corvane_files VALUES ('" + t + "', 0);";
  }
  Result c = exec(ddl);
  if (!c.ok()) {
    std::string why = c.message();
    exec("ROLLBACK");
    server_fatal(err::kAccessDenied, "cannot make the layout: " + why);
  }
  // Where the officers' group of scripts/pg-setup.sql exists, the layout's version is
  // only read by it.
  exec(
      "DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'corvane_officer') THEN "
      "REVOKE INSERT, UPDATE, DELETE ON corvane_schema FROM corvane_officer; END IF; END $$");
  Result done = exec("COMMIT");
  if (!done.ok()) server_fatal(err::kAccessDenied, done.message());
}

void PgStore::upgrade_from_1() {
  std::string ddl;
  for (int i = 0; i < kFileCount; ++i) {
    const std::string t = table_of(FileId(i));
    ddl += "ALTER TABLE " + t + " ADD COLUMN find tsvector;" + find_indexes(t);
  }
  ddl += "UPDATE corvane_schema SET version = " + std::to_string(kSchemaVersion) + ";";
  Result c = exec(ddl);
  if (!c.ok()) {
    std::string why = c.message();
    exec("ROLLBACK");
    server_fatal(err::kFileMismatch,
                 "the database's layout is version 1; this program uses version " +
                     std::to_string(kSchemaVersion) +
                     ", and bringing it up needs the role that owns its tables "
                     "(run the program once as that role): " +
                     why);
  }
  Result done = exec("COMMIT");
  if (!done.ok()) server_fatal(err::kAccessDenied, done.message());
}

void PgStore::prepare_all() {
  const std::string cols = "recno, version, key, rec, memo";
  auto prep = [&](const std::string& name, const std::string& sql, std::vector<Oid> types) {
    Result r(PQprepare(conn_, name.c_str(), sql.c_str(), int(types.size()), types.data()));
    if (!r.ok()) server_fatal(err::kAccessDenied, r.message());
  };
  for (int i = 0; i < kFileCount; ++i) {
    const FileId f = FileId(i);
    const FileDecl& d = decl_of(f);
    const std::string t = table_of(f), n = std::to_string(i);
    const std::string keyed = " FROM " + t + " WHERE key IS NOT NULL";
    prep("first" + n, "SELECT " + cols + keyed + " ORDER BY key, recno LIMIT $1", {kInt4});
    prep("last" + n, "SELECT " + cols + keyed + " ORDER BY key DESC, recno DESC LIMIT $1", {kInt4});
    prep("gt" + n,
         "SELECT " + cols + keyed + " AND (key, recno) > ($1, $2) ORDER BY key, recno LIMIT $3",
         {kBytea, kInt8, kInt4});
    prep("ge" + n,
         "SELECT " + cols + keyed + " AND (key, recno) >= ($1, $2) ORDER BY key, recno LIMIT $3",
         {kBytea, kInt8, kInt4});
    prep("lt" + n,
         "SELECT " + cols + keyed +
             " AND (key, recno) < ($1, $2) ORDER BY key DESC, recno DESC LIMIT $3",
         {kBytea, kInt8, kInt4});
    prep("getkey" + n, "SELECT " + cols + " FROM " + t + " WHERE key = $1 ORDER BY recno LIMIT 1",
         {kBytea});
    prep("getrec" + n, "SELECT " + cols + " FROM " + t + " WHERE recno = $1", {kInt4});
    prep("byop" + n, "SELECT " + cols + " FROM " + t + " WHERE op = $1", {kInt8});
    prep("range" + n,
         "SELECT " + cols + " FROM " + t +
             " WHERE recno >= $1 AND recno <= $2 ORDER BY recno LIMIT " +
             std::to_string(kRangeRows),
         {kInt4, kInt4});
    prep("any" + n, "SELECT recno FROM " + t + " LIMIT 1", {});
    prep("slots" + n, "SELECT slots FROM corvane_files WHERE name = '" + t + "'", {});
    std::vector<Oid> types = {kInt4, kInt8, kBytea, kBytea, kBytea};
    std::string names, values, sets;
    int p = 6;
    auto column = [&](const std::string& c, const std::string& cast = "") {
      names += ", " + c;
      values += ", $" + std::to_string(p) + cast;
      sets += ", " + c + " = $" + std::to_string(p) + cast;
      types.push_back(0);
      ++p;
    };
    for (const FieldDecl& fd : d.fields) column(column_of(fd));
    if (d.memo_length) column("note");
    column("find", "::tsvector");
    prep("ins" + n,
         "INSERT INTO " + t + " (recno, version, op, key, rec, memo" + names +
             ") VALUES ($1, 1, $2, $3, $4, $5" + values + ")",
         types);
    types.push_back(kInt8);
    // ADD, PUT and DELETE are one statement each (one round trip, a transaction of its own
    // outside begin()/commit()): the names' locks, the record number, the row, the notice.
    const std::string lock =
        f == FileId::Subject ? "pg_advisory_xact_lock" : "pg_advisory_xact_lock_shared";
    auto locks = [&](int a) {
      const std::string x = "$" + std::to_string(a), y = "$" + std::to_string(a + 1);
      return "WITH l AS (SELECT " + lock + "(least(" + x + ", " + y + ")) AS a, " + lock +
             "(greatest(" + x + ", " + y + ")) AS b), ";
    };
    const std::string locked = "(SELECT count(*) FROM l) = 1";
    const std::string notify = std::string(", pg_notify('") + kChannel + "', '" + t + "')";
    std::vector<Oid> add_types(types.begin(), types.end() - 1);  // without the version
    add_types.push_back(kInt8);
    add_types.push_back(kInt8);
    prep("add" + n,
         locks(p) + "took AS (DELETE FROM " + t + "_free WHERE seq = (SELECT seq FROM " + t +
             "_free ORDER BY seq DESC LIMIT 1 FOR UPDATE SKIP LOCKED) AND " + locked +
             " RETURNING recno), slot AS (UPDATE corvane_files SET slots = slots + 1 WHERE name = "
             "'" +
             t + "' AND NOT EXISTS (SELECT 1 FROM took) AND " + locked +
             " RETURNING slots), ins AS (INSERT INTO " + t +
             " (recno, version, op, key, rec, memo" + names +
             ") SELECT COALESCE((SELECT recno FROM took), (SELECT slots FROM slot)), 1, $2, "
             "$3, $4, $5" +
             values + " RETURNING recno) SELECT recno" + notify + " FROM ins",
         add_types);
    std::vector<Oid> put_types = types;
    put_types.push_back(kInt8);
    put_types.push_back(kInt8);
    prep("put" + n,
         locks(p + 1) + "up AS (UPDATE " + t +
             " SET version = version + 1, op = $2, key = $3, rec = $4, memo = $5" + sets +
             " WHERE recno = $1 AND version = $" + std::to_string(p) + " AND " + locked +
             " RETURNING version) SELECT version" + notify + " FROM up",
         put_types);
    prep("drop" + n,
         locks(3) + "d AS (DELETE FROM " + t + " WHERE recno = $1 AND version = $2 AND " + locked +
             " RETURNING recno), f AS (INSERT INTO " + t +
             "_free (recno) SELECT recno FROM d) SELECT recno" + notify + " FROM d",
         {kInt4, kInt8, kInt8, kInt8});
  }
  Result l = exec(std::string("LISTEN ") + kChannel);
  if (!l.ok()) server_fatal(err::kAccessDenied, l.message());
}

// ---- Statements and lost connections ----

bool PgStore::connection_lost() const { return !conn_ || PQstatus(conn_) != CONNECTION_OK; }

void PgStore::lost(bool writing) {
  in_transaction_ = false;
  invalidate_all();
  for (;;) {
    if (!errors_)
      throw FatalError{err::kCriticalErrorAbort, ECONNRESET, "database", "the connection was lost"};
    // Abort does not return (the runtime halts).
    errors_->disk_error(std::string(kDatabaseDevice), writing, ECONNRESET);
    PQreset(conn_);
    if (PQstatus(conn_) == CONNECTION_OK) break;
  }
  PQsetNoticeProcessor(conn_, quiet_notices, nullptr);
  Result r(PQexec(conn_, "SET client_min_messages = warning"));
  prepare_all();
}

namespace {
PGresult* run_prepared(PGconn* c, std::mutex& mu, const std::string& name, const Params& p) {
  std::lock_guard<std::mutex> hold(mu);
  std::vector<const char*> v(p.values.size());
  std::vector<int> len(p.values.size());
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = p.null[i] ? nullptr : p.values[i].data();
    len[i] = int(p.values[i].size());
  }
  return PQexecPrepared(c, name.c_str(), int(v.size()), v.data(), len.data(), p.binary.data(), 1);
}
}  // namespace

PgStore::Result PgStore::run(const std::string& name, const std::vector<std::string>& values,
                             const std::vector<int>& binary, bool writing) {
  Params p;
  for (size_t i = 0; i < values.size(); ++i) p.add(values[i], binary[i] != 0);
  for (;;) {
    const bool in_tx = in_transaction_;
    Result r(run_prepared(conn_, mu_, name, p));
    if (r.ok()) return r;
    if (!connection_lost()) server_fatal(err::kAccessDenied, r.message());
    lost(writing);
    if (in_tx)
      throw FatalError{err::kCriticalErrorAbort, ECONNRESET, "database",
                       "the connection was lost during a change of several records; none of it "
                       "was kept"};
  }
}

std::vector<PgStore::Row> PgStore::read_rows(Result& r) {
  std::vector<Row> rows(size_t(r.rows()));
  for (int i = 0; i < r.rows(); ++i) {
    Row& row = rows[size_t(i)];
    row.recno = uint32_t(from_be(PQgetvalue(r.r, i, 0), 4));
    row.version = int64_t(from_be(PQgetvalue(r.r, i, 1), 8));
    if (!PQgetisnull(r.r, i, 2))
      row.key.assign(PQgetvalue(r.r, i, 2), size_t(PQgetlength(r.r, i, 2)));
    row.rec.assign(PQgetvalue(r.r, i, 3), size_t(PQgetlength(r.r, i, 3)));
    if (!PQgetisnull(r.r, i, 4))
      row.memo.assign(PQgetvalue(r.r, i, 4), size_t(PQgetlength(r.r, i, 4)));
  }
  static_assert(kRowColumns == 5);
  return rows;
}

// ---- Buffers and state ----

RecordBuffer& PgStore::record(FileId f) { return *records_[idx(f)]; }
const RecordBuffer& PgStore::record(FileId f) const { return *records_[idx(f)]; }
MemoBuffer& PgStore::memo(MemoId m) { return *memos_[idx(m.file)]; }

void PgStore::CLEAR(FileId f, int direction) {
  records_[idx(f)]->clear(direction);
  memos_[idx(f)]->clear();
}

bool PgStore::is_open(FileId f) const { return files_[idx(f)].open; }

void PgStore::OPEN(FileId f) {
  File& of = files_[idx(f)];
  if (of.open) {
    error_ = err::kFileAlreadyOpen;
    return;
  }
  of = File{};
  of.open = true;
  error_ = 0;
}

void PgStore::CREATE(FileId f) {
  commit();  // as the files do: what an open transaction holds is kept first
  const std::string t = table_of(f);
  Result r = exec("BEGIN; TRUNCATE " + t + ", " + t +
                  "_free; UPDATE corvane_files SET slots = 0 "
                  "WHERE name = '" +
                  t + "'; COMMIT");
  if (!r.ok()) {
    std::string why = r.message();
    exec("ROLLBACK");
    server_fatal(err::kAccessDenied, why);
  }
  files_[idx(f)] = File{};
  files_[idx(f)].open = true;
  if (observer_) observer_->reset(f);
  error_ = 0;
}

void PgStore::BUILD(FileId f) {
  // The index is kept by the server on every change: there is nothing to rebuild.
  File& of = files_[idx(f)];
  if (!of.open) {
    of = File{};
    of.open = true;
  }
  error_ = 0;
}

PgStore::File& PgStore::need_open(FileId f) {
  File& of = files_[idx(f)];
  if (!of.open) {
    of = File{};
    of.open = true;
  }
  return of;
}

void PgStore::invalidate(FileId f) {
  {
    std::lock_guard<std::mutex> hold(peek_mu_);
    if (peek_.file == f) peek_.valid = false;
  }
  File& of = files_[idx(f)];
  of.ahead_valid = false;
  of.ahead.clear();
  of.empty = -1;
}

void PgStore::invalidate_all() {
  for (int i = 0; i < kFileCount; ++i) invalidate(FileId(i));
}

void PgStore::close_all() noexcept {
  if (in_transaction_ && conn_) {
    Result r(PQexec(conn_, "ROLLBACK"));
    in_transaction_ = false;
  }
  for (File& of : files_) of = File{};
}

int32_t PgStore::POINTER(FileId f) const {
  const File& of = files_[idx(f)];
  return of.open ? int32_t(of.current) : 0;
}

bool PgStore::EOF_(FileId f) const {
  const File& of = files_[idx(f)];
  if (!of.open) return true;
  if (of.empty < 0) {
    auto* self = const_cast<PgStore*>(this);
    Result r = self->run("any" + std::to_string(idx(f)), {}, {});
    of.empty = r.rows() == 0 ? 1 : 0;
  }
  return of.empty == 1 || of.eof;
}

bool PgStore::BOF(FileId f) const {
  const File& of = files_[idx(f)];
  if (!of.open) return true;
  EOF_(f);  // learns whether the file is empty
  return of.empty == 1 || of.bof;
}

uint32_t PgStore::slot_count(FileId f) const {
  if (!files_[idx(f)].open) return 0;
  auto* self = const_cast<PgStore*>(this);
  Result r = self->run("slots" + std::to_string(idx(f)), {}, {});
  return r.rows() == 1 ? uint32_t(from_be(PQgetvalue(r.r, 0, 0), 4)) : 0;
}

void PgStore::take(FileId f, const Row& row) {
  const FileDecl& d = decl_of(f);
  RecordBuffer& rec = *records_[idx(f)];
  if (row.rec.size() != d.data_length)
    throw FatalError{err::kInvalidDataFile, 0, "database",
                     table_of(f) + " record " + std::to_string(row.recno)};
  std::memcpy(rec.data(), row.rec.data(), d.data_length);
  if (d.memo_length) memos_[idx(f)]->set_text(row.memo);
  File& of = files_[idx(f)];
  of.current = row.recno;
  of.version = row.version;
  of.current_name = name_of_key(row.key);
}

bool PgStore::fetch_recno(FileId f, uint32_t n, Row* out) {
  Result r = run("getrec" + std::to_string(idx(f)), {be32(n)}, {1});
  if (r.rows() != 1) return false;
  *out = read_rows(r)[0];
  return true;
}

bool PgStore::peek(FileId f, uint32_t n, RecordBuffer& rec, MemoBuffer* memo) {
  // The Find index reads records from a thread of its own: a failure here is not put to the
  // user (the next operation of the program meets it).
  // Reading every record one by one (a Find without an index), it takes a run of record
  // numbers at a time, going the way the reads go.
  if (!files_[idx(f)].open || n == 0 || n > uint32_t(INT32_MAX)) return false;
  std::lock_guard<std::mutex> hold(peek_mu_);
  PeekRun& span = peek_;
  if (!(span.valid && span.file == f && span.from <= n && n <= span.to)) {
    const bool down = span.valid && span.file == f && n < span.from;
    const uint32_t from = down ? (n > kPeekRun ? n - kPeekRun + 1 : 1) : n;
    const uint32_t to =
        down ? n : uint32_t(std::min<uint64_t>(uint64_t(n) + kPeekRun - 1, INT32_MAX));
    Params p;
    p.add(be32(from), true);
    p.add(be32(to), true);
    Result r(run_prepared(conn_, mu_, "range" + std::to_string(idx(f)), p));
    if (!r.ok()) return false;
    span.rows = read_rows(r);
    // No more numbers than a read gives rows: the run is whole.
    static_assert(kPeekRun <= uint32_t(kRangeRows));
    span.from = from;
    span.to = to;
    span.file = f;
    span.valid = true;
  }
  auto it = std::lower_bound(span.rows.begin(), span.rows.end(), n,
                             [](const Row& r, uint32_t x) { return r.recno < x; });
  if (it == span.rows.end() || it->recno != n) return false;
  const Row& row = *it;
  if (row.rec.size() != rec.size()) return false;
  std::memcpy(rec.data(), row.rec.data(), rec.size());
  if (memo) memo->set_text(row.memo);
  return true;
}

// ---- Positioning and reading ----

void PgStore::SET(KeyId k) {
  File& of = need_open(k.file);
  of.pos = Pos::Start;
  of.ahead_valid = false;
  Result r = run("first" + std::to_string(idx(k.file)), {be32(1)}, {1});
  of.eof = of.bof = r.rows() == 0;
  error_ = 0;
}

void PgStore::SET(KeyId k, KeyId by) { SET(k, by, 0); }

void PgStore::SET(KeyId k, KeyId, int32_t ptr) {
  const FileId f = k.file;
  File& of = need_open(f);
  of.pos = Pos::Seek;
  of.ahead_valid = false;
  of.at_key = encode_key(decl_of(f), records_[idx(f)]->data());
  of.at_recno = uint32_t(ptr);
  const std::string n = std::to_string(idx(f));
  Result ge = run("ge" + n, {of.at_key, be64(of.at_recno), be32(1)}, {1, 1, 1});
  of.eof = ge.rows() == 0;
  if (ge.rows() == 0) {
    Result any = run("first" + n, {be32(1)}, {1});
    of.bof = any.rows() == 0;
  } else {
    Row e = read_rows(ge)[0];
    Result before = run("lt" + n, {e.key, be64(e.recno), be32(1)}, {1, 1, 1});
    of.bof = before.rows() == 0 && e.key != of.at_key;
  }
  error_ = 0;
}

bool PgStore::step(File& of, FileId f, bool forward, Row* out) {
  const std::string n = std::to_string(idx(f));
  const int limit = kPageRows + 1;
  std::vector<Row> rows;
  auto from = [&](const char* stmt, const std::string& key, uint32_t recno) {
    Result r = run(std::string(stmt) + n, {key, be64(recno), be32(uint32_t(limit))}, {1, 1, 1});
    rows = read_rows(r);
  };
  auto ends = [&](bool first) {
    Result r = run((first ? "first" : "last") + n, {be32(uint32_t(limit))}, {1});
    rows = read_rows(r);
  };
  switch (of.pos) {
    case Pos::None: return false;
    case Pos::Start: ends(forward); break;
    case Pos::BeforeFirst:
      if (!forward) return false;
      ends(true);
      break;
    case Pos::AfterLast:
      if (forward) return false;
      ends(false);
      break;
    case Pos::On:
      if (of.ahead_valid && of.ahead_forward == forward) {
        if (of.ahead_next < of.ahead.size()) {
          *out = std::move(of.ahead[of.ahead_next++]);
          if (of.ahead_next == of.ahead.size() && !of.ahead_end) {
            // Learn whether more follow, so that EOF and BOF are right at the last entry.
            from(forward ? "gt" : "lt", out->key, out->recno);
            of.ahead = std::move(rows);
            of.ahead_next = 0;
            of.ahead_end = int(of.ahead.size()) < limit;
          }
          return true;
        }
        if (of.ahead_end) return false;
      }
      from(forward ? "gt" : "lt", of.at_key, of.at_recno);
      break;
    case Pos::Seek:
      if (forward) {
        from("ge", of.at_key, of.at_recno);
      } else {
        Result r = run("ge" + n, {of.at_key, be64(of.at_recno), be32(1)}, {1, 1, 1});
        std::vector<Row> e = read_rows(r);
        if (!e.empty() && e[0].key == of.at_key) {
          from("lt", e[0].key, e[0].recno);
          rows.insert(rows.begin(), std::move(e[0]));
        } else {
          from("lt", of.at_key, of.at_recno);
        }
      }
      break;
  }
  of.ahead_valid = true;
  of.ahead_forward = forward;
  of.ahead_next = 0;
  if (rows.empty()) {
    of.ahead.clear();
    of.ahead_end = true;
    return false;
  }
  of.ahead_end = int(rows.size()) < limit;
  *out = std::move(rows[0]);
  rows.erase(rows.begin());
  of.ahead = std::move(rows);
  if (of.ahead.empty() && !of.ahead_end) {
    from(forward ? "gt" : "lt", out->key, out->recno);
    of.ahead = std::move(rows);
    of.ahead_end = int(of.ahead.size()) < limit;
  }
  return true;
}

namespace {
bool at_end(const PgStore::File& of) { return of.ahead_next == of.ahead.size() && of.ahead_end; }
}  // namespace

void PgStore::NEXT(FileId f) { move(f, true); }
void PgStore::PREVIOUS(FileId f) { move(f, false); }

void PgStore::move(FileId f, bool forward) {
  File& of = files_[idx(f)];
  bool& toward = forward ? of.eof : of.bof;  // the end the move runs towards
  bool& away = forward ? of.bof : of.eof;
  Row row;
  if (!of.open || !step(of, f, forward, &row)) {
    error_ = err::kRecordNotAvailable;
    toward = true;
    of.current = 0;
    return;
  }
  take(f, row);
  of.pos = Pos::On;
  of.at_key = std::move(row.key);
  of.at_recno = row.recno;
  toward = at_end(of);
  away = false;
  error_ = 0;
}

void PgStore::SKIP(FileId f, int32_t count) {
  error_ = 0;
  File& of = files_[idx(f)];
  if (!of.open || of.pos == Pos::None || count == 0) return;
  const bool forward = count > 0;
  for (int64_t i = 0; i < std::abs(int64_t(count)); ++i) {
    Row row;
    if (!step(of, f, forward, &row)) {
      of.pos = forward ? Pos::AfterLast : Pos::BeforeFirst;
      of.ahead_valid = false;
      of.eof = forward;
      of.bof = !forward;
      return;
    }
    of.pos = Pos::On;
    of.at_key = std::move(row.key);
    of.at_recno = row.recno;
  }
  of.eof = forward && at_end(of);
  of.bof = !forward && at_end(of);
}

void PgStore::GET(FileId f, KeyId) {
  need_open(f);
  File& of = files_[idx(f)];
  of.current = 0;
  error_ = err::kRecordNotFound;
  const RecordBuffer& rec = *records_[idx(f)];
  if (blank_key(decl_of(f), rec.data())) return;
  Result r = run("getkey" + std::to_string(idx(f)), {encode_key(decl_of(f), rec.data())}, {1});
  if (r.rows() != 1) return;
  take(f, read_rows(r)[0]);
  error_ = 0;
}

void PgStore::GET(FileId f, int32_t ptr) {
  need_open(f);
  File& of = files_[idx(f)];
  of.current = 0;
  error_ = err::kRecordNotFound;
  Row row;
  if (ptr <= 0 || !fetch_recno(f, uint32_t(ptr), &row)) return;
  take(f, row);
  error_ = 0;
}

// ---- Changes ----

namespace {
enum class Outcome { Done, Conflict, Lost };

// The parameters key, rec, memo and the field columns of a write of the buffers.
void add_record(Params& p, const FileDecl& d, const RecordBuffer& rec, const MemoBuffer& memo) {
  if (blank_key(d, rec.data())) p.add_null();
  else p.add(encode_key(d, rec.data()), true);
  p.add(std::string(reinterpret_cast<const char*>(rec.data()), rec.size()), true);
  if (d.memo_length) p.add(memo.text(), true);
  else p.add_null();
  for (size_t i = 0; i < d.fields.size(); ++i) {
    const FieldDecl& fd = d.fields[i];
    if (fd.type == FieldType::String) p.add(utf8_of(rec.get_string(int(i))), false);
    else p.add(number_text(rec.get_number(int(i)), fd), false);
  }
  if (d.memo_length) p.add(utf8_of(memo.text()), false);
}

// The find parameter of a write (after add_record's): NULL without a maker, to be made
// by the next Find.
void add_find(Params& p, const FindWordsMaker* m, FileId f, const RecordBuffer& rec,
              const MemoBuffer& memo) {
  if (!m) p.add_null();
  else
    p.add(PgStore::find_vector(m->words(f, rec, decl_of(f).memo_length ? &memo : nullptr)), false);
}
}  // namespace

template <class Body, class Applied>
bool PgStore::write(Body body, Applied applied) {
  for (;;) {
    std::string why;
    const Outcome o = body(&why);
    if (o != Outcome::Lost) return o == Outcome::Done;
    if (!connection_lost()) server_fatal(err::kAccessDenied, why);
    const bool own = !in_transaction_;
    lost(true);
    if (!own)
      throw FatalError{err::kCriticalErrorAbort, ECONNRESET, "database",
                       "the connection was lost during a change of several records; none of it "
                       "was kept"};
    if (applied()) return true;
  }
}

void PgStore::ADD(FileId f) {
  need_open(f);
  if (in_transaction_) touched_[idx(f)] = true;
  const FileDecl& d = decl_of(f);
  const std::string n = std::to_string(idx(f));
  const uint64_t op = ++op_seed_;
  uint32_t recno = 0;
  int64_t version = 1;
  const RecordBuffer& buffer = *records_[idx(f)];
  const std::string new_name =
      blank_key(d, buffer.data()) ? std::string() : name_of_key(encode_key(d, buffer.data()));
  if (observer_) observer_->will_change(f);
  write(
      [&](std::string* why) {
        Params p;
        p.add(be32(0), true);  // the number is the server's to hand out
        p.add(be64(op), true);
        add_record(p, d, buffer, *memos_[idx(f)]);
        add_find(p, words_, f, buffer, *memos_[idx(f)]);
        p.add(be64(uint64_t(name_lock(new_name))), true);
        p.add(be64(uint64_t(name_lock(new_name))), true);
        Result r(run_prepared(conn_, mu_, "add" + n, p));
        if (!r.ok() || r.rows() != 1) {
          *why = r.message();
          return Outcome::Lost;
        }
        recno = uint32_t(from_be(PQgetvalue(r.r, 0, 0), 4));
        return Outcome::Done;
      },
      [&] {
        Result r = run("byop" + n, {be64(op)}, {1});
        if (r.rows() != 1) return false;
        recno = read_rows(r)[0].recno;
        return true;
      });
  invalidate(f);
  File& of = files_[idx(f)];
  of.current = recno;
  of.version = version;
  of.current_name = new_name;
  error_ = 0;
  if (observer_) {
    observer_->changed(f, recno, *records_[idx(f)], d.memo_length ? memos_[idx(f)].get() : nullptr);
    if (!in_transaction_) observer_->committed();
  }
}

void PgStore::PUT(FileId f) {
  File& of = files_[idx(f)];
  if (!of.open || of.current == 0) {
    error_ = err::kRecordNotAvailable;
    return;
  }
  if (in_transaction_) touched_[idx(f)] = true;
  const FileDecl& d = decl_of(f);
  const std::string n = std::to_string(idx(f));
  const uint64_t op = ++op_seed_;
  const uint32_t recno = of.current;
  int64_t version = of.version;
  const RecordBuffer& buffer = *records_[idx(f)];
  const std::string new_name =
      blank_key(d, buffer.data()) ? std::string() : name_of_key(encode_key(d, buffer.data()));
  if (observer_) observer_->will_change(f);
  const bool done = write(
      [&](std::string* why) {
        Params p;
        p.add(be32(recno), true);
        p.add(be64(op), true);
        add_record(p, d, buffer, *memos_[idx(f)]);
        add_find(p, words_, f, buffer, *memos_[idx(f)]);
        p.add(be64(uint64_t(of.version)), true);
        p.add(be64(uint64_t(name_lock(of.current_name))), true);
        p.add(be64(uint64_t(name_lock(new_name))), true);
        Result up(run_prepared(conn_, mu_, "put" + n, p));
        if (!up.ok()) {
          *why = up.message();
          return Outcome::Lost;
        }
        if (up.rows() != 1) return Outcome::Conflict;
        version = int64_t(from_be(PQgetvalue(up.r, 0, 0), 8));
        return Outcome::Done;
      },
      [&] {
        Result r = run("byop" + n, {be64(op)}, {1});
        if (r.rows() != 1) return false;
        version = read_rows(r)[0].version;
        return true;
      });
  invalidate(f);
  if (!done) {
    // Changed or deleted by another officer: nothing written; the buffers show the record
    // as it now is (or stay as they were when it is gone).
    Row row;
    if (fetch_recno(f, recno, &row)) take(f, row);
    else of.current = 0;
    error_ = kChangedByOther;
    return;
  }
  of.version = version;
  of.current_name = new_name;
  error_ = 0;
  if (observer_) {
    observer_->changed(f, recno, *records_[idx(f)], d.memo_length ? memos_[idx(f)].get() : nullptr);
    if (!in_transaction_) observer_->committed();
  }
}

void PgStore::DELETE(FileId f) {
  File& of = files_[idx(f)];
  if (!of.open || of.current == 0) {
    error_ = err::kRecordNotAvailable;
    return;
  }
  if (in_transaction_) touched_[idx(f)] = true;
  const std::string n = std::to_string(idx(f));
  const uint32_t recno = of.current;
  if (observer_) observer_->will_change(f);
  const bool done = write(
      [&](std::string* why) {
        Params p;
        p.add(be32(recno), true);
        p.add(be64(uint64_t(of.version)), true);
        p.add(be64(uint64_t(name_lock(of.current_name))), true);
        p.add(be64(uint64_t(name_lock(of.current_name))), true);
        Result del(run_prepared(conn_, mu_, "drop" + n, p));
        if (!del.ok()) {
          *why = del.message();
          return Outcome::Lost;
        }
        return del.rows() == 1 ? Outcome::Done : Outcome::Conflict;
      },
      [&] {
        Row row;
        return !fetch_recno(f, recno, &row);
      });
  invalidate(f);
  if (!done) {
    Row row;
    if (fetch_recno(f, recno, &row)) take(f, row);
    else of.current = 0;
    error_ = kChangedByOther;
    return;
  }
  of.current = 0;
  error_ = 0;
  if (observer_) {
    observer_->deleted(f, recno);
    if (!in_transaction_) observer_->committed();
  }
}

void PgStore::begin() {
  if (in_transaction_) return;
  for (;;) {
    Result b = exec("BEGIN");
    if (b.ok()) break;
    if (!connection_lost()) server_fatal(err::kAccessDenied, b.message());
    lost(true);
  }
  in_transaction_ = true;
  std::fill(std::begin(touched_), std::end(touched_), false);
}

void PgStore::commit() {
  if (!in_transaction_) return;
  Result c = exec("COMMIT");
  in_transaction_ = false;
  if (!c.ok()) {
    if (!connection_lost()) server_fatal(err::kAccessDenied, c.message());
    lost(true);
    throw FatalError{err::kCriticalErrorAbort, ECONNRESET, "database",
                     "the connection was lost during a change of several records; none of it "
                     "was kept"};
  }
  if (observer_) observer_->committed();
}

void PgStore::rollback() {
  if (!in_transaction_) return;
  Result r = exec("ROLLBACK");
  in_transaction_ = false;
  for (int i = 0; i < kFileCount; ++i) {
    if (!touched_[i]) continue;
    const FileId f = FileId(i);
    invalidate(f);
    File& of = files_[i];
    Row row;
    if (of.current != 0) {
      if (fetch_recno(f, of.current, &row)) of.version = row.version;
      else of.current = 0;
    }
    if (observer_) observer_->reset(f);
  }
}

// ---- Loading and reading whole files ----

std::vector<PgStore::Row> PgStore::range(FileId f, uint32_t from, uint32_t last) {
  Result r = run("range" + std::to_string(idx(f)), {be32(from), be32(last)}, {1, 1});
  return read_rows(r);
}

uint64_t PgStore::record_total() {
  std::string sql = "SELECT 0";
  for (int i = 0; i < kFileCount; ++i)
    sql += " + (SELECT count(*) FROM " + table_of(FileId(i)) + ")";
  Result r = exec(sql);
  if (!r.ok()) server_fatal(err::kAccessDenied, r.message());
  return std::strtoull(PQgetvalue(r.r, 0, 0), nullptr, 10);
}

void PgStore::load(FileId f, uint32_t recno, const RecordBuffer& rec, const MemoBuffer* memo) {
  const FileDecl& d = decl_of(f);
  MemoBuffer blank(d.memo_length);
  Params p;
  p.add(be32(recno), true);
  p.add(be64(++op_seed_), true);
  add_record(p, d, rec, memo ? *memo : blank);
  add_find(p, words_, f, rec, memo ? *memo : blank);
  Result r(run_prepared(conn_, mu_, "ins" + std::to_string(idx(f)), p));
  if (!r.ok()) server_fatal(err::kAccessDenied, r.message());
}

void PgStore::finish_load(FileId f, uint32_t slots) {
  const std::string t = table_of(f), n = std::to_string(slots);
  Result r =
      exec("UPDATE corvane_files SET slots = " + n + " WHERE name = '" + t + "'; INSERT INTO " + t +
           "_free (recno) SELECT g FROM generate_series(" + n +
           ", 1, -1) g WHERE NOT EXISTS (SELECT 1 FROM " + t + " WHERE recno = g); ANALYZE " + t);
  if (!r.ok()) server_fatal(err::kAccessDenied, r.message());
  invalidate(f);
}

// ---- Find's words ----

std::string PgStore::find_vector(const FindWords& w) {
  // As storage/store.h says (kFindNameMark, kFindLongestWord; the server refuses lexemes
  // much longer). Without weights, the server's index answers a query with no recheck of
  // the rows.
  std::set<std::string> seen;
  const std::string* groups[] = {&w.name, &w.txt, &w.num};
  for (int g = 0; g < 3; ++g) {
    const std::string& text = *groups[g];
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find(' ', at), text.size());
      if (end > at) {
        std::string word = text.substr(at, std::min(end - at, kFindLongestWord));
        if (g == 0) seen.insert(kFindNameMark + word);
        seen.insert(std::move(word));
      }
      at = end + 1;
    }
  }
  std::string out;
  for (const std::string& word : seen) {
    if (!out.empty()) out += ' ';
    out += '\'';
    for (char c : word) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    out += '\'';
  }
  return out;
}

PgStore::Result PgStore::exec_params(const std::string& sql,
                                     const std::vector<std::string>& values) {
  std::lock_guard<std::mutex> hold(mu_);
  std::vector<const char*> v;
  for (const std::string& x : values) v.push_back(x.c_str());
  return Result(
      PQexecParams(conn_, sql.c_str(), int(v.size()), nullptr, v.data(), nullptr, nullptr, 1));
}

bool PgStore::fill_words(FileId f) {
  const std::string t = table_of(f);
  for (;;) {
    Result r =
        exec_params("SELECT recno, version, key, rec, memo FROM " + t +
                        " WHERE find IS NULL ORDER BY recno LIMIT " + std::to_string(kRangeRows),
                    {});
    if (!r.ok()) return false;
    if (r.rows() == 0) return true;
    const FileDecl& d = decl_of(f);
    RecordBuffer rec(d);
    MemoBuffer memo(d.memo_length);
    std::string recnos = "{", vectors = "{";
    for (const Row& row : read_rows(r)) {
      if (row.rec.size() != rec.size()) continue;
      std::memcpy(rec.data(), row.rec.data(), rec.size());
      memo.set_text(row.memo);
      if (recnos.size() > 1) {
        recnos += ',';
        vectors += ',';
      }
      recnos += std::to_string(row.recno);
      vectors += '"';
      for (char c : find_vector(words_->words(f, rec, d.memo_length ? &memo : nullptr))) {
        if (c == '"' || c == '\\') vectors += '\\';
        vectors += c;
      }
      vectors += '"';
    }
    if (recnos.size() == 1) return false;  // none of them readable
    Result u = exec_params("UPDATE " + t +
                               " SET find = v.w::tsvector FROM unnest($1::integer[], "
                               "$2::text[]) AS v(r, w) WHERE " +
                               t + ".recno = v.r AND " + t + ".find IS NULL",
                           {recnos + "}", vectors + "}"});
    if (!u.ok()) return false;
  }
}

bool PgStore::text_candidates(FileId f, const std::string& query, uint32_t below, int limit,
                              std::vector<TextCandidate>* out) {
  out->clear();
  // A failed statement would undo an open transaction: the caller reads the records instead.
  if (!words_ || in_transaction_ || !files_[idx(f)].open) return false;
  for (;;) {
    if (below == 0 && !fill_words(f)) {
      if (!connection_lost()) return false;
      lost(false);
      continue;
    }
    const std::string t = table_of(f);
    Result r = exec_params("SELECT recno, version, key, rec, memo FROM " + t +
                               " WHERE find @@ $1::tsquery AND recno <= $2::integer ORDER BY "
                               "recno DESC LIMIT $3::integer",
                           {query, std::to_string(below == 0 ? uint32_t(INT32_MAX) : below - 1),
                            std::to_string(limit)});
    if (!r.ok()) {
      if (!connection_lost()) return false;
      lost(false);
      continue;
    }
    for (Row& row : read_rows(r))
      out->push_back({row.recno, std::move(row.rec), std::move(row.memo)});
    return true;
  }
}

// ---- Others' changes ----

int PgStore::notice_descriptor() const {
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return -1;
  return PQsocket(conn_);
}

unsigned PgStore::others_changed() {
  std::lock_guard<std::mutex> hold(mu_);
  if (!conn_ || !PQconsumeInput(conn_)) return 0;
  const int self = PQbackendPID(conn_);
  while (PGnotify* note = PQnotifies(conn_)) {
    if (note->be_pid != self)
      for (int i = 0; i < kFileCount; ++i)
        if (table_of(FileId(i)) == note->extra) changed_by_others_[i] = true;
    PQfreemem(note);
  }
  unsigned files = 0;
  for (int i = 0; i < kFileCount; ++i)
    if (changed_by_others_[i]) files |= 1u << i;
  return files;
}

const LogNotice& PgStore::log_notice() const {
  static const LogNotice kNone;  // the server keeps its own log
  return kNone;
}

int PgStore::backend_pid() const { return conn_ ? PQbackendPID(conn_) : 0; }

void PgStore::checkpoint() {
  if (in_transaction_) return;
  invalidate_all();
  others_changed();
  for (int i = 0; i < kFileCount; ++i) {
    if (!std::exchange(changed_by_others_[i], false)) continue;
    if (observer_) observer_->reset(FileId(i));
  }
}

}  // namespace corvane::storage

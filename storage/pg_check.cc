/*
 * Checks a PostgreSQL database that holds the file sets as tables and gathers what it finds in a
 * report; it changes nothing. The connection, the layout and its version are tested first, and a
 * failure there ends the check, since the table queries rely on that layout. Each table is then
 * read in key order, comparing records with their key entries and noting the record numbers in
 * use, which the pass over the free numbers needs afterwards. One transaction spans all of it, so
 * the answers belong to the same moment.
 */
#include "storage/pg_check.h"

#include <libpq-fe.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "storage/declarations.h"
#include "storage/key_file.h"
#include "storage/pg_store.h"

namespace corvane::check {

namespace {

using storage::FileId;

constexpr int kFetchRows = 10000;          // rows read at a time through the cursor
constexpr size_t kMostLinesPerTable = 20;  // problem lines per kind per table; then a count

// Closes the connection on every way out, which also ends a transaction left open by an early
// return. PQfinish accepts null.
struct Conn {
  PGconn* c;
  ~Conn() { PQfinish(c); }
};
// Owns one result; copying is barred so that it is cleared once. A null result counts as not ok,
// because PQresultStatus reports a fatal error for it.
struct Res {
  PGresult* r;
  explicit Res(PGresult* p) : r(p) {}
  ~Res() { PQclear(r); }
  Res(const Res&) = delete;
  Res& operator=(const Res&) = delete;
  bool ok() const {
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  }
  int rows() const { return PQntuples(r); }
  std::string text(int row, int col) const { return PQgetvalue(r, row, col); }
  // Binary values may contain zero bytes, so the length is taken from libpq, unlike in text, which
  // stops at the first zero byte.
  std::string bytes(int row, int col) const {
    return std::string(PQgetvalue(r, row, col), size_t(PQgetlength(r, row, col)));
  }
  bool null(int row, int col) const { return PQgetisnull(r, row, col) != 0; }
};

std::string table_of(FileId f) {
  std::string_view n = storage::decl_of(f).data_name;
  std::string out(n.substr(0, n.find('.')));
  for (char& c : out) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// PostgreSQL sends binary integers high byte first: 00 00 01 02 is 258. A value that is not four
// bytes long gives 0, below the first record number.
uint32_t be32(const std::string& b) {
  if (b.size() != 4) return 0;
  return uint32_t(uint8_t(b[0])) << 24 | uint32_t(uint8_t(b[1])) << 16 |
         uint32_t(uint8_t(b[2])) << 8 | uint32_t(uint8_t(b[3]));
}

// Unsigned byte order, a shorter value first where one is the start of the other.
int compare(const std::string& a, const std::string& b) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

Res query(PGconn* c, const std::string& sql, bool binary = false) {
  return Res(PQexecParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, binary ? 1 : 0));
}

// Lines of one kind for one table: the first few in full, then how many more.
class Lines {
 public:
  Lines(std::vector<std::string>* out, std::string what) : out_(out), what_(std::move(what)) {}
  void add(std::string line) {
    if (++count_ <= kMostLinesPerTable) out_->push_back(std::move(line));
  }
  // The remainder is written when the object goes out of scope, so the vector must still exist
  // then. With 25 lines added, 20 stand in full and this adds "5 more" and the kind.
  ~Lines() {
    if (count_ > kMostLinesPerTable)
      out_->push_back(std::to_string(count_ - kMostLinesPerTable) + " more " + what_);
  }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

 private:
  std::vector<std::string>* out_;
  std::string what_;
  size_t count_ = 0;
};

void check_table(PGconn* c, FileId f, DatabaseReport* rep) {
  const storage::FileDecl& d = storage::decl_of(f);
  const std::string t = table_of(f);
  auto problem = [&](const std::string& what) { rep->problems.push_back(t + ": " + what); };
  {
    // to_regclass gives null for a missing table where a plain SELECT would fail, and a failed
    // statement makes the server refuse everything later in the same transaction.
    Res have = query(c, "SELECT to_regclass('" + t + "') IS NOT NULL, to_regclass('" + t +
                            "_key') IS NOT NULL, to_regclass('" + t + "_free') IS NOT NULL");
    if (!have.ok() || have.rows() != 1) return problem("cannot be read");
    if (have.text(0, 0) != "t") return problem("the table is missing");
    // This finding alone lets the check go on: the sort below works without the index, while the
    // queries need both tables.
    if (have.text(0, 1) != "t") problem("the key index " + t + "_key is missing");
    if (have.text(0, 2) != "t") return problem("the table of free record numbers is missing");
  }
  ++rep->tables_checked;
  Res slots_r = query(c, "SELECT slots FROM corvane_files WHERE name = '" + t + "'");
  // -1 stands for an unknown count and switches off the two upper-bound tests below.
  const int64_t slots =
      slots_r.ok() && slots_r.rows() == 1 ? std::atoll(slots_r.text(0, 0).c_str()) : -1;
  if (slots < 0) problem("no entry in corvane_files");

  // Every record in the key order the server reads it in (the order of the key index),
  // records without a key entry last.
  Res open = query(c, "DECLARE rows BINARY NO SCROLL CURSOR FOR SELECT recno, key, rec FROM " + t +
                          " ORDER BY key, recno");
  if (!open.ok()) return problem(std::string("cannot be read: ") + PQresultErrorMessage(open.r));
  uint64_t records = 0, keyed = 0;
  uint32_t highest = 0;
  std::set<uint32_t> live;
  std::string last_key;
  uint32_t last_recno = 0;
  bool have_last = false, unkeyed_seen = false;
  {
    Lines wrong_key(&rep->problems, t + " records whose key entry does not match the record");
    Lines wrong_order(&rep->problems, t + " records out of the key order");
    Lines wrong_size(&rep->problems, t + " records of the wrong length");
    for (;;) {
      Res page = query(c, "FETCH " + std::to_string(kFetchRows) + " FROM rows", true);
      if (!page.ok()) {
        problem(std::string("cannot be read: ") + PQresultErrorMessage(page.r));
        break;
      }
      if (page.rows() == 0) break;
      for (int i = 0; i < page.rows(); ++i) {
        const uint32_t recno = be32(page.bytes(i, 0));
        const std::string rec = page.bytes(i, 2);
        const std::string at = t + ": record " + std::to_string(recno) + ": ";
        ++records;
        highest = std::max(highest, recno);
        // Noted before the length test, so that a record of the wrong length still holds its
        // number against the free list.
        live.insert(recno);
        if (rec.size() != d.data_length) {
          wrong_size.add(at + "the record has " + std::to_string(rec.size()) + " bytes, not " +
                         std::to_string(d.data_length));
          continue;
        }
        const auto* data = reinterpret_cast<const uint8_t*>(rec.data());
        const bool blank = storage::blank_key(d, data);
        // No key entry is right only for a blank key. Such rows leave last_key alone, so the order
        // is tested among keyed rows.
        if (page.null(i, 1)) {
          unkeyed_seen = true;
          if (!blank) wrong_key.add(at + "the record has no key entry");
          continue;
        }
        const std::string key = page.bytes(i, 1);
        ++keyed;
        if (unkeyed_seen) wrong_order.add(at + "a key entry after the records without one");
        if (blank) wrong_key.add(at + "a key entry for a record whose key is blank");
        else if (key != storage::encode_key(d, data))
          wrong_key.add(at + "the key entry does not match the record");
        if (have_last) {
          const int cmp = compare(last_key, key);
          // The server did the sorting; comparing again byte by byte shows where its order differs
          // from compare. Equal keys must have rising record numbers: record 5 then 7 passes, 7
          // then 5 is reported.
          if (cmp > 0 || (cmp == 0 && last_recno >= recno))
            wrong_order.add(at + "read after record " + std::to_string(last_recno) +
                            ", which the key order puts after it");
        }
        last_key = key;
        last_recno = recno;
        have_last = true;
      }
    }
  }
  // The next table declares a cursor of the same name in the same transaction, which fails while
  // this one is open.
  query(c, "CLOSE rows");
  if (slots >= 0 && highest > slots)
    problem("record " + std::to_string(highest) +
            " is above the highest record number handed out (" + std::to_string(slots) + ")");
  uint64_t free_count = 0;
  {
    Res fr = query(c, "SELECT recno FROM " + t + "_free ORDER BY seq");
    Lines wrong_free(&rep->problems, t + " free record numbers in error");
    std::set<uint32_t> seen;
    if (!fr.ok()) problem("the free record numbers cannot be read");
    else
      for (int i = 0; i < fr.rows(); ++i) {
        const long n = std::atol(fr.text(i, 0).c_str());
        ++free_count;
        const std::string at = t + ": free record number " + std::to_string(n) + ": ";
        // The first test that fits decides. With 10 numbers handed out, 0 and 11 are outside; 4 is
        // reported if record 4 is live; a second 6 is listed twice.
        if (n < 1 || (slots >= 0 && n > slots))
          wrong_free.add(at + "outside the numbers handed out");
        else if (live.count(uint32_t(n))) wrong_free.add(at + "a live record has it");
        else if (!seen.insert(uint32_t(n)).second) wrong_free.add(at + "listed twice");
      }
  }
  rep->counts.push_back(t + ": " + std::to_string(records) + " record" + (records == 1 ? "" : "s") +
                        ", " + std::to_string(records - keyed) + " without a key entry, " +
                        std::to_string(free_count) + " free record number" +
                        (free_count == 1 ? "" : "s") + ", highest handed out " +
                        std::to_string(slots < 0 ? 0 : slots));
}

}  // namespace

DatabaseReport check_database(const std::string& conninfo) {
  DatabaseReport rep;
  const std::string name = storage::PgStore::masked(conninfo);
  Conn conn{PQconnectdb(conninfo.c_str())};
  if (!conn.c || PQstatus(conn.c) != CONNECTION_OK) {
    std::string why = conn.c ? PQerrorMessage(conn.c) : "out of memory";
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    // libpq may spread a message over several lines; it is flattened to keep one problem on one
    // line.
    for (char& ch : why)
      if (ch == '\n') ch = ' ';
    rep.problems.push_back("cannot reach the database " + name + ": " + why);
    return rep;
  }
  rep.reached = true;
  PGconn* c = conn.c;
  // Repeatable read keeps the snapshot of the first query for all that follow, so records, free
  // numbers and slot counts agree even while others write.
  Res begin = query(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  if (!begin.ok()) {
    rep.problems.push_back(std::string("cannot read the database: ") + PQerrorMessage(c));
    return rep;
  }
  Res have = query(c, "SELECT to_regclass('corvane_schema') IS NOT NULL");
  if (!have.ok() || have.rows() != 1 || have.text(0, 0) != "t") {
    rep.problems.push_back("the database " + name +
                           " holds no layout of this program (no corvane_schema); the "
                           "program makes it on first use");
    return rep;
  }
  Res v = query(c, "SELECT version FROM corvane_schema");
  if (!v.ok() || v.rows() != 1) {
    rep.problems.push_back("the layout has no version (corvane_schema holds " +
                           std::to_string(v.ok() ? v.rows() : 0) + " rows)");
    return rep;
  }
  const int version = std::atoi(v.text(0, 0).c_str());
  if (version != storage::kSchemaVersion) {
    rep.problems.push_back("the layout is version " + std::to_string(version) +
                           "; this program uses version " +
                           std::to_string(storage::kSchemaVersion));
    return rep;
  }
  for (int i = 0; i < storage::kFileCount; ++i) check_table(c, FileId(i), &rep);
  query(c, "COMMIT");
  return rep;
}

}  // namespace corvane::check

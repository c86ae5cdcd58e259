// Private to search/: what the parts of the Find index share (index.cc, index_rebuild.cc,
// index_freshness.cc, index_results.cc): the schema and its version, the rowids of the
// records, the SQL of the word tables.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/text.h"
#include "search/documents.h"
#include "search/index.h"

namespace corvane::search::internal {

using storage::FileId;

// Bumped whenever the documents or the schema change: an index of another version is rebuilt.
inline constexpr int kVersion = 6;  // 6: a note's full lines joined with a blank

inline constexpr int kRecnoBits = 33;
inline constexpr int64_t kRecnoMask = (int64_t(1) << kRecnoBits) - 1;

// The file each stream of Results reads, in order of rank.
inline constexpr FileId kStreamFile[] = {FileId::Subject, FileId::Subject, FileId::Associat,
                                         FileId::Relcase, FileId::Address, FileId::Contacts,
                                         FileId::History};
inline constexpr int kNameStream = 0, kOtherSubjects = 1;

// A record's rowid: its file's place in the order the streams read the files (the last
// stream's file lowest), then its record number. Read from the highest rowid down, one
// query gives every stream after the names in turn, each newest record first, so that the
// words (and the merge of every word a typed beginning stands for) are looked up once.
inline int stream_of(FileId f) {
  int s = kOtherSubjects;
  while (s + 1 < int(std::size(kStreamFile)) && kStreamFile[s] != f) ++s;
  return s;
}
inline int64_t rowid_of(FileId f, uint32_t recno) {
  return (int64_t(int(std::size(kStreamFile)) - 1 - stream_of(f)) << kRecnoBits) | recno;
}
inline int64_t first_rowid(FileId f) { return rowid_of(f, 0); }
inline int64_t last_rowid(FileId f) { return rowid_of(f, 0) | kRecnoMask; }
inline int stream_of_rowid(int64_t id) {
  return int(std::size(kStreamFile)) - 1 - int(id >> kRecnoBits);
}

inline constexpr uint64_t kProgressEvery = 4096;  // records between progress reports
// Page cache while building, shared by the word tables (merges of their words). At 10^6
// subjects and contacts, 64 MB built as fast as 96 MB and 160 MB did.
inline constexpr int kBuildCacheKib = 64 * 1024;
inline constexpr int kTables = Index::kTables;
inline constexpr size_t kIndexedBeginning = 3;  // the longest beginning of words the index keeps
inline constexpr int kCoarseMisses = 300;       // see Results::coarse_
inline constexpr int64_t kFirstWindow = 4096;   // the newest subjects read first for names
inline constexpr int64_t kWindowGrowth = 8;     // each window of names this many times the last
inline constexpr size_t kQueriesKept = 8;       // queries whose names are kept for the next keys
inline constexpr size_t kNamesKept = 4096;      // at most this many names each
inline constexpr int kFirstServerPage = 32;     // candidates of a database's first page
inline constexpr int kServerPageGrowth = 4;     // each page this many times the last
inline constexpr int kLastServerPage = 2048;    // ... up to this many
inline constexpr int kBusyMs = 5000;            // another process holding the index file
inline constexpr int kTickWaitMs = 2500;        // longest wait for the clock to pass a change time

struct SqlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline const char* const kSchema =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value);"
    "CREATE TABLE state(file INTEGER PRIMARY KEY, dirty INTEGER NOT NULL, fingerprint BLOB);";

// The word tables fts0, fts1, fts2: record n of any file is in table n % kTables.
inline int table_of(uint32_t recno) { return int(recno % kTables); }
inline std::string table_name(int t) { return "fts" + std::to_string(t); }

// The index keeps no copy of the documents (content=''): a document is taken out by
// giving it again, as it was put in. The words' first two and three letters are indexed as
// well (prefix): a short beginning, as the user types it, is then one list to read instead
// of the merge of every word it begins.
inline std::string create_table(int t) {
  return "CREATE VIRTUAL TABLE " + table_name(t) +
         " USING fts5(name, txt, num, content='', detail=column, tokenize='ascii',"
         " columnsize=0, prefix='2 3')";
}
inline std::string insert_into(int t) {
  return "INSERT INTO " + table_name(t) + "(rowid, name, txt, num) VALUES(?1, ?2, ?3, ?4)";
}
inline std::string remove_from(int t) {
  const std::string n = table_name(t);
  return "INSERT INTO " + n + "(" + n + ", rowid, name, txt, num) VALUES('delete', ?1, ?2, ?3, ?4)";
}
inline std::string setting(int t, const char* name, int value) {
  const std::string n = table_name(t);
  return "INSERT INTO " + n + "(" + n + ", rank) VALUES('" + name + "', " + std::to_string(value) +
         ")";
}
// The rowids of every table's matches of ?1 between ?2 and ?3, in rising or falling order:
// SQLite merges the tables' matches, each read in rowid order, as they are asked for (no
// sort).
inline std::string candidates(bool rising) {
  std::string sql;
  for (int t = 0; t < kTables; ++t) {
    const std::string n = table_name(t);
    if (t > 0) sql += " UNION ALL ";
    sql += "SELECT rowid AS id FROM " + n + " WHERE " + n + " MATCH ?1 AND rowid BETWEEN ?2 AND ?3";
  }
  return sql + (rising ? " ORDER BY id ASC" : " ORDER BY id DESC");
}

inline void run_sql(sqlite3* db, const std::string& sql) {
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
inline void begin_building(sqlite3* db, int t) {
  run_sql(db, setting(t, "automerge", 0));
  run_sql(db, setting(t, "crisismerge", 64));
}
// The changes made afterwards, a few at a time, are merged as they come, sixteen segments
// at a time.
inline void end_building(sqlite3* db, int t) {
  run_sql(db, "INSERT INTO " + table_name(t) + "(" + table_name(t) + ") VALUES('optimize')");
  run_sql(db, setting(t, "automerge", 16));
  run_sql(db, setting(t, "crisismerge", 16));
}

inline std::string file_name(std::string_view n) { return std::string(trim_right(n)); }

// Runs an insert or a removal of one document (?1 rowid, ?2 name, ?3 txt, ?4 num).
inline void step_document(sqlite3* db, sqlite3_stmt* s, int64_t rowid, const Document& d) {
  sqlite3_reset(s);
  sqlite3_bind_int64(s, 1, rowid);
  sqlite3_bind_text(s, 2, d.name.data(), int(d.name.size()), SQLITE_STATIC);
  sqlite3_bind_text(s, 3, d.txt.data(), int(d.txt.size()), SQLITE_STATIC);
  sqlite3_bind_text(s, 4, d.num.data(), int(d.num.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) throw SqlError(sqlite3_errmsg(db));
}

}  // namespace corvane::search::internal

// Export and import timed on N subjects and N contacts with notes, beside SQLite's own load
// of the same CSV rows.
//
// The files (DIR/records) are made once, untimed: generated CSV loaded by the import. Each
// export writes DIR/out.FORMAT; import_csv loads DIR/out.csv (exported first when missing)
// into an empty folder; sqlite_csv_import reads the same CSV files and inserts their rows
// into tables with the name index in place, in one transaction (what the sqlite3 shell's
// .import does); key_order_read reads both files in key order through the engine, with
// notes, and record_order_read in record order as the export does, for the comparison with
// reading alone. Memory: peak_rss_mb is the child's peak resident set (preparation
// included, and the file pages a mapping brings in); peak_anon_mb the highest private memory
// while the scenario ran.
#include "bench/corvane-bench/records_bench.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/files.h"
#include "storage/engine.h"
#include "bench/corvane-bench/child.h"
#include "bench/corvane-bench/limits.h"
#include "bench/corvane-bench/memory.h"
#include "bench/corvane-bench/names.h"
#include "tools/records-io/export.h"
#include "tools/records-io/fields.h"
#include "tools/records-io/folder.h"
#include "tools/records-io/import.h"
#include "tools/records-io/sql.h"
#include "tools/records-io/text_formats.h"

namespace corvane::bench {
namespace {

namespace fsys = std::filesystem;
using records_io::Format;
using storage::FileId;

constexpr const char* kScenarios[] = {"export_csv",      "export_jsonl",     "export_sqlite",
                                      "export_postgres", "import_csv",       "sqlite_csv_import",
                                      "key_order_read",  "record_order_read"};

void fill_contact(uint64_t i, storage::RecordBuffer& r, storage::MemoBuffer& m) {
  r.clear();
  r.set_string(storage::CON.NAME.index, name_of(i));
  r.set_number(storage::CON.DATE.index, double(69035 + mix(i) % 13000));
  r.set_string(storage::CON.OFFICER.index, std::string(1, char('A' + i % 26)) + "LM");
  r.set_string(storage::CON.LOCATION.index,
               "CORNER OF " + std::to_string(mix(i) % 100) + "TH AND MAIN");
  std::string note = "SEEN WITH " + std::to_string(i % 7) + " OTHERS NEAR THE PARK";
  note.resize(50, ' ');
  note += "VEHICLE GREY SEDAN, PLATE " + std::to_string(mix(i + 1) % 1000000);
  m.set_text(note);
}

// Writes the CSV of n records of file f made by fill.
template <class Fill>
void generate_csv(const std::string& path, FileId f, uint64_t n, Fill fill) {
  const auto& cols = records_io::columns(f);
  const storage::FileDecl& d = storage::decl_of(f);
  storage::RecordBuffer rec(d);
  storage::MemoBuffer memo(d.memo_length);
  std::ofstream out(path, std::ios::binary);
  std::string line;
  for (size_t c = 0; c < cols.size(); ++c) line += (c ? "," : "") + cols[c].name;
  out << line << "\r\n";
  records_io::Value v;
  for (uint64_t i = 0; i < n; ++i) {
    fill(i, rec, memo);
    line.clear();
    for (size_t c = 0; c < cols.size(); ++c) {
      if (c) line += ',';
      records_io::value_of(cols[c], uint32_t(i + 1), rec, d.memo_length ? &memo : nullptr, &v);
      if (v.type != records_io::Value::Null) records_io::csv_field(v.text, &line);
    }
    out << line << "\r\n";
  }
  if (!out) throw std::runtime_error(path + ": cannot be written");
}

uint32_t slots_of(const std::string& dir, FileId f) {
  platform::PosixFileSystem fs;
  try {
    records_io::FolderReader r(fs, dir);
    return r.slots(f);
  } catch (const records_io::ToolError&) { return 0; }
}

// The files of n subjects and n contacts, made when missing.
void ensure_records(const std::string& dir, uint64_t n) {
  const std::string files = dir + "/records";
  if (slots_of(files, FileId::Subject) == n && slots_of(files, FileId::Contacts) == n) return;
  std::error_code ec;
  fsys::remove_all(files, ec);
  fsys::remove_all(dir + "/out.csv", ec);
  const std::string gen = dir + "/generated";
  fsys::remove_all(gen, ec);
  fsys::create_directories(gen);
  generate_csv(
      gen + "/SUBJECT.csv", FileId::Subject, n,
      [](uint64_t i, storage::RecordBuffer& r, storage::MemoBuffer&) { fill_subject(i, r); });
  generate_csv(gen + "/CONTACTS.csv", FileId::Contacts, n, fill_contact);
  platform::PosixFileSystem fs;
  records_io::ImportOptions o;
  o.dir = files;
  o.in = gen;
  records_io::ImportResult r = records_io::import_folder(fs, o);
  if (!r.ok())
    throw std::runtime_error("generated CSV refused: " + records_io::to_text(r.problems.at(0)));
  fsys::remove_all(gen, ec);
}

void ensure_csv(const std::string& dir) {
  if (fsys::exists(dir + "/out.csv/SUBJECT.csv")) return;
  platform::PosixFileSystem fs;
  records_io::ExportOptions o;
  o.dir = dir + "/records";
  o.out = dir + "/out.csv";
  records_io::export_folder(fs, o);
}

// Untimed preparation for the scenario.
void prepare(const std::string& s, uint64_t n, const std::string& dir) {
  ensure_records(dir, n);
  std::error_code ec;
  if (s == "import_csv" || s == "sqlite_csv_import") ensure_csv(dir);
  fsys::remove_all(dir + "/import-dst", ec);
  fsys::remove_all(dir + "/sqlite-import.db", ec);
}

uint64_t export_to(const std::string& dir, Format f, const std::string& out) {
  platform::PosixFileSystem fs(records_io::kToolsMapReads);  // as the tools read
  records_io::ExportOptions o;
  o.dir = dir + "/records";
  o.format = f;
  o.out = dir + "/" + out;
  records_io::ExportCounts c = records_io::export_folder(fs, o);
  uint64_t total = 0;
  for (uint64_t k : c.records) total += k;
  return total;
}

uint64_t import_csv(const std::string& dir) {
  platform::PosixFileSystem fs(records_io::kToolsMapReads);  // as the tools read
  records_io::ImportOptions o;
  o.dir = dir + "/import-dst";
  o.in = dir + "/out.csv";
  records_io::ImportResult r = records_io::import_folder(fs, o);
  if (!r.ok()) throw std::runtime_error(records_io::to_text(r.problems.at(0)));
  uint64_t total = 0;
  for (uint64_t k : r.records) total += k;
  return total;
}

void exec(sqlite3* db, const std::string& sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string m = msg ? msg : "?";
    sqlite3_free(msg);
    throw std::runtime_error(sql + ": " + m);
  }
}

// The rows of the exported CSV files into SQLite, as its shell's .import does: tables with
// the name index in place, every row inserted with a prepared statement, one transaction.
uint64_t sqlite_csv_import(const std::string& dir) {
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/sqlite-import.db").c_str(), &db) != SQLITE_OK)
    throw std::runtime_error("sqlite open");
  uint64_t rows = 0;
  try {
    exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN");
    for (FileId f : {FileId::Subject, FileId::Contacts}) {
      exec(db, records_io::create_table_sql(f, records_io::Dialect::Sqlite));
      exec(db, records_io::create_index_sql(f));
      const size_t ncols = records_io::columns(f).size();
      std::string sql =
          "INSERT INTO " + records_io::quote_ident(records_io::table_name(f)) + " VALUES (";
      for (size_t i = 0; i < ncols; ++i) sql += i ? ",?" : "?";
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, (sql + ")").c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error("prepare");
      std::FILE* in = std::fopen(
          (dir + "/out.csv/" + std::string(storage::decl_of(f).label) + ".csv").c_str(), "rb");
      if (!in) throw std::runtime_error("no CSV");
      records_io::CsvReader reader(in);
      std::vector<std::string_view> fields;
      std::string error;
      reader.next(&fields, &error);  // the header
      while (reader.next(&fields, &error)) {
        for (size_t i = 0; i < fields.size() && i < ncols; ++i)
          sqlite3_bind_text(st, int(i) + 1, fields[i].data(), int(fields[i].size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(st);
        ++rows;
      }
      std::fclose(in);
      sqlite3_finalize(st);
    }
    exec(db, "COMMIT");
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
  return rows;
}

// Both files in key order through the engine, records and notes, as the program reads them.
uint64_t key_order_read(const std::string& dir) {
  platform::PosixFileSystem fs;
  storage::Engine db(fs, dir + "/records", nullptr);
  uint64_t n = 0, sum = 0;
  for (FileId f : {FileId::Subject, FileId::Contacts}) {
    db.OPEN(f);
    db.SET(storage::KeyId{f});
    while (!db.EOF_(f)) {
      db.NEXT(f);
      if (db.ERRORCODE() != 0) throw std::runtime_error("NEXT");
      sum += db.record(f).data()[0];
      ++n;
    }
  }
  return n + (sum & 0);
}

// Both files in record order as the export reads them, without turning them into text.
uint64_t record_order_read(const std::string& dir) {
  platform::PosixFileSystem fs(records_io::kToolsMapReads);  // as the tools read
  records_io::FolderReader reader(fs, dir + "/records");
  uint64_t n = 0;
  for (FileId f : {FileId::Subject, FileId::Contacts})
    reader.each(f,
                [&](uint32_t, const storage::RecordBuffer&, const storage::MemoBuffer*) { ++n; });
  return n;
}

uint64_t run(const std::string& s, const std::string& dir) {
  if (s == "record_order_read") return record_order_read(dir);
  if (s == "export_csv") return export_to(dir, Format::Csv, "out.csv");
  if (s == "export_jsonl") return export_to(dir, Format::Jsonl, "out.jsonl");
  if (s == "export_sqlite") return export_to(dir, Format::Sqlite, "out.sqlite");
  if (s == "export_postgres") return export_to(dir, Format::Postgres, "out.sql");
  if (s == "import_csv") return import_csv(dir);
  if (s == "sqlite_csv_import") return sqlite_csv_import(dir);
  return key_order_read(dir);
}

}  // namespace

bool is_records_scenario(const std::string& s) {
  for (const char* k : kScenarios)
    if (s == k) return true;
  return false;
}

bool run_records_child(const std::string& scenario, uint64_t n, const std::string& dir,
                       double* seconds) {
  SharedFigure figure;
  const bool ok = in_child(scenario, [&] {
    prepare(scenario, n, dir);
    PrivatePeak anon_peak;
    auto t0 = std::chrono::steady_clock::now();
    uint64_t ops = run(scenario, dir);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double peak_anon = anon_peak.stop();
    figure.value() = secs;
    std::printf(
        "{\"scenario\": \"%s\", \"engine\": \"%s\", \"n\": %llu, \"seconds\": %.6f, "
        "\"per_op_us\": %.3f, \"peak_rss_mb\": %.1f, \"anon_rss_mb\": %.1f, \"peak_anon_mb\": "
        "%.1f}\n",
        scenario.c_str(), scenario == "sqlite_csv_import" ? "sqlite" : "corvane",
        static_cast<unsigned long long>(ops), secs, ops ? secs * 1e6 / double(ops) : 0.0,
        peak_rss_mb(), private_mb(), peak_anon);
  });
  if (ok && seconds) *seconds = figure.value();
  return ok;
}

}  // namespace corvane::bench

// corvane-export's work: every record of the six files written out as CSV, JSON Lines, an
// SQLite database or a PostgreSQL script, a record at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"
#include "storage/declarations.h"

namespace corvane::records_io {

enum class Format { Csv, Jsonl, Sqlite, Postgres };

// "csv", "jsonl", "sqlite", "postgres"; nullopt for anything else.
std::optional<Format> parse_format(std::string_view s);

struct ExportOptions {
  std::string dir;       // the folder of the data files
  std::string database;  // instead of dir: a libpq connection string to read the records from
  Format format = Format::Csv;
  // csv: a folder (made when missing) for SUBJECT.csv ... ADDRESS.csv; else the output file.
  std::string out;
  // Only records dated on or after this day number from the files with a dated field
  // (contacts, history, addresses; undated records too); the others whole.
  std::optional<int32_t> since;
  bool progress = false;  // a progress bar on standard error
  // sqlite: the records of a file are built in parts of this many record numbers side by
  // side (0: of a size chosen from the number of records).
  uint32_t sqlite_run = 0;
  // csv: text written as it is, also where it begins like a spreadsheet formula (=, +, -,
  // @, tab, CR) and so would otherwise get an apostrophe in front (text_formats.h).
  bool raw_cells = false;
};

struct ExportCounts {
  uint64_t records[storage::kFileCount] = {};
  uint64_t warnings = 0;  // values the target could not hold (left empty); told on stderr
};

// Throws ToolError (tools/records-io/folder.h) with a one-line message.
ExportCounts export_folder(platform::FileSystem& fs, const ExportOptions& o);

// "YYYY-MM-DD" as a day number of 1801-2099.
std::optional<int32_t> parse_iso_date(std::string_view s);

}  // namespace corvane::records_io

// corvane-import's work: records in CSV or JSON Lines loaded into the six files, all or
// nothing.
//
// Every line is checked before anything reaches the folder. Into a folder without the
// files, the whole set is built in a temporary folder beside it (records appended at their
// record numbers, then each key file built once from the records, as BUILD does) and moved
// into place when complete; a bad line, or a failure on the way, leaves the folder as it
// was. With `append`, into a folder that has the files, every line is checked first, then
// the records are added through the engine's transaction calls (begin, commit, rollback),
// with new record numbers; the files' sharing locks refuse the import while the program runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/declarations.h"
#include "tools/records-io/export.h"
#include "tools/records-io/fields.h"

namespace corvane::records_io {

struct ImportOptions {
  std::string dir;  // the folder of the data files
  // Instead of dir: a libpq connection string of a shared database to add the records to
  // (with append only; no password in it, which the caller refuses).
  std::string database;
  Format format = Format::Csv;  // Csv or Jsonl
  // csv: a folder holding SUBJECT.csv ... (any letter case; missing ones are no records),
  // or one such file; jsonl: the file of lines as corvane-export writes it.
  std::string in;
  bool append = false;
  // csv: every cell taken as it is; else a text cell's apostrophe that the export put in
  // front of a formula-like text is taken away again (text_formats.h).
  bool raw_cells = false;
  bool progress = false;
  // Records filed under a name that is no subject's (or naming such an associate) are
  // loaded too, and counted, instead of refused.
  bool allow_unknown_subjects = false;
  size_t max_problems = 20;  // problems listed; the rest are only counted
  // Tests: the move of a new set into a folder holding other files leaves off after this
  // many renames, as a kill there would leave it (-1: the whole move).
  int stop_after_renames = -1;
};

struct Problem {
  std::string where;  // "CONTACTS.csv:12"
  std::string field;  // "CON:DATE", or empty for the whole line
  std::string reason;
};

struct ImportResult {
  std::vector<Problem> problems;  // the first max_problems
  uint64_t problem_count = 0;
  uint64_t records[storage::kFileCount] = {};
  FormCounts conformed;           // what bringing the values to the forms' form changed
  uint64_t unknown_subjects = 0;  // records under (or naming) no subject's name
  // What was done first about an earlier import's move that a kill cut off (empty: none).
  std::string settled;
  bool left_off = false;  // tests: stop_after_renames left the move off
  bool ok() const { return problem_count == 0; }
};

// "CONTACTS.csv:12: CON:DATE: not a date of 1801-2099 (YYYY-MM-DD)"
std::string to_text(const Problem& p);

// What a loaded import changed to bring the values to the forms' form, and the records it
// let through under no subject's name, one line each ("12 values upper-cased ..."); none
// when nothing was changed.
std::vector<std::string> summary_lines(const ImportResult& r);

// Checks and loads; bad lines come back in the result with nothing written. Refusals that
// are not about a line (folder in use, files present without append, unreadable input)
// throw ToolError.
ImportResult import_folder(platform::FileSystem& fs, const ImportOptions& o);

}  // namespace corvane::records_io

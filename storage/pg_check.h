// Floor plan (README.md): base < platform < storage < search < screen < runtime <
// procedures < tools.
// storage/: the check of a shared database's records (corvane-check --database).
//
// Reads only, in one read-only transaction, and never makes or mends anything: the layout's
// version; per table its key index, each record's key entry against the key its record's
// bytes give, the order the server reads the key in against the files' key order (bytes
// compared unsigned, ties by record number), the highest record number handed out and the
// free record numbers; and the counts.
#pragma once

#include <string>
#include <vector>

namespace corvane::check {

struct DatabaseReport {
  bool reached = false;               // the server answered (else problems[0] says why)
  std::vector<std::string> problems;  // one line each
  std::vector<std::string> counts;    // one line per table checked
  int tables_checked = 0;
};

// conninfo: a libpq connection string or URL without a password (the caller refuses one).
// Lines name the database with any password masked.
DatabaseReport check_database(const std::string& conninfo);

}  // namespace corvane::check

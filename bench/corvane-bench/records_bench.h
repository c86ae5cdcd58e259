// The export and import scenarios of the bench (records_bench.cc).
#pragma once

#include <cstdint>
#include <string>

namespace corvane::bench {

// export_csv, export_jsonl, export_sqlite, export_postgres, import_csv, sqlite_csv_import,
// key_order_read, record_order_read.
bool is_records_scenario(const std::string& s);
// Runs one in a child process of its own and prints its JSON line; false when it failed.
// *seconds, when given, is set to the time the scenario took.
bool run_records_child(const std::string& scenario, uint64_t n, const std::string& dir,
                       double* seconds = nullptr);

}  // namespace corvane::bench

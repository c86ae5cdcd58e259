// One engine's side of the bench: the six scenarios on a subject file in a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane::bench {

class Runner {
 public:
  virtual ~Runner() = default;
  // Each returns the number of operations it timed (records, lookups or pages).
  virtual uint64_t durable_insert(uint64_t n) = 0;
  virtual uint64_t bulk_insert(uint64_t n) = 0;
  virtual uint64_t point_lookup(uint64_t n) = 0;
  virtual uint64_t ordered_scan() = 0;
  virtual uint64_t page_scroll(uint64_t n) = 0;
  virtual uint64_t build() = 0;
  // The number of records in the bench's subject file, 0 when there is none.
  virtual uint64_t records() = 0;
  // Memory the engine's node caches hold after the scenario (0 when it does not say).
  virtual size_t cache_bytes() { return 0; }
  // The memory budget the engine's caches (and buffers) had in the scenario (0: none).
  virtual size_t budget_bytes() { return 0; }
};

// dir: the folder of the files; durable_dir: a folder of its own for durable_insert.
std::unique_ptr<Runner> make_corvane(const std::string& dir, const std::string& durable_dir);
// read_transaction: point_lookup runs its lookups inside one read transaction instead of
// one implicit transaction per lookup.
std::unique_ptr<Runner> make_sqlite(const std::string& dir, const std::string& durable_dir,
                                    bool read_transaction = false);
// SQLite with its journal in write-ahead mode.
std::unique_ptr<Runner> make_sqlite_wal(const std::string& dir, const std::string& durable_dir);
// SQLite tuned: a cache of the engine's memory budget, the file mapped, reads in one read
// transaction, durable inserts in write-ahead mode, the bulk load unsynchronised with the
// name index made after it. Its files are the write-ahead ones ("sqlite-wal" shares them).
std::unique_ptr<Runner> make_sqlite_tuned(const std::string& dir, const std::string& durable_dir);

// The cost of one flush of this disk, measured in dir: n rounds of one 512-byte write and
// fdatasync over a file that does not grow, and n rounds that append and grow it. Prints
// one JSON line per kind ("engine": "disk").
void print_flush_cost(const std::string& dir, uint64_t n);

}  // namespace corvane::bench

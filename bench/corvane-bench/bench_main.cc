// corvane-bench SCENARIO N DIR [--sqlite] [--sqlite-wal] [--ops K]
//
// Times the keyed file engine on SUBJECT.DAT in DIR and prints one JSON line per scenario:
//   {"scenario": ..., "engine": "corvane", "n": ..., "seconds": ..., "per_op_us": ...,
//    "peak_rss_mb": ..., "peak_private_mb": ..., "cache_mb": ...}
// Scenarios: durable_insert, bulk_insert, point_lookup, ordered_scan, page_scroll, build,
// or all (durable_insert then runs with at most 2000 records). With --sqlite the same
// scenarios run on SQLite too, each line with "engine": "sqlite", and point_lookup once
// more with all its lookups inside one read transaction ("engine": "sqlite-read-txn"), and
// then on SQLite as a careful user tunes it ("engine": "sqlite-tuned": a cache as large as
// the engine's budget, the file mapped, reads in one transaction, the bulk load unsynced
// with its index made after; bench/corvane-bench/sqlite_runner.cc);
// with --sqlite-wal also on SQLite with its write-ahead journal ("sqlite-wal").
// durable_insert is followed by the raw cost of a flush on the same disk ("engine": "disk").
// --ops K times K lookups or pages instead of N (the file still holds N records).
// "cache_mb" is the memory the engine's node caches hold at the end (0 for SQLite);
// "budget_mb" the memory budget the leaf caches and the write-behind buffer shared.
// "peak_rss_mb" counts the pages of the files that reads through their mapping touched
// (page cache the kernel may take back); "peak_private_mb" is the most private (anonymous)
// resident memory seen while the scenario ran, sampled every few milliseconds.
// bulk_insert (and the untimed making of the file for the reading scenarios) runs without
// durability, its writes held behind in a 64 MB buffer and written in order at the end.
// And export_csv, export_jsonl, export_sqlite, export_postgres, import_csv,
// sqlite_csv_import, key_order_read, record_order_read on N subjects and N contacts
// (bench/corvane-bench/records_bench.cc). corvane-bench find N DIR runs the Find scenario
// (find_bench.cc).
// After them, the machine's limits at N in the same run ("scenario": "limits", "engine":
// "machine"; bench/corvane-bench/limits.h), and for point_lookup, page_scroll, ordered_scan
// and export_csv when they ran, Corvane's figure with its limit and "multiple_of_limit".
// Each scenario runs in a child process of its own, so that its peak resident memory is
// its own.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "bench/corvane-bench/child.h"
#include "bench/corvane-bench/find_bench.h"
#include "bench/corvane-bench/limits.h"
#include "bench/corvane-bench/memory.h"
#include "bench/corvane-bench/records_bench.h"
#include "bench/corvane-bench/runner.h"

namespace corvane::bench {
namespace {

constexpr uint64_t kDurableMaxInAll = 2000;
const char* const kScenarios[] = {"durable_insert", "bulk_insert", "point_lookup",
                                  "ordered_scan",   "page_scroll", "build"};

int usage() {
  std::fprintf(
      stderr,
      "usage: corvane-bench SCENARIO N DIR [--sqlite] [--sqlite-wal] [--ops K]\n"
      "  SCENARIO: durable_insert bulk_insert point_lookup ordered_scan page_scroll build all\n"
      "            export_csv export_jsonl export_sqlite export_postgres import_csv\n"
      "            sqlite_csv_import key_order_read record_order_read\n"
      "  find: the Find index and its queries on N subjects and N contacts\n");
  return 2;
}

uint64_t run_scenario(Runner& r, const std::string& s, uint64_t n, uint64_t ops) {
  if (s == "durable_insert") return r.durable_insert(n);
  if (s == "bulk_insert") return r.bulk_insert(n);
  if (s == "point_lookup") return r.point_lookup(ops);
  if (s == "ordered_scan") return r.ordered_scan();
  if (s == "page_scroll") return r.page_scroll(ops);
  return r.build();
}

// Runs one scenario in a child process; returns false when it failed. *per_op_us, when
// given, is set to the scenario's time per operation.
bool run_child(const std::string& engine, const std::string& scenario, uint64_t n, uint64_t ops,
               const std::string& dir, const std::string& durable_dir,
               double* per_op_us = nullptr) {
  SharedFigure figure;
  const bool ok = in_child(engine + " " + scenario, [&] {
    auto r = engine == "corvane"      ? make_corvane(dir, durable_dir)
             : engine == "sqlite-wal" ? make_sqlite_wal(dir, durable_dir)
             : engine == "sqlite-tuned"
                 ? make_sqlite_tuned(dir, durable_dir)
                 : make_sqlite(dir, durable_dir, engine == "sqlite-read-txn");
    // Scenarios that read need the file of n records: made untimed when missing.
    bool reads = scenario != "durable_insert" && scenario != "bulk_insert";
    if (reads && r->records() != n) r->bulk_insert(n);
    PrivatePeak private_peak;
    auto t0 = std::chrono::steady_clock::now();
    uint64_t done = run_scenario(*r, scenario, n, ops);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    private_peak.stop();
    figure.value() = done ? secs * 1e6 / double(done) : 0.0;
    std::printf(
        "{\"scenario\": \"%s\", \"engine\": \"%s\", \"n\": %llu, \"seconds\": %.6f, "
        "\"per_op_us\": %.3f, \"peak_rss_mb\": %.1f, \"peak_private_mb\": %.1f, "
        "\"cache_mb\": %.1f, \"budget_mb\": %.1f}\n",
        scenario.c_str(), engine.c_str(), static_cast<unsigned long long>(done), secs,
        done ? secs * 1e6 / double(done) : 0.0, peak_rss_mb(), private_peak.peak_mb(),
        double(r->cache_bytes()) / (1024.0 * 1024.0),
        double(r->budget_bytes()) / (1024.0 * 1024.0));
  });
  if (ok && per_op_us) *per_op_us = figure.value();
  return ok;
}

// The figures of a run to set beside the machine's limits (0: not measured).
struct Measured {
  double point_lookup_us = 0, page_scroll_us = 0, ordered_scan_us = 0, export_csv_seconds = 0;
};

// One line of a figure beside its limit.
void print_multiple(const char* scenario, uint64_t n, const char* unit, double figure,
                    double limit) {
  std::printf(
      "{\"scenario\": \"%s\", \"engine\": \"corvane\", \"n\": %llu, \"%s\": %.6f, "
      "\"limit_%s\": %.6f, \"multiple_of_limit\": %.2f}\n",
      scenario, static_cast<unsigned long long>(n), unit, figure, unit, limit,
      limit > 0 ? figure / limit : 0.0);
}

// The machine's limits at n, measured now in a child process of their own ("limits"), and
// each figure measured in this run as a multiple of its limit. The export's limit is cat of
// the data and memo files it read plus writing as many bytes as it wrote (into one file).
bool print_limits(uint64_t n, const std::string& dir, const Measured& m) {
  return in_child("limits", [&] {
    const MachineLimits l = measure_limits(n, dir);
    std::printf(
        "{\"scenario\": \"limits\", \"engine\": \"machine\", \"n\": %llu, "
        "\"point_lookup_us\": %.4f, \"page_scroll_us\": %.4f, \"ordered_scan_us\": %.4f, "
        "\"fdatasync_us\": %.1f",
        static_cast<unsigned long long>(n), l.point_lookup_us, l.page_scroll_us, l.ordered_scan_us,
        l.fdatasync_us);
    double cat = 0;
    if (m.export_csv_seconds > 0) {
      std::vector<std::string> files;
      for (const char* f : {"SUBJECT.DAT", "CONTACTS.DAT", "CONTACTS.MEM", "ASSOCIAT.DAT",
                            "RELCASE.DAT", "ADDRESS.DAT", "HISTORY.DAT", "HISTORY.MEM"})
        files.push_back(dir + "/records/" + f);
      // The export writes a folder of one CSV file per data file.
      uint64_t out = 0;
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(dir + "/out.csv", ec))
        if (e.is_regular_file(ec)) out += e.file_size(ec);
      uint64_t read = 0;
      cat = cat_seconds(files, out, dir, &read);
      std::printf(", \"cat_seconds\": %.6f, \"cat_read_mb\": %.1f, \"cat_write_mb\": %.1f", cat,
                  double(read) / (1024.0 * 1024.0), double(out) / (1024.0 * 1024.0));
    }
    std::printf("}\n");
    if (m.point_lookup_us > 0)
      print_multiple("point_lookup", n, "per_op_us", m.point_lookup_us, l.point_lookup_us);
    if (m.page_scroll_us > 0)
      print_multiple("page_scroll", n, "per_op_us", m.page_scroll_us, l.page_scroll_us);
    if (m.ordered_scan_us > 0)
      print_multiple("ordered_scan", n, "per_op_us", m.ordered_scan_us, l.ordered_scan_us);
    if (m.export_csv_seconds > 0)
      print_multiple("export_csv", n, "seconds", m.export_csv_seconds, cat);
  });
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  using namespace corvane::bench;
  if (argc < 4) return usage();
  std::string scenario = argv[1];
  char* end = nullptr;
  uint64_t n = std::strtoull(argv[2], &end, 10);
  if (!end || *end || n == 0) return usage();
  std::string dir = argv[3];
  if (scenario == "find") return run_find_bench(n, dir);
  bool sqlite = false, sqlite_wal = false;
  uint64_t ops = n;
  for (int a = 4; a < argc; ++a) {
    std::string arg = argv[a];
    if (arg == "--sqlite") {
      sqlite = true;
    } else if (arg == "--sqlite-wal") {
      sqlite_wal = true;
    } else if (arg == "--ops" && a + 1 < argc) {
      ops = std::strtoull(argv[++a], &end, 10);
      if (!end || *end || ops == 0) return usage();
    } else {
      return usage();
    }
  }
  std::vector<std::string> list;
  if (scenario == "all") {
    list.assign(std::begin(kScenarios), std::end(kScenarios));
  } else {
    bool known = false;
    for (const char* s : kScenarios) known = known || scenario == s;
    known = known || is_records_scenario(scenario);
    if (!known) return usage();
    list.push_back(scenario);
  }
#ifndef CORVANE_BENCH_SQLITE
  if (sqlite || sqlite_wal) {
    std::fprintf(stderr, "corvane-bench: built without SQLite\n");
    return 2;
  }
#endif
  const std::string durable_dir = dir + "/durable";
  ::mkdir(dir.c_str(), 0777);
  ::mkdir(durable_dir.c_str(), 0777);
  bool ok = true;
  Measured measured;
  for (const std::string& s : list) {
    uint64_t count =
        (scenario == "all" && s == "durable_insert" && n > kDurableMaxInAll) ? kDurableMaxInAll : n;
    if (is_records_scenario(s)) {
      double secs = 0;
      ok = run_records_child(s, count, dir, &secs) && ok;
      if (s == "export_csv") measured.export_csv_seconds = secs;
      continue;
    }
    double us = 0;
    ok = run_child("corvane", s, count, ops, dir, durable_dir, &us) && ok;
    if (s == "point_lookup") measured.point_lookup_us = us;
    if (s == "page_scroll") measured.page_scroll_us = us;
    if (s == "ordered_scan") measured.ordered_scan_us = us;
    if (sqlite) ok = run_child("sqlite", s, count, ops, dir, durable_dir) && ok;
    if (sqlite && s == "point_lookup")
      ok = run_child("sqlite-read-txn", s, count, ops, dir, durable_dir) && ok;
    if (sqlite) ok = run_child("sqlite-tuned", s, count, ops, dir, durable_dir) && ok;
    if (sqlite_wal) ok = run_child("sqlite-wal", s, count, ops, dir, durable_dir) && ok;
    if (s == "durable_insert") print_flush_cost(durable_dir, count);
  }
  if (measured.point_lookup_us > 0 || measured.page_scroll_us > 0 || measured.ordered_scan_us > 0 ||
      measured.export_csv_seconds > 0)
    ok = print_limits(n, dir, measured) && ok;
  return ok ? 0 : 1;
}

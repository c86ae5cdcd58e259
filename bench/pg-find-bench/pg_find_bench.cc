// corvane-pg-find-bench N DIR URL: Find's first page (fifteen matches, or all there are) on
// a folder of N subjects and N/4 contacts (built in DIR, its Find index made before the
// rounds) and on the same records loaded into the empty database URL, timed side by side in
// interleaved rounds (files, database, files, database ...). Prints one JSON line per query
// and store with the median time over the rounds, and one with the median of the per-round
// ratios database / files:
//   {"query": "BA", "store": "files", "n": ..., "first_page_ms": ...}
//   {"query": "BA", "ratio_database_to_files": ...}
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "platform/scripted_terminal.h"
#include "runtime/runtime.h"
#include "search/index.h"
#include "storage/engine.h"
#include "storage/pg_store.h"
#include "tools/records-io/pg_load.h"

namespace corvane::bench {
namespace {

using storage::CON;
using storage::SUB;
constexpr int kRounds = 5;
constexpr size_t kPage = 15;

std::string name_of(int i) {
  static constexpr const char* kSyllables[] = {"BAR", "CEL", "DOR", "FIN", "GAL", "HOL",
                                               "KAR", "LEN", "MOR", "NAS", "PEL", "RIN",
                                               "SOL", "TAR", "VEN", "WIL"};
  std::string s;
  for (int d = 4; d >= 0; --d) {
    s += kSyllables[(i >> (4 * d)) & 0xF];
    if (d == 3) s += ' ';
  }
  return s;
}

struct Program {
  Program(const std::string& dir, const std::string& database)
      : rt(Seams{term,
                 clock,
                 printer,
                 files,
                 dir,
                 "",
                 storage::EngineOptions{.durable = false},
                 {},
                 database}) {
    for (int i = 0; i < storage::kFileCount; ++i) {
      rt.db.OPEN(storage::FileId(i));
      if (rt.db.ERRORCODE() == err::kFileNotFound) rt.db.CREATE(storage::FileId(i));
    }
  }
  platform::ScriptedTerminal term;
  platform::FixedClock clock{{2026, 12, 22, 10, 30, 0, 0}};
  platform::MemoryPrinter printer;
  platform::PosixFileSystem files;
  Runtime rt;
};

// Milliseconds from the query to its first page of matches; *found the matches.
double first_page(Program& p, const std::string& q, size_t* found) {
  const auto t0 = std::chrono::steady_clock::now();
  std::unique_ptr<search::Results> r = p.rt.finder.search(q);
  r->find(kPage);
  *found = r->found();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void run(int n, const std::string& root, const std::string& url) {
  const std::string dir = root + "/files";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    Program build(dir, {});
    auto& db = build.rt.db;
    for (int i = 0; i < n; ++i) {
      db.CLEAR(SUB.file);
      db.set(SUB.NAME, name_of(i));
      db.set(SUB.MONIKER, "M" + std::to_string(i % 977));
      db.set(SUB.GANGNAME, i % 3 ? "EASTSIDE" : "WESTSIDE");
      db.set(SUB.PHONE, 7145550000.0 + (i % 10000));
      db.ADD(SUB.file);
      if (i % 4) continue;
      db.CLEAR(CON.file);
      db.set(CON.NAME, name_of(i));
      db.set(CON.DATE, 82000.0 + i % 365);
      db.set(CON.LOCATION, "5TH AND MAIN");
      db.memo(CON.TEXT).set_text("SEEN DRIVING A RED HONDA WITH " + name_of(i * 7 % n) +
                                 " NEAR CASE " + std::to_string(90000 + i));
      db.ADD(CON.file);
    }
  }
  std::fprintf(stderr, "built %d subjects; loading them into the database\n", n);
  platform::PosixFileSystem fs;
  records_io::load_into_database(fs, dir, url);
  Program files(dir, {});
  Program database(dir, url);
  files.rt.finder.bring_up_to_date();
  std::fprintf(stderr, "the files' Find index made; timing\n");
  // A common beginning, a whole name, a moniker, a name and a word of a note, a phrase, a
  // number written with punctuation, digits alone, a rare word, no match.
  const std::vector<std::string> queries = {
      "BA",          "BARCEL DORFIN", "M123",       "HOLKAR HONDA",    "\"RED HONDA\"",
      "714-555-012", "5550123",       "CASE 90004", "WESTSIDE TARVEN", "ZZZQ"};
  Program* stores[2] = {&files, &database};
  const char* names[2] = {"files", "database"};
  std::map<std::string, std::vector<double>> times[2], ratios;
  std::map<std::string, size_t> found[2];
  for (int round = 0; round < kRounds; ++round) {
    for (const std::string& q : queries) {
      double t[2];
      for (int s = 0; s < 2; ++s) t[s] = first_page(*stores[s], q, &found[s][q]);
      for (int s = 0; s < 2; ++s) times[s][q].push_back(t[s]);
      ratios[q].push_back(t[1] / t[0]);
    }
  }
  for (const std::string& q : queries) {
    std::string shown;
    for (char c : q) shown += c == '"' ? std::string("\\\"") : std::string(1, c);
    for (int s = 0; s < 2; ++s)
      std::printf(
          "{\"query\": \"%s\", \"store\": \"%s\", \"n\": %d, \"found\": %zu, "
          "\"first_page_ms\": %.2f}\n",
          shown.c_str(), names[s], n, found[s][q], median(times[s][q]));
    std::printf("{\"query\": \"%s\", \"ratio_database_to_files\": %.2f}\n", shown.c_str(),
                median(ratios[q]));
  }
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: corvane-pg-find-bench N DIR URL\n");
    return 2;
  }
  const long n = std::strtol(argv[1], nullptr, 10);
  if (n < 100 || n > 2000000) {
    std::fprintf(stderr, "N must be 100 to 2000000\n");
    return 2;
  }
  try {
    corvane::bench::run(int(n), argv[2], argv[3]);
  } catch (const corvane::FatalError& e) {
    std::fprintf(stderr, "%s\n", corvane::halt_report(e).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

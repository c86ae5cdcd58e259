// corvane-pg-bench N DIR URL: the subject list CUSTOMER and durable adds on a folder of N
// subjects (built in DIR) and on the same records loaded into the empty database URL, timed
// side by side in interleaved rounds (files, database, files, database ...). Prints one
// JSON line per scenario and store with the median time per key (or per add) over the
// rounds, and one with the median of the per-round ratios database / files:
//   {"scenario": "down", "store": "files", "n": ..., "per_key_us": ...}
//   {"scenario": "down", "ratio_database_to_files": ...}
// down: Down past the bottom row, the list scrolling one row; pgdn: PgDn, a new page;
// durable_add: ADD of a subject, each its own durable transaction (the files' engine with
// its log flushed, the database's COMMIT). Each key is read as if typed on its own (none
// waiting), and the time is from the key to its frame in the screen cells (the terminal's
// own output is not counted: it is the same for both stores).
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
#include "base/keys.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "platform/scripted_terminal.h"
#include "procedures/tables/tables.h"
#include "runtime/runtime.h"
#include "storage/engine.h"
#include "storage/pg_store.h"
#include "tools/records-io/pg_load.h"

namespace corvane::bench {
namespace {

using storage::SUB;
constexpr int kRounds = 5;
constexpr int kDownKeys = 1000;
constexpr int kPageKeys = 200;
constexpr int kAdds = 200;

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

// Keys as an officer types them: none is ever waiting when the program asks, so the program
// does before each key what it does while idle (the database store takes in what others
// changed and drops the page it read), and draws every frame in full.
class OneKeyAtATime : public platform::ScriptedTerminal {
 public:
  bool key_waiting() override { return false; }
};

struct Program {
  Program(const std::string& dir, const std::string& database, bool durable)
      : rt(Seams{term,
                 clock,
                 printer,
                 files,
                 dir,
                 "",
                 storage::EngineOptions{.durable = durable},
                 {},
                 database}) {
    for (int i = 0; i < storage::kFileCount; ++i) {
      rt.db.OPEN(storage::FileId(i));
      if (rt.db.ERRORCODE() == err::kFileNotFound) rt.db.CREATE(storage::FileId(i));
    }
  }
  OneKeyAtATime term;
  platform::FixedClock clock{{2026, 12, 22, 10, 30, 0, 0}};
  platform::MemoryPrinter printer;
  platform::PosixFileSystem files;
  Runtime rt;
};

double run_list(Program& p, const std::vector<uint16_t>& keys) {
  for (uint16_t k : keys) p.term.push(k);
  p.term.push(key::kCtrlEsc);
  p.rt.ACTION = 0;
  const auto t0 = std::chrono::steady_clock::now();
  try {
    tables::run_table(p.rt, tables::kSubjectList);
  } catch (const platform::ScriptExhausted&) {}
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// Time per key of `keys` after `prefix`, the prefix's own cost taken off.
double per_key(Program& p, std::vector<uint16_t> prefix, uint16_t key, int count) {
  run_list(p, prefix);
  const double base = run_list(p, prefix);
  std::vector<uint16_t> all = prefix;
  all.insert(all.end(), size_t(count), key);
  return (run_list(p, all) - base) / count;
}

double durable_adds(Program& p, int round) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kAdds; ++i) {
    p.rt.db.CLEAR(SUB.file);
    p.rt.db.set(SUB.NAME, "ADDED " + std::to_string(round * kAdds + i));
    p.rt.db.ADD(SUB.file);
    if (p.rt.db.ERRORCODE() != 0) throw FatalError{p.rt.db.ERRORCODE(), 0, "bench", "add"};
  }
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
         kAdds;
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
    Program build(dir, {}, false);
    for (int i = 0; i < n; ++i) {
      build.rt.db.CLEAR(SUB.file);
      build.rt.db.set(SUB.NAME, name_of(i));
      build.rt.db.set(SUB.MONIKER, "M" + std::to_string(i % 977));
      build.rt.db.set(SUB.SEX, i % 2 ? "M" : "F");
      build.rt.db.ADD(SUB.file);
    }
  }
  std::fprintf(stderr, "built %d subjects; loading them into the database\n", n);
  platform::PosixFileSystem fs;
  records_io::load_into_database(fs, dir, url);
  Program files(dir, {}, true);
  Program database(dir, url, true);
  Program* stores[2] = {&files, &database};
  const char* names[2] = {"files", "database"};
  std::map<std::string, std::vector<double>> times[2];
  std::map<std::string, std::vector<double>> ratios;
  for (int round = 0; round < kRounds; ++round) {
    double t[2][3];
    for (int s = 0; s < 2; ++s) {
      t[s][0] = per_key(*stores[s], {key::kEnd}, key::kDown, kDownKeys);
      t[s][1] = per_key(*stores[s], {}, key::kPgDn, kPageKeys);
      t[s][2] = durable_adds(*stores[s], round);
    }
    const char* scen[3] = {"down", "pgdn", "durable_add"};
    for (int k = 0; k < 3; ++k) {
      for (int s = 0; s < 2; ++s) times[s][scen[k]].push_back(t[s][k]);
      ratios[scen[k]].push_back(t[1][k] / t[0][k]);
    }
  }
  for (const char* scen : {"down", "pgdn", "durable_add"}) {
    for (int s = 0; s < 2; ++s)
      std::printf("{\"scenario\": \"%s\", \"store\": \"%s\", \"n\": %d, \"per_key_us\": %.1f}\n",
                  scen, names[s], n, median(times[s][scen]));
    std::printf("{\"scenario\": \"%s\", \"ratio_database_to_files\": %.2f}\n", scen,
                median(ratios[scen]));
  }
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: corvane-pg-bench N DIR URL\n");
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

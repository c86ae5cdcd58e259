// corvane-table-bench N DIR: drives the subject list CUSTOMER through a counting terminal on
// a file of 10,000 subjects and on one of N, built in DIR, and prints one JSON line per
// scenario and size:
//   {"scenario": ..., "n": ..., "keys": ..., "per_key_us": ..., "bytes_per_key": ...,
//    "diff_bytes_per_key": ...}
// bytes_per_key counts what the program's renderer sends to an xterm-style terminal, moving
// bands of rows with a scroll region; diff_bytes_per_key the same renderer with the moves off. A last line per scenario
// gives the ratio of the time per key at N to that at 10,000.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <unistd.h>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "procedures/procedures.h"
#include "procedures/tables/tables.h"
#include "runtime/dates.h"
#include "runtime/runtime.h"
#include "screen/keys.h"
#include "storage/errors.h"
#include "tools/table-bench/counting_terminal.h"

namespace corvane::bench {
namespace {

using storage::SUB;

constexpr int kSmallN = 10000;
constexpr int kDownKeys = 3000;      // well inside the smallest file
constexpr int kPageKeys = 500;       // 500 pages of 15: 7,500 subjects
constexpr int kEndKeys = 400;        // Ctrl-PgDn and Ctrl-PgUp alternately
constexpr int kAdds = 100;

// Sixteen syllables in ascending order: five of them, chosen by the base-16 digits of the
// index, make names whose order is the order of the index.
constexpr const char* kSyllables[] = {"BAR", "CEL", "DOR", "FIN", "GAL", "HOL", "KAR", "LEN",
                                      "MOR", "NAS", "PEL", "RIN", "SOL", "TAR", "VEN", "WIL"};

std::string name_of(int i) {
  std::string s;
  for (int d = 4; d >= 0; --d) {
    s += kSyllables[(i >> (4 * d)) & 0xF];
    if (d == 3) s += ' ';
  }
  return s;
}

// A small deterministic generator for the monikers and dates of birth.
struct Lcg {
  uint64_t x = 88172645463325252ull;
  uint32_t next() {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(x >> 33);
  }
};

struct Program {
  explicit Program(const std::string& dir)
      : rt(Seams{term, clock, printer, files, dir, "", storage::EngineOptions{.durable = false}}) {}
  CountingTerminal term;
  platform::FixedClock clock{{2026, 12, 22, 10, 30, 0, 0}};
  platform::MemoryPrinter printer;
  platform::PosixFileSystem files;
  Runtime rt;
};

void open_all(Runtime& rt) {
  for (int i = 0; i < storage::kFileCount; ++i) {
    const auto f = static_cast<storage::FileId>(i);
    rt.db.OPEN(f);
    if (rt.db.ERRORCODE() == err::kFileNotFound) rt.db.CREATE(f);
    else if (rt.db.ERRORCODE() == err::kKeyFileMustBeRebuilt) rt.db.BUILD(f);
  }
}

void build_subjects(Runtime& rt, int n) {
  Lcg rng;
  const int32_t first_dob = dates::day_number(1950, 1, 1);
  for (int i = 0; i < n; ++i) {
    rt.db.CLEAR(SUB.file);
    rt.db.set(SUB.NAME, name_of(i));
    rt.db.set(SUB.MONIKER, std::string(kSyllables[rng.next() % 16]) + "-" + kSyllables[rng.next() % 16]);
    rt.db.set(SUB.DOB, static_cast<double>(first_dob + static_cast<int32_t>(rng.next() % 20000)));
    rt.db.set(SUB.SEX, rng.next() % 2 ? "M" : "F");
    rt.db.set(SUB.RACE, std::string(1, "WBHA"[rng.next() % 4]));
    rt.db.ADD(SUB.file);
    if (rt.db.ERRORCODE() != 0) {
      std::fprintf(stderr, "ADD failed at %d: %s\n", i, rt.db.ERROR().c_str());
      std::exit(1);
    }
    if (i > 0 && i % 100000 == 0) std::fprintf(stderr, "  %d subjects\n", i);
  }
}

struct Outcome {
  double us = 0;
  uint64_t bytes = 0, diff_bytes = 0;
};

// Runs CUSTOMER over `keys` followed by Ctrl-Esc.
Outcome run_list(Program& p, const std::vector<uint16_t>& keys) {
  p.term.push(keys);
  p.term.push(key::kCtrlEsc);
  p.term.reset_counts();
  p.rt.ACTION = 0;
  const auto t0 = std::chrono::steady_clock::now();
  try {
    // CUSTOMER, run through its description: naming it links the table's own procedure.
    tables::run_table(p.rt, tables::kSubjectList);
  } catch (const platform::ScriptExhausted&) {
  }
  const auto t1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::micro>(t1 - t0).count(), p.term.bytes(), p.term.diff_bytes()};
}

std::vector<uint16_t> repeated(std::vector<uint16_t> unit, int times) {
  std::vector<uint16_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// Adding a subject through the subject form: the name, Ctrl-Enter, the sex the form asks
// for, Ctrl-Enter again to complete and write.
std::vector<uint16_t> add_keys(int i) {
  std::vector<uint16_t> k{key::kIns};
  const std::string name = std::string(kSyllables[(i * 7) % 16]) + "ADD " + std::to_string(100000 + i);
  for (char c : name) k.push_back(static_cast<uint8_t>(c));
  k.insert(k.end(), {key::kCtrlEnter, 'M', key::kCtrlEnter});
  return k;
}

struct Scenario {
  const char* name;
  std::vector<uint16_t> prefix;  // keys whose cost is taken off (bar to the bottom row)
  std::vector<uint16_t> keys;
};

std::map<std::string, double> run_size(const std::string& root, int n) {
  const std::string dir = root + "/n" + std::to_string(n);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Program p(dir);
  open_all(p.rt);
  std::fprintf(stderr, "building %d subjects in %s\n", n, dir.c_str());
  build_subjects(p.rt, n);
  // The file was built without commits: let the system write it out before timing, so that
  // its write-back does not run alongside the keys being measured.
  ::sync();

  std::vector<uint16_t> adds;
  for (int i = 0; i < kAdds; ++i) {
    const auto k = add_keys(i);
    adds.insert(adds.end(), k.begin(), k.end());
  }
  const std::vector<Scenario> scenarios = {
      {"down", {key::kEnd}, repeated({key::kDown}, kDownKeys)},
      {"pgdn", {}, repeated({key::kPgDn}, kPageKeys)},
      {"ctrl_pgdn", {}, repeated({key::kCtrlPgDn, key::kCtrlPgUp}, kEndKeys / 2)},
      {"locate_after_add", {}, adds},
  };
  std::map<std::string, double> per_key;
  for (const Scenario& s : scenarios) {
    run_list(p, s.prefix);  // warms the caches the same way for both runs
    const Outcome base = run_list(p, s.prefix);
    std::vector<uint16_t> all = s.prefix;
    all.insert(all.end(), s.keys.begin(), s.keys.end());
    const Outcome run = run_list(p, all);
    const double keys = static_cast<double>(s.keys.size());
    const double us = (run.us - base.us) / keys;
    per_key[s.name] = us;
    std::printf(
        "{\"scenario\": \"%s\", \"n\": %d, \"keys\": %zu, \"per_key_us\": %.2f, \"bytes_per_key\": %.1f, "
        "\"diff_bytes_per_key\": %.1f}\n",
        s.name, n, s.keys.size(), us, static_cast<double>(run.bytes - base.bytes) / keys,
        static_cast<double>(run.diff_bytes - base.diff_bytes) / keys);
    std::fflush(stdout);
  }
  // One Down past the bottom row on its own: the frame it presents (time as in "down").
  run_list(p, {key::kEnd, key::kDown});
  std::printf("{\"scenario\": \"one_down\", \"n\": %d, \"keys\": 1, \"per_key_us\": %.2f, \"bytes_per_key\": %llu, "
              "\"diff_bytes_per_key\": %llu}\n",
              n, per_key["down"], static_cast<unsigned long long>(p.term.last_bytes()),
              static_cast<unsigned long long>(p.term.last_diff_bytes()));
  std::fflush(stdout);
  std::filesystem::remove_all(dir);
  return per_key;
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  using namespace corvane::bench;
  if (argc != 3) {
    std::fprintf(stderr, "usage: corvane-table-bench N DIR\n");
    return 2;
  }
  const long n = std::strtol(argv[1], nullptr, 10);
  if (n < 1 || n > 1048576) {
    std::fprintf(stderr, "N must be 1 to 1048576\n");
    return 2;
  }
  const std::string root = argv[2];
  try {
    const auto small = run_size(root, std::min<int>(kSmallN, static_cast<int>(n)));
    if (n > kSmallN) {
      const auto large = run_size(root, static_cast<int>(n));
      for (const auto& [name, us] : large) {
        std::printf("{\"scenario\": \"%s\", \"ratio_n_to_10000\": %.2f}\n", name.c_str(),
                    small.at(name) > 0 ? us / small.at(name) : 0.0);
      }
    }
  } catch (const corvane::FatalError& e) {
    std::fprintf(stderr, "%s\n", corvane::halt_report(e).c_str());
    return 1;
  }
  return 0;
}

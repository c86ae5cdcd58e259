// corvane-table-bench N DIR: drives the subject list CUSTOMER through a counting terminal on
// a file of 10,000 subjects and on one of N, built in DIR, and prints one JSON line per
// scenario and size:
//   {"scenario": ..., "n": ..., "keys": ..., "per_key_us": ..., "bytes_per_key": ...,
//    "diff_bytes_per_key": ...}
// bytes_per_key counts what the program's renderer sends to an xterm-style terminal, moving
// bands of rows with a scroll region; diff_bytes_per_key the same renderer with the moves off.
// Both files are built first and then timed side by side in rounds; the fastest round of each
// is reported. A last line per scenario gives the ratio of the time per key at N to that at
// 10,000.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include <unistd.h>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "procedures/procedures.h"
#include "procedures/tables/tables.h"
#include "base/dates.h"
#include "runtime/runtime.h"
#include "base/keys.h"
#include "base/errors.h"
#include "bench/table-bench/counting_terminal.h"

namespace corvane::bench {
namespace {

using storage::SUB;

constexpr int kSmallN = 10000;
constexpr int kDownKeys = 3000;  // well inside the smallest file
constexpr int kPageKeys = 500;   // 500 pages of 15: 7,500 subjects
constexpr int kEndKeys = 400;    // Ctrl-PgDn and Ctrl-PgUp alternately
constexpr int kAdds = 100;
constexpr int kDeletePrompts = 10;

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
    rt.db.set(SUB.MONIKER,
              std::string(kSyllables[rng.next() % 16]) + "-" + kSyllables[rng.next() % 16]);
    rt.db.set(SUB.DOB, static_cast<double>(first_dob + static_cast<int32_t>(rng.next() % 20000)));
    rt.db.set(SUB.SEX, rng.next() % 2 ? "M" : "F");
    rt.db.set(SUB.RACE, std::string(1, "WBHA"[rng.next() % 4]));
    rt.db.ADD(SUB.file);
    if (rt.db.ERRORCODE() != 0) {
      std::fprintf(stderr, "ADD failed at %d: %s\n", i, rt.db.ERROR().c_str());
      std::exit(1);
    }
    // Each subject lists the next one as associate: the associate entries a delete of a
    // subject counts and takes along are found by reading all of them.
    rt.db.CLEAR(storage::ASS.file);
    rt.db.set(storage::ASS.NAME, name_of(i));
    rt.db.set(storage::ASS.ASSOCIATE, name_of(i + 1));
    rt.db.ADD(storage::ASS.file);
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
  } catch (const platform::ScriptExhausted&) {}
  const auto t1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::micro>(t1 - t0).count(), p.term.bytes(),
          p.term.diff_bytes()};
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
  const std::string name =
      std::string(kSyllables[(i * 7) % 16]) + "ADD " + std::to_string(100000 + i);
  for (char c : name) k.push_back(static_cast<uint8_t>(c));
  k.insert(k.end(), {key::kCtrlEnter, 'M', key::kCtrlEnter});
  return k;
}

struct Scenario {
  const char* name;
  std::vector<uint16_t> prefix;  // keys whose cost is taken off (bar to the bottom row)
  std::vector<uint16_t> keys;
};

// Rounds of measurement: each round times every scenario on the small file and then on the
// large one, and the fastest round of each counts. Other work on the machine comes and goes
// over the seconds a run takes; with the two sizes timed side by side and the best of a few
// rounds kept, the ratio compares the files rather than the moments they were timed at.
constexpr int kRounds = 5;

// The scenarios; `round` keeps the names added in each round apart.
std::vector<Scenario> scenarios(int round) {
  std::vector<uint16_t> adds;
  for (int i = 0; i < kAdds; ++i) {
    const auto k = add_keys(round * kAdds + i);
    adds.insert(adds.end(), k.begin(), k.end());
  }
  return {
      {"down", {key::kEnd}, repeated({key::kDown}, kDownKeys)},
      {"pgdn", {}, repeated({key::kPgDn}, kPageKeys)},
      {"ctrl_pgdn", {}, repeated({key::kCtrlPgDn, key::kCtrlPgUp}, kEndKeys / 2)},
      {"locate_after_add", {}, adds},
      // Del opens the subject form's delete confirmation, which counts what goes with the
      // subject; Esc leaves it.
      {"delete_confirmation", {}, repeated({key::kDel, key::kEsc}, kDeletePrompts)},
  };
}

// A file of n subjects in its own folder under root, built and opened.
struct Size {
  Size(const std::string& root, int subjects)
      : n(subjects), dir(root + "/n" + std::to_string(subjects)) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    p = std::make_unique<Program>(dir);
    open_all(p->rt);
    std::fprintf(stderr, "building %d subjects in %s\n", n, dir.c_str());
    build_subjects(p->rt, n);
  }
  ~Size() {
    p.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  Size(const Size&) = delete;
  Size& operator=(const Size&) = delete;

  int n;
  std::string dir;
  std::unique_ptr<Program> p;
  std::map<std::string, Outcome> best;  // by scenario: the fastest round's outcome
  Outcome one_down;                     // the bytes of the frame one Down presents
};

// Times one scenario once: the time per key, and the bytes of all its keys.
Outcome measure(Program& p, const Scenario& s) {
  run_list(p, s.prefix);  // warms the caches the same way for both runs
  const Outcome base = run_list(p, s.prefix);
  std::vector<uint16_t> all = s.prefix;
  all.insert(all.end(), s.keys.begin(), s.keys.end());
  const Outcome run = run_list(p, all);
  const double keys = static_cast<double>(s.keys.size());
  Outcome per_key;
  per_key.us = (run.us - base.us) / keys;
  per_key.bytes = run.bytes - base.bytes;
  per_key.diff_bytes = run.diff_bytes - base.diff_bytes;
  return per_key;
}

void report(const Size& z, const std::vector<Scenario>& list) {
  for (const Scenario& s : list) {
    const Outcome& o = z.best.at(s.name);
    const double keys = static_cast<double>(s.keys.size());
    std::printf(
        "{\"scenario\": \"%s\", \"n\": %d, \"keys\": %zu, \"per_key_us\": %.2f, \"bytes_per_key\": "
        "%.1f, "
        "\"diff_bytes_per_key\": %.1f}\n",
        s.name, z.n, s.keys.size(), o.us, static_cast<double>(o.bytes) / keys,
        static_cast<double>(o.diff_bytes) / keys);
  }
  std::printf(
      "{\"scenario\": \"one_down\", \"n\": %d, \"keys\": 1, \"per_key_us\": %.2f, "
      "\"bytes_per_key\": %llu, "
      "\"diff_bytes_per_key\": %llu}\n",
      z.n, z.best.at("down").us, static_cast<unsigned long long>(z.one_down.bytes),
      static_cast<unsigned long long>(z.one_down.diff_bytes));
  std::fflush(stdout);
}

void run(const std::string& root, int n) {
  std::vector<std::unique_ptr<Size>> sizes;
  sizes.push_back(std::make_unique<Size>(root, std::min(kSmallN, n)));
  if (n > kSmallN) sizes.push_back(std::make_unique<Size>(root, n));
  // The files were built without commits: let the system write them out before timing, so
  // that their write-back does not run alongside the keys being measured.
  ::sync();
  // The scenarios that only read first, so that every round of them sees the same files;
  // the adds last, each round adding names of its own.
  auto rounds = [&](bool adds) {
    for (int round = 0; round < kRounds; ++round) {
      for (const Scenario& s : scenarios(round)) {
        if ((std::string(s.name) == "locate_after_add") != adds) continue;
        for (auto& z : sizes) {
          const Outcome o = measure(*z->p, s);
          auto [it, fresh] = z->best.try_emplace(s.name, o);
          if (!fresh && o.us < it->second.us) it->second = o;
        }
      }
    }
  };
  rounds(false);
  // One Down past the bottom row on its own, on the files as built: the frame it presents
  // (its time is that of "down").
  for (auto& z : sizes) {
    Program& p = *z->p;
    run_list(p, {key::kEnd, key::kDown});
    z->one_down.bytes = p.term.last_bytes();
    z->one_down.diff_bytes = p.term.last_diff_bytes();
  }
  rounds(true);
  const std::vector<Scenario> list = scenarios(0);
  for (const auto& z : sizes) report(*z, list);
  if (sizes.size() == 2) {
    for (const Scenario& s : list) {
      const double small = sizes[0]->best.at(s.name).us, large = sizes[1]->best.at(s.name).us;
      std::printf("{\"scenario\": \"%s\", \"ratio_n_to_10000\": %.2f}\n", s.name,
                  small > 0 ? large / small : 0.0);
    }
  }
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
    run(root, static_cast<int>(n));
  } catch (const corvane::FatalError& e) {
    std::fprintf(stderr, "%s\n", corvane::halt_report(e).c_str());
    return 1;
  }
  return 0;
}

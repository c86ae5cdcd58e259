// A long stream of random keys fed into the whole program on a scripted terminal.
//
// The keys are weighted toward the ones the screens use. The program must never crash,
// hang or halt: every run ends by leaving the menus, by the stop box, or when the keys run
// out; afterwards the files must still be sound. CORVANE_ROBUSTNESS_KEYS sets the number of
// keys per seed and CORVANE_ROBUSTNESS_SEEDS the number of seeds (longer runs on demand).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "procedures/procedures.h"
#include "runtime/runtime.h"
#include "screen/keys.h"
#include "tests/support/check_files.h"
#include "tests/support/harness.h"

namespace corvane {
namespace {

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return (end && *end == 0 && n > 0) ? n : fallback;
}

// Keys and their weights: what officers press on menus, tables and forms.
struct WeightedKey {
  uint16_t key;
  int weight;
};
constexpr WeightedKey kKeys[] = {
    {key::kEnter, 40},     {key::kEsc, 8},        {key::kCtrlEnter, 8},  {key::kCtrlEsc, 2},
    {key::kDown, 20},      {key::kUp, 12},        {key::kTab, 8},        {key::kShiftTab, 4},
    {key::kLeft, 4},       {key::kRight, 4},      {key::kHome, 3},       {key::kEnd, 3},
    {key::kPgDn, 6},       {key::kPgUp, 6},       {key::kCtrlPgDn, 3},   {key::kCtrlPgUp, 3},
    {key::kIns, 8},        {key::kDel, 6},        {key::kBackspace, 4},  {key::F(1), 2},
    {key::F(3), 2},        {key::F(9), 3},        {key::F(10), 2},       {key::kCtrlHome, 1},
    {key::kCtrlEnd, 1},    {key::kPadPlus, 1},    {key::kPadMinus, 1},   {key::kPadStar, 1},
    {key::kShiftSpace, 1}, {key::kCtrlLeft, 1},   {key::kCtrlRight, 1},  {key::kCtrlBackslash, 1},
    {key::kShiftF1, 1},    {key::Alt('X'), 1},    {key::kCtrlQ, 1},
};
constexpr const char kTyped[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 /.-'";

std::vector<uint16_t> random_keys(uint32_t seed, long count) {
  std::mt19937 rng(seed);
  int total = 0;
  for (const auto& k : kKeys) total += k.weight;
  const int typed_weight = 60;
  std::uniform_int_distribution<int> pick(0, total + typed_weight - 1);
  std::uniform_int_distribution<size_t> ch(0, sizeof kTyped - 2);
  std::vector<uint16_t> keys;
  keys.reserve(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) {
    int p = pick(rng);
    if (p >= total) {
      keys.push_back(static_cast<uint8_t>(kTyped[ch(rng)]));
      continue;
    }
    for (const auto& k : kKeys) {
      if (p < k.weight) {
        keys.push_back(k.key);
        break;
      }
      p -= k.weight;
    }
  }
  return keys;
}

TEST(Robustness, RandomKeysNeverCrashHangOrHalt) {
  const long keys_per_seed = env_number("CORVANE_ROBUSTNESS_KEYS", 10000);
  const long seeds = env_number("CORVANE_ROBUSTNESS_SEEDS", 8);
  testing::TempDir dir;
  for (long seed = 1; seed <= seeds; ++seed) {
    std::vector<uint16_t> keys = random_keys(static_cast<uint32_t>(seed), keys_per_seed);
    size_t next = 0;
    int runs = 0;
    // The program is started again on the same files whenever it ends, until the keys of
    // this seed are used up.
    while (next < keys.size() && runs < 1000) {
      ++runs;
      platform::ScriptedTerminal term;
      for (size_t i = next; i < keys.size(); ++i) term.push(keys[i]);
      platform::FixedClock clock{{2026, 12, 22, 10, 30, 0, 0}};
      platform::MemoryPrinter printer;
      platform::PosixFileSystem files;
      Runtime rt(Seams{term, clock, printer, files, dir.path(), dir.path(), {}});

      std::atomic<bool> done{false};
      std::thread watchdog([&] {
        // A run that neither reads a key nor ends for this long is a hang.
        size_t last_read = 0;
        auto last_change = std::chrono::steady_clock::now();
        while (!done) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          size_t r = term.keys_read();
          if (r != last_read) {
            last_read = r;
            last_change = std::chrono::steady_clock::now();
          } else if (std::chrono::steady_clock::now() - last_change > std::chrono::seconds(60)) {
            ADD_FAILURE() << "hang at seed " << seed << " after key " << (next + r);
            std::abort();
          }
        }
      });
      RunResult result = run_program(rt);
      done = true;
      watchdog.join();

      ASSERT_EQ(result.status, 0) << "seed " << seed << " run " << runs << " key " << next + term.keys_read()
                                  << ": " << result.report;
      next += term.keys_read();
      if (term.keys_read() == 0) ++next;  // a run that read nothing must still move on
    }
    std::cout << "seed " << seed << ": " << runs << " runs, file sizes:";
    for (const auto& f : storage::kFiles) {
      std::error_code ec;
      auto size = std::filesystem::file_size(dir.file(f.data_name), ec);
      std::cout << " " << f.label << "=" << (ec ? 0 : size);
    }
    std::cout << "\n";
    std::vector<std::string> problems = testing::check_files(dir.path());
    ASSERT_TRUE(problems.empty()) << "seed " << seed << ": " << problems.front();
  }
}

}  // namespace
}  // namespace corvane

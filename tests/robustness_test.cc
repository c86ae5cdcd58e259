// A long stream of random keys fed into the whole program on a scripted terminal.
//
// Each key is drawn when the program asks for it, weighted toward the keys the field it is
// in uses (tables, menus, entry fields, notes), so that the run reaches every screen. The
// program must never crash, hang or halt: every run ends by leaving the menus, by the stop
// box, or when the keys run out; afterwards the files must still be sound. Now and then a
// burst of keys comes as a paste (text marked pasted), wherever the program is.
// CORVANE_ROBUSTNESS_KEYS sets the number of keys per seed and CORVANE_ROBUSTNESS_SEEDS the
// number of seeds (longer runs on demand).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "procedures/procedures.h"
#include "runtime/runtime.h"
#include "base/keys.h"
#include "tests/support/check_files.h"
#include "tests/support/harness.h"

namespace corvane {
namespace {

using screen::Kind;

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return (end && *end == 0 && n > 0) ? n : fallback;
}

struct WeightedKey {
  uint16_t key;
  int weight;
};
// A weight for "a printable character" in the tables below.
constexpr uint16_t kTypedChar = 0;

// Keys every kind of field may see now and then.
constexpr WeightedKey kAnywhere[] = {
    {key::kEsc, 4},
    {key::kCtrlEsc, 1},
    {key::kCtrlEnter, 4},
    {key::kEnter, 10},
    {key::F(1), 1},
    {key::kShiftF1, 1},
    {key::kCtrlQ, 1},
    {key::Alt('X'), 1},
    {key::kShiftEsc, 1},
    {key::kCtrlPrtSc, 1},
    {'R', 1},
    {'F', 1},
    {'I', 1},
};
constexpr WeightedKey kTableKeys[] = {
    {key::kDown, 20},    {key::kUp, 12},       {key::kPgDn, 8}, {key::kPgUp, 8},
    {key::kCtrlPgDn, 4}, {key::kCtrlPgUp, 4},  {key::kIns, 10}, {key::kDel, 6},
    {key::kEnter, 10},   {key::kCtrlEnter, 4}, {key::F(3), 3},  {key::F(9), 3},
    {key::F(10), 3},     {key::kHome, 2},      {key::kEnd, 2},  {key::kTab, 2},
    {key::kShiftTab, 2}, {kTypedChar, 4},
};
constexpr WeightedKey kMenuKeys[] = {
    {key::kDown, 12}, {key::kUp, 6},   {key::kTab, 4},   {key::kShiftTab, 2}, {key::kHome, 2},
    {key::kEnd, 2},   {key::kLeft, 2}, {key::kRight, 2}, {key::kEnter, 14},   {kTypedChar, 8},
};
constexpr WeightedKey kEntryKeys[] = {
    {kTypedChar, 50},     {key::kEnter, 14},        {key::kBackspace, 4}, {key::kDel, 3},
    {key::kIns, 3},       {key::kLeft, 3},          {key::kRight, 3},     {key::kHome, 2},
    {key::kEnd, 2},       {key::kCtrlHome, 1},      {key::kCtrlEnd, 1},   {key::kUp, 3},
    {key::kDown, 3},      {key::kTab, 2},           {key::kShiftTab, 1},  {key::kCtrlLeft, 1},
    {key::kCtrlRight, 1}, {key::kCtrlBackslash, 1}, {key::kPadPlus, 1},   {key::kPadMinus, 1},
    {key::kPadStar, 1},   {key::kShiftSpace, 1},
};
constexpr WeightedKey kTextBoxKeys[] = {
    {kTypedChar, 50},    {key::kEnter, 6},    {key::kDown, 4},      {key::kUp, 3},
    {key::kLeft, 2},     {key::kRight, 2},    {key::kPgDn, 2},      {key::kPgUp, 2},
    {key::kCtrlPgDn, 1}, {key::kCtrlPgUp, 1}, {key::kBackspace, 3}, {key::kDel, 2},
    {key::kIns, 2},      {key::kHome, 1},     {key::kEnd, 1},       {key::kTab, 1},
    {key::kShiftTab, 1}, {key::kCtrlEnd, 1},  {key::kCtrlLeft, 1},  {key::kCtrlRight, 1},
};
constexpr WeightedKey kPauseKeys[] = {{key::kEnter, 20}, {key::kUp, 2}, {kTypedChar, 2}};
constexpr char kTyped[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 /.-'";

// A terminal that draws each key when the program asks for one.
class RandomKeyTerminal : public platform::Terminal {
 public:
  RandomKeyTerminal(uint32_t seed, long keys) : rng_(seed), left_(keys) {}
  void attach(const Runtime* rt) { rt_ = rt; }

  void present(const platform::CellGrid&) override {}
  bool key_waiting() override { return false; }
  void beep(int, int) override {}
  void set_cursor(int, int, platform::CursorShape) override {}
  bool last_key_pasted() const override { return last_pasted_; }
  uint16_t read_key() override {
    if (left_ <= 0) throw platform::ScriptExhausted{};
    --left_;
    ++read_;
    last_pasted_ = false;
    if (!queued_.empty()) {
      uint16_t k = queued_.front();
      queued_.erase(queued_.begin());
      if (pasted_left_ > 0) {
        --pasted_left_;
        last_pasted_ = true;
      }
      return k;
    }
    // Now and then a paste: characters, line breaks and tabs, wherever the program is.
    if (std::uniform_int_distribution<int>(0, 39)(rng_) == 0) {
      const int n = std::uniform_int_distribution<int>(1, 40)(rng_);
      for (int i = 1; i < n; ++i) {
        const int pick = std::uniform_int_distribution<int>(0, 9)(rng_);
        queued_.push_back(pick == 0 ? key::kEnter : pick == 1 ? key::kTab : typed());
      }
      pasted_left_ = n - 1;
      last_pasted_ = true;
      return typed();
    }
    const Kind kind = rt_ ? rt_->screen.current_field_kind() : Kind::Text;
    // Now and then a whole date, so that date fields are completed and records written.
    if (kind == Kind::Entry && std::uniform_int_distribution<int>(0, 24)(rng_) == 0) {
      queued_ = {'1', '5', '2', '6', key::kEnter};
      return '0';
    }
    return draw(kind);
  }

  long keys_left() const { return left_; }
  std::atomic<long>& keys_read() { return read_; }

 private:
  uint16_t draw(Kind kind) {
    std::span<const WeightedKey> keys;
    switch (kind) {
      case Kind::Point: keys = kTableKeys; break;
      case Kind::Menu: keys = kMenuKeys; break;
      case Kind::Entry: keys = kEntryKeys; break;
      case Kind::TextBox: keys = kTextBoxKeys; break;
      case Kind::Pause: keys = kPauseKeys; break;
      default: keys = kMenuKeys; break;
    }
    // One key in eight comes from the keys any field may see.
    if (std::uniform_int_distribution<int>(0, 7)(rng_) == 0) keys = kAnywhere;
    int total = 0;
    for (const auto& k : keys) total += k.weight;
    int p = std::uniform_int_distribution<int>(0, total - 1)(rng_);
    for (const auto& k : keys) {
      if (p < k.weight) return k.key == kTypedChar ? typed() : k.key;
      p -= k.weight;
    }
    return key::kEnter;
  }
  uint16_t typed() {
    return static_cast<uint8_t>(
        kTyped[std::uniform_int_distribution<size_t>(0, sizeof kTyped - 2)(rng_)]);
  }

  std::mt19937 rng_;
  std::vector<uint16_t> queued_;
  size_t pasted_left_ = 0;  // the first keys of queued_ that a paste brings
  bool last_pasted_ = false;
  long left_;
  std::atomic<long> read_{0};
  const Runtime* rt_ = nullptr;
};

TEST(Robustness, RandomKeysNeverCrashHangOrHalt) {
  const long keys_per_seed = env_number("CORVANE_ROBUSTNESS_KEYS", 20000);
  const long seeds = env_number("CORVANE_ROBUSTNESS_SEEDS", 6);
  testing::TempDir dir;
  for (long seed = 1; seed <= seeds; ++seed) {
    RandomKeyTerminal term(static_cast<uint32_t>(seed), keys_per_seed);
    int runs = 0;
    // The program is started again on the same files whenever it ends, until the keys of
    // this seed are used up.
    while (term.keys_left() > 0) {
      ++runs;
      platform::FixedClock clock{{2026, 12, 22, 10, 30, 0, 0}};
      platform::MemoryPrinter printer;
      platform::PosixFileSystem files;
      Runtime rt(Seams{term, clock, printer, files, dir.path(), dir.path(), {}});
      term.attach(&rt);

      std::atomic<bool> done{false};
      std::thread watchdog([&] {
        // A run that neither reads a key nor ends for this long is a hang.
        long last_read = term.keys_read();
        auto last_change = std::chrono::steady_clock::now();
        while (!done) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          long r = term.keys_read();
          if (r != last_read) {
            last_read = r;
            last_change = std::chrono::steady_clock::now();
          } else if (std::chrono::steady_clock::now() - last_change > std::chrono::seconds(60)) {
            ADD_FAILURE() << "hang at seed " << seed << " after key " << r;
            std::abort();
          }
        }
      });
      const long before = term.keys_read();
      RunResult result = run_program(rt, CORVANE);
      done = true;
      watchdog.join();
      term.attach(nullptr);

      ASSERT_EQ(result.status, 0) << "seed " << seed << " run " << runs << " key "
                                  << term.keys_read() << ": " << result.report;
      ASSERT_GT(term.keys_read(), before) << "a run that reads no key would repeat for ever";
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

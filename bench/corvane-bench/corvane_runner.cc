// The bench on the keyed file engine.
#include <cstdio>
#include <stdexcept>

#include "base/bytes.h"
#include "platform/files.h"
#include "storage/engine.h"
#include "bench/corvane-bench/names.h"
#include "bench/corvane-bench/runner.h"

namespace corvane::bench {
namespace {

using storage::Engine;
using storage::EngineOptions;
using storage::FileId;
using storage::SUB;

constexpr int kPageRows = 15;
constexpr size_t kWriteBehindBytes = size_t(64) << 20;
// Bulk adds: the write-behind buffer and the node copies together, so that the whole run
// stays under 100 MB of private memory. The buffer holds the leaves being written, so
// few are kept besides; the inner nodes (24 MB with their tables at 3,000,000 records)
// are kept whatever the budget. The reading scenarios have the engine's default budget.
constexpr size_t kBulkMemoryBudget = size_t(68) << 20;

class CorvaneRunner : public Runner {
 public:
  CorvaneRunner(std::string dir, std::string durable_dir)
      : dir_(std::move(dir)), durable_dir_(std::move(durable_dir)) {}

  uint64_t durable_insert(uint64_t n) override { return insert(durable_dir_, n, true); }
  uint64_t bulk_insert(uint64_t n) override { return insert(dir_, n, false); }

  uint64_t point_lookup(uint64_t n) override {
    Engine& db = open();
    const uint64_t count = records();
    for (uint64_t k = 0; k < n; ++k) {
      db.CLEAR(FileId::Subject);
      db.set(SUB.NAME, name_of(mix(k) % count));
      db.GET(FileId::Subject, SUB.SUB_KEY);
      expect(db, 0, "GET");
    }
    return n;
  }

  uint64_t ordered_scan() override {
    Engine& db = open();
    uint64_t count = 0;
    db.SET(SUB.SUB_KEY);
    while (!db.EOF_(FileId::Subject)) {
      db.NEXT(FileId::Subject);
      expect(db, 0, "NEXT");
      ++count;
    }
    return count;
  }

  uint64_t page_scroll(uint64_t n) override {
    Engine& db = open();
    const uint64_t count = records();
    db.CACHE(SUB.SUB_KEY, 0.25);
    for (uint64_t k = 0; k < n; ++k) {
      db.CLEAR(FileId::Subject);
      db.set(SUB.NAME, name_of(mix(k + 0x77) % count));
      db.SET(SUB.SUB_KEY, SUB.SUB_KEY);
      for (int row = 0; row < kPageRows && !db.EOF_(FileId::Subject); ++row) {
        db.NEXT(FileId::Subject);
        expect(db, 0, "NEXT");
      }
    }
    db.FREE(SUB.SUB_KEY);
    return n;
  }

  uint64_t build() override {
    Engine& db = open();
    db.BUILD(FileId::Subject);
    expect(db, 0, "BUILD");
    return records();
  }

  size_t cache_bytes() override { return engine_ ? engine_->cache_bytes() : 0; }
  size_t budget_bytes() override { return budget_; }

  uint64_t records() override {
    // Live records of a file that was only ever added to: the slot count in its header.
    std::unique_ptr<platform::File> f;
    if (fs_.open(dir_ + "/SUBJECT.DAT", platform::Access::ReadOnly, false, &f) != 0) return 0;
    uint8_t h[9] = {};
    size_t got = 0;
    if (f->read_at(0, h, sizeof h, &got) != 0 || got != sizeof h) return 0;
    return get32(h + 5);
  }

 private:
  static void expect(Engine& db, int code, const char* what) {
    if (db.ERRORCODE() != code)
      throw std::runtime_error(std::string(what) + " gave " + std::to_string(db.ERRORCODE()));
  }

  Engine& open(bool durable = false, const std::string* dir = nullptr,
               size_t budget = storage::kDefaultMemoryBudget) {
    EngineOptions o;
    o.durable = durable;
    o.memory_budget_bytes = budget_ = budget;
    // Bulk work that need not be durable on its own keeps its writes behind, in order.
    if (!durable) o.write_behind_bytes = kWriteBehindBytes;
    engine_ = std::make_unique<Engine>(fs_, dir ? *dir : dir_, nullptr, o);
    if (!dir) {
      engine_->OPEN(FileId::Subject);
      expect(*engine_, 0, "OPEN");
    }
    return *engine_;
  }

  uint64_t insert(const std::string& dir, uint64_t n, bool durable) {
    Engine& db = open(durable, &dir, durable ? storage::kDefaultMemoryBudget : kBulkMemoryBudget);
    db.CREATE(FileId::Subject);
    expect(db, 0, "CREATE");
    for (uint64_t i = 0; i < n; ++i) {
      bench::fill_subject(i, db.record(FileId::Subject));
      db.ADD(FileId::Subject);
      expect(db, 0, "ADD");
    }
    db.checkpoint();  // the last writes held behind reach the files inside the timing
    return n;
  }

  std::string dir_, durable_dir_;
  size_t budget_ = 0;
  platform::PosixFileSystem fs_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace

std::unique_ptr<Runner> make_corvane(const std::string& dir, const std::string& durable_dir) {
  return std::make_unique<CorvaneRunner>(dir, durable_dir);
}

}  // namespace corvane::bench

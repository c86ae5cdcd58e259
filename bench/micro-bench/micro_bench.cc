// Micro-benchmarks of the hot paths under the tables and forms: forming a key value,
// searching a key file down to its leaf, stepping to the next entry, reading and setting
// record fields, and formatting values by pictures.
//
//   corvane-micro-bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory_files.h"
#include "base/picture.h"
#include "storage/declarations.h"
#include "base/errors.h"
#include "storage/io.h"
#include "storage/key_build.h"
#include "storage/key_file.h"
#include "storage/record.h"

namespace corvane {
namespace {

using storage::decl_of;
using storage::FileId;
using storage::RecordBuffer;

// Deterministic, varied names: mixed case, a few duplicates.
std::string name_of(uint64_t i) {
  // Records i = 0, 1 and 2 all have h = 0 and so share the name "Smith, A00000"; h changes only
  // when i / 3 does.
  static const char* const kFirst[] = {"Smith", "JONES", "garcia", "Nguyen", "O'Brien", "Lee"};
  char buf[40];
  uint64_t h = (i / 3) * 0x9E3779B97F4A7C15ull;  // every third name repeats
  // The longest result has 15 characters ("O'Brien", comma, blank, letter, five digits), well
  // within buf.
  std::snprintf(buf, sizeof buf, "%s, %c%05llu", kFirst[h % 6], char('A' + (h >> 8) % 26),
                static_cast<unsigned long long>((h >> 16) % 100000));
  return buf;
}

// The record is filled once before the loop, so only the encoding is timed; DoNotOptimize keeps
// the unused result from being dropped.
void BM_EncodeSubjectKey(benchmark::State& state) {
  RecordBuffer rec(decl_of(FileId::Subject));
  rec.set_string(storage::SUB.NAME.index, "van der Berg, Johanna M.");
  for (auto _ : state) benchmark::DoNotOptimize(storage::encode_key(rec.decl(), rec.data()));
}
BENCHMARK(BM_EncodeSubjectKey);

void BM_EncodeContactKey(benchmark::State& state) {
  RecordBuffer rec(decl_of(FileId::Contacts));
  rec.set_string(storage::CON.NAME.index, "Doe, John");
  rec.set_number(storage::CON.DATE.index, 69035);
  for (auto _ : state) benchmark::DoNotOptimize(storage::encode_key(rec.decl(), rec.data()));
}
BENCHMARK(BM_EncodeContactKey);

void BM_BlankKey(benchmark::State& state) {
  RecordBuffer rec(decl_of(FileId::History));
  for (auto _ : state) benchmark::DoNotOptimize(storage::blank_key(rec.decl(), rec.data()));
}
BENCHMARK(BM_BlankKey);

// A packed SUBJECT.K01 of state.range(0) entries in a memory folder, opened.
class KeyFileBench {
 public:
  // Building and opening happen in the constructor, so a benchmark that makes its KeyFileBench
  // before its loop leaves them out of the timing.
  explicit KeyFileBench(uint64_t n) : io_(fs_, nullptr) {
    const auto& d = decl_of(FileId::Subject);
    RecordBuffer rec(d);
    uint64_t next = 0;
    // Yields one pair per call and false after n of them. Record numbers start at 1: the first
    // call uses name_of(0) and gives record 1, whose key lands in keys_[0]. Pairs come in record
    // order, not in key order, because the names are scattered.
    storage::PairSource pairs = [&](uint32_t* recno, std::string* key) {
      if (next == n) return false;
      rec.set_string(storage::SUB.NAME.index, name_of(next));
      *recno = uint32_t(++next);
      *key = storage::encode_key(d, rec.data());
      keys_.push_back(*key);
      return true;
    };
    storage::build_key_file(io_, "/k/SUBJECT.K01", d.key, pairs, size_t(64) << 20, "/k/SUBJECT.KTP",
                            "/k/SUBJECT.BLD");
    // Any non-zero result ends in a throw, so key() never dereferences a null key_.
    if (storage::KeyFile::open(io_, "/k/SUBJECT.K01", d.key, platform::Access::ReadOnly, &key_) !=
        0)
      throw FatalError{err::kInvalidKeyFile, 0, "/k/SUBJECT.K01", "open"};
  }
  storage::KeyFile& key() { return *key_; }
  // The index wraps, so callers may pass any i, but at least one key must have been built.
  const std::string& key_of(uint64_t i) const { return keys_[i % keys_.size()]; }

 private:
  // The order of these members matters: io_ is constructed on fs_, and key_ is opened through io_,
  // so destruction runs the other way, key_ first.
  platform::MemoryFileSystem fs_;
  storage::Io io_;
  std::unique_ptr<storage::KeyFile> key_;
  std::vector<std::string> keys_;
};

void BM_KeySeek(benchmark::State& state) {
  KeyFileBench kb(uint64_t(state.range(0)));
  kb.key().cache(0.25);
  storage::KeyEntry e;
  uint64_t i = 0;
  for (auto _ : state) {
    // 7919 shares no factor with 1000 or 100000, so the probes jump about yet reach every entry
    // before repeating: with 1000 entries they go 0, 919, 838. Each key sought is one that was put
    // in the file.
    benchmark::DoNotOptimize(kb.key().seek_ge(kb.key_of(i * 7919), 0, &e));
    ++i;
  }
}
BENCHMARK(BM_KeySeek)->Arg(1000)->Arg(100000);

void BM_KeyNextAfter(benchmark::State& state) {
  KeyFileBench kb(uint64_t(state.range(0)));
  storage::KeyEntry at, e;
  kb.key().first(&at);
  for (auto _ : state) {
    // After the last entry the walk starts again at the first, so it can run for any number of
    // iterations.
    if (!kb.key().next_after(at, &e)) kb.key().first(&e);
    // The entry just found becomes the next starting point, and the old one is reused as the
    // output, which avoids copying the entry.
    std::swap(at, e);
  }
}
BENCHMARK(BM_KeyNextAfter)->Arg(100000);

void BM_RecordGetString(benchmark::State& state) {
  RecordBuffer rec(decl_of(FileId::Subject));
  rec.set_string(storage::SUB.ADDRESS.index, "1200 Harbour Boulevard");
  for (auto _ : state) benchmark::DoNotOptimize(rec.get_string(storage::SUB.ADDRESS.index));
}
BENCHMARK(BM_RecordGetString);

void BM_RecordSetString(benchmark::State& state) {
  RecordBuffer rec(decl_of(FileId::Subject));
  for (auto _ : state) {
    rec.set_string(storage::SUB.NAME.index, "Doe, John");
    // Passing on the buffer's address makes the write count as used.
    benchmark::DoNotOptimize(rec.data());
  }
}
BENCHMARK(BM_RecordSetString);

void BM_RecordNumbers(benchmark::State& state) {
  RecordBuffer rec(decl_of(FileId::Contacts));
  double v = 1;
  for (auto _ : state) {
    rec.set_number(storage::CON.DATE.index, v);     // long
    rec.set_number(storage::CON.CONTACT.index, v);  // packed decimal
    // The product with 0 makes the second read part of the result without changing v: 1 gives 1 +
    // 1 * 0, then 2. The values run from 1 to 99999 and start over.
    v = rec.get_number(storage::CON.DATE.index) + rec.get_number(storage::CON.CONTACT.index) * 0;
    v = v >= 99999 ? 1 : v + 1;
  }
  benchmark::DoNotOptimize(v);
}
BENCHMARK(BM_RecordNumbers);

void BM_FormatDate(benchmark::State& state) {
  const auto p = Picture::D1();
  double day = 69035;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format(p, day));
    // A new day on every pass keeps the timing from resting on a single value.
    day = day >= 109211 ? 4 : day + 37;
  }
}
BENCHMARK(BM_FormatDate);

void BM_FormatTime(benchmark::State& state) {
  const auto p = Picture::T4();
  double t = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format(p, t));
    // Runs through 1, 12346, 24691 and so on, going back to 1 once the bound is reached.
    t = t >= 8640000 ? 1 : t + 12345;
  }
}
BENCHMARK(BM_FormatTime);

void BM_FormatPhonePattern(benchmark::State& state) {
  const auto p = Picture::P("(###) ###-####");
  // The ten digits fill the ten # places exactly; the number is too large for 32 bits but exact as
  // a double.
  for (auto _ : state) benchmark::DoNotOptimize(format(p, 5035551234.0));
}
BENCHMARK(BM_FormatPhonePattern);

void BM_FormatString(benchmark::State& state) {
  const auto p = Picture::S(30);
  for (auto _ : state) benchmark::DoNotOptimize(format(p, std::string_view("Doe, John")));
}
BENCHMARK(BM_FormatString);

}  // namespace
}  // namespace corvane

// Stands outside the namespaces because it defines the program's main, which reads the
// --benchmark_ options and runs what the BENCHMARK lines registered during static initialisation.
BENCHMARK_MAIN();

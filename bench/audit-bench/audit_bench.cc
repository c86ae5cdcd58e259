// corvane-audit-bench: timings of the audit trail (one JSON line each).
//
//   corvane-audit-bench add N ROUNDS DIR   N durable ADDs of a subject without the trail and
//                                          with it, in interleaved rounds (A, B, A, B ...),
//                                          each on a new folder; the medians of the per-round
//                                          ratios B/A of the ADDs and of the checkpoints
//                                          between them (every 64, as when the program waits)
//   corvane-audit-bench verify N DIR       a trail of N entries, then corvane-audit --verify
//   corvane-audit-bench due N DIR          N subjects (a contact for every second one, a
//                                          trail with an ADD for every fourth), then the
//                                          corvane-review due list
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/dates.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "storage/audit.h"
#include "storage/engine.h"
#include "tools/corvane-audit/audit_cli.h"
#include "tools/corvane-review/review_cli.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void fresh(const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
}

std::string name_of(uint64_t i) {
  char b[32];
  std::snprintf(b, sizeof b, "SUBJECT %09llu", static_cast<unsigned long long>(i));
  return b;
}

// Seconds for n durable adds into a new folder, with or without the trail: the ADDs alone
// (each ends with its log record flushed) and, apart, the checkpoints made after every 64 of
// them, as when the program waits for a key.
struct AddTimes {
  double adds = 0, checkpoints = 0;
};
AddTimes durable_adds(const std::string& dir, uint64_t n, bool audited) {
  fresh(dir);
  platform::PosixFileSystem fs;
  platform::SystemClock clock;
  storage::AuditTrail trail("bench", &clock);
  storage::Engine db(fs, dir, nullptr);
  db.CREATE(storage::FileId::Subject);
  if (audited) {
    trail.open(fs, dir);
    db.set_audit(&trail);
  }
  AddTimes t;
  for (uint64_t i = 0; i < n; ++i) {
    db.CLEAR(storage::FileId::Subject);
    db.set(storage::SUB.NAME, name_of(i));
    const auto a = Clock::now();
    db.ADD(storage::FileId::Subject);
    t.adds += seconds_since(a);
    if (i % 64 == 63 || i + 1 == n) {
      const auto c = Clock::now();
      db.checkpoint();
      t.checkpoints += seconds_since(c);
    }
  }
  db.close_all();
  db.set_audit(nullptr);
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int bench_add(uint64_t n, int rounds, const std::string& dir) {
  std::vector<double> add_ratios, checkpoint_ratios;
  AddTimes a_total, b_total;
  for (int r = 0; r < rounds; ++r) {
    const AddTimes a = durable_adds(dir + "/a", n, false);
    const AddTimes b = durable_adds(dir + "/b", n, true);
    a_total.adds += a.adds;
    b_total.adds += b.adds;
    a_total.checkpoints += a.checkpoints;
    b_total.checkpoints += b.checkpoints;
    add_ratios.push_back(b.adds / a.adds);
    checkpoint_ratios.push_back(b.checkpoints / a.checkpoints);
  }
  const double per = 1e6 / double(n * uint64_t(rounds));
  std::printf(
      "{\"bench\":\"durable_add\",\"n\":%llu,\"rounds\":%d,\"us_per_add_plain\":%.1f,"
      "\"us_per_add_audited\":%.1f,\"median_add_ratio\":%.3f,"
      "\"us_checkpoint_per_add_plain\":%.1f,\"us_checkpoint_per_add_audited\":%.1f,"
      "\"median_checkpoint_ratio\":%.3f}\n",
      static_cast<unsigned long long>(n), rounds, per * a_total.adds, per * b_total.adds,
      median(add_ratios), per * a_total.checkpoints, per * b_total.checkpoints,
      median(checkpoint_ratios));
  return 0;
}

int bench_verify(uint64_t n, const std::string& dir) {
  fresh(dir);
  platform::PosixFileSystem fs;
  platform::SystemClock clock;
  {
    storage::AuditTrail trail("bench", &clock);
    trail.open(fs, dir);
    storage::Io io(fs, nullptr);
    for (uint64_t i = 0; i < n;) {
      for (int k = 0; k < 10000 && i < n; ++k, ++i)
        trail.event({"PUT", name_of(i),
                     "file=SUBJECT.DAT rec=" + std::to_string(i + 1) +
                         " fields=SUB:MONIKER salt=0011223344556677 "
                         "SUB:MONIKER=00112233445566778899aabbccddeeff>"
                         "00112233445566778899aabbccddeeff"});
      trail.write(io);
      trail.committed();
    }
  }
  std::ostringstream out, err;
  const auto t = Clock::now();
  const int rc = audit_cli::run({dir, "--verify"}, fs, out, err);
  const double s = seconds_since(t);
  std::printf(
      "{\"bench\":\"verify\",\"entries\":%llu,\"bytes\":%llu,\"seconds\":%.3f,\"exit\":%d}\n",
      static_cast<unsigned long long>(n),
      static_cast<unsigned long long>(
          std::filesystem::file_size(dir + "/" + std::string(storage::kAuditName))),
      s, rc);
  return rc;
}

int bench_due(uint64_t n, const std::string& dir) {
  fresh(dir);
  platform::PosixFileSystem fs;
  platform::SystemClock clock;
  {
    storage::AuditTrail trail("bench", &clock);
    storage::EngineOptions o;
    o.durable = false;
    o.write_behind_bytes = 64u << 20;
    storage::Engine db(fs, dir, nullptr, o);
    for (int i = 0; i < storage::kFileCount; ++i) db.CREATE(storage::FileId(i));
    trail.open(fs, dir);
    for (uint64_t i = 0; i < n; ++i) {
      db.set_audit(i % 4 == 0 ? &trail : nullptr);
      db.CLEAR(storage::FileId::Subject);
      db.set(storage::SUB.NAME, name_of(i));
      db.ADD(storage::FileId::Subject);
      if (i % 2 == 0) {
        db.set_audit(nullptr);
        db.CLEAR(storage::FileId::Contacts);
        db.set(storage::CON.NAME, name_of(i));
        db.set(storage::CON.DATE,
               double(dates::day_number(2000 + int(i % 27), 1 + int(i % 12), 1)));
        db.ADD(storage::FileId::Contacts);
      }
    }
    db.set_audit(nullptr);
    db.checkpoint();
    db.close_all();
  }
  std::ostringstream out, err;
  const auto t = Clock::now();
  const int rc = review_cli::run({dir}, fs, clock, "", out, err);
  const double s = seconds_since(t);
  const std::string text = out.str();
  std::printf(
      "{\"bench\":\"due_list\",\"subjects\":%llu,\"due\":%lld,\"seconds\":%.3f,\"exit\":%d}\n",
      static_cast<unsigned long long>(n),
      static_cast<long long>(std::count(text.begin(), text.end(), '\n')), s, rc);
  if (rc != 0) std::fputs(err.str().c_str(), stderr);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "add") return bench_add(std::stoull(a[1]), std::stoi(a[2]), a[3]);
  if (a.size() == 3 && a[0] == "verify") return bench_verify(std::stoull(a[1]), a[2]);
  if (a.size() == 3 && a[0] == "due") return bench_due(std::stoull(a[1]), a[2]);
  std::fputs("usage: corvane-audit-bench add N ROUNDS DIR | verify N DIR | due N DIR\n", stderr);
  return 2;
}

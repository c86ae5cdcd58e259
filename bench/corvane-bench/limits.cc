/*
 * Times the bare work under the bench's figures with no engine in the way. measure_limits builds a
 * sorted key array and a block of records, runs three in-memory loops over both, then times
 * flushes on a temporary file. cat_seconds stands apart and needs no earlier call. SharedFigure
 * keeps a double in memory that parent and child still share after a fork.
 */
#include "bench/corvane-bench/limits.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>

#include "bench/corvane-bench/names.h"

namespace corvane::bench {
namespace {

constexpr size_t kRecordBytes = 552;
constexpr int kPageRows = 15;
constexpr int kSyncRounds = 21;
constexpr size_t kChunk = 128 * 1024;

// Room for a 30-character name and its terminator; recno is the row in the record block.
struct Entry {
  char key[31];
  uint32_t recno;
};

template <class F>
double seconds_of(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// n must be above zero, since the in-memory figures are divided by it.
MachineLimits measure_limits(uint64_t n, const std::string& dir) {
  MachineLimits l;
  std::vector<Entry> keys(n);
  for (uint64_t i = 0; i < n; ++i) {
    const std::string name = name_of(i);
    std::memset(keys[i].key, 0, sizeof keys[i].key);
    // At most 30 bytes are copied, so the last zero from memset stays and strcmp finds an end.
    std::memcpy(keys[i].key, name.data(), std::min(name.size(), sizeof keys[i].key - 1));
    keys[i].recno = uint32_t(i);
  }
  // Only the keys move; the records stay in creation order, so a walk in key order jumps about the
  // record block.
  std::sort(keys.begin(), keys.end(),
            [](const Entry& a, const Entry& b) { return std::strcmp(a.key, b.key) < 0; });
  // Names are made before the clock starts, so the loops time searches and copies alone.
  std::vector<std::string> probes(n), pages(n);
  for (uint64_t k = 0; k < n; ++k) {
    probes[k] = name_of(mix(k) % n);  // the names the engine's lookups ask for
    pages[k] = name_of(mix(k + 0x77) % n);
  }
  std::vector<char> records(n * kRecordBytes, 'x');
  std::vector<char> out(kRecordBytes * kPageRows);
  auto find = [&](const std::string& p) {
    return std::lower_bound(keys.begin(), keys.end(), p, [](const Entry& e, const std::string& k) {
      return std::strcmp(e.key, k.c_str()) < 0;
    });
  };
  // Volatile writes must happen, which keeps the compiler from dropping the loops as dead work.
  volatile unsigned sink = 0;
  l.point_lookup_us =
      seconds_of([&] {
        for (uint64_t k = 0; k < n; ++k) {
          auto it = find(probes[k]);
          if (it == keys.end()) continue;
          std::memcpy(out.data(), &records[size_t(it->recno) * kRecordBytes], kRecordBytes);
          sink = sink + unsigned(out[7]);
        }
      }) *
      1e6 / double(n);
  l.page_scroll_us = seconds_of([&] {
                       for (uint64_t k = 0; k < n; ++k) {
                         auto it = find(pages[k]);
                         // A page that starts near the last key is cut short, so fewer than 15
                         // rows may be copied.
                         for (int r = 0; r < kPageRows && it != keys.end(); ++r, ++it)
                           std::memcpy(out.data() + r * kRecordBytes,
                                       &records[size_t(it->recno) * kRecordBytes], kRecordBytes);
                         sink = sink + unsigned(out[9]);
                       }
                     }) *
                     1e6 / double(n);
  l.ordered_scan_us =
      seconds_of([&] {
        for (const Entry& e : keys) {
          std::memcpy(out.data(), &records[size_t(e.recno) * kRecordBytes], kRecordBytes);
          sink = sink + unsigned(out[3]);
        }
      }) *
      1e6 / double(n);
  // One flush: a 512-byte write over the same place of a file that does not grow.
  const std::string path = dir + "/limits.sync";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error(path + ": cannot be made");
  char block[512] = {};
  std::vector<double> syncs;
  for (int r = 0; r < kSyncRounds; ++r) {
    block[0] = char(r);
    if (::pwrite(fd, block, sizeof block, 0) != ssize_t(sizeof block)) break;
    // The clock covers the flush alone, not the pwrite. The first round extends the empty file and
    // later ones overwrite it; the median (index 10 of 21) keeps that odd one out.
    syncs.push_back(seconds_of([&] { ::fdatasync(fd); }));
  }
  ::close(fd);
  ::unlink(path.c_str());
  if (!syncs.empty()) {
    std::sort(syncs.begin(), syncs.end());
    l.fdatasync_us = syncs[syncs.size() / 2] * 1e6;
  }
  return l;
}

double cat_seconds(const std::vector<std::string>& files, uint64_t out_bytes,
                   const std::string& dir, uint64_t* read_bytes) {
  std::vector<char> buf(kChunk);
  uint64_t total = 0;
  const std::string out_path = dir + "/limits.out";
  const double secs = seconds_of([&] {
    for (const std::string& f : files) {
      const int fd = ::open(f.c_str(), O_RDONLY);
      if (fd < 0) continue;
      ssize_t got;
      while ((got = ::read(fd, buf.data(), buf.size())) > 0) total += uint64_t(got);
      ::close(fd);
    }
    const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    std::memset(buf.data(), 'x', buf.size());
    for (uint64_t left = out_bytes; left > 0;) {
      // For example, 300000 bytes go out as 131072, 131072 and 37856.
      const size_t len = size_t(std::min<uint64_t>(left, buf.size()));
      if (::write(fd, buf.data(), len) != ssize_t(len)) break;
      left -= len;
    }
    ::close(fd);
  });
  ::unlink(out_path.c_str());
  if (read_bytes) *read_bytes = total;
  return secs;
}

// Construct it before the fork: with a private mapping the child would write to its own copy and
// the parent would still read 0.
SharedFigure::SharedFigure() {
  void* p =
      ::mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  value_ = static_cast<double*>(p);
  *value_ = 0;
}

SharedFigure::~SharedFigure() { ::munmap(value_, sizeof(double)); }

}  // namespace corvane::bench

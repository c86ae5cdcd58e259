// The raw cost of a flush on the bench's disk, to put the durable inserts beside.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/corvane-bench/runner.h"

namespace corvane::bench {
namespace {

constexpr size_t kWrite = 512;

// n rounds of a 512-byte write then fdatasync; `grow` appends, else overwrites block i of a
// file written and flushed beforehand. Returns the seconds taken.
double rounds(const std::string& path, uint64_t n, bool grow) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  std::vector<char> block(kWrite, 'x');
  if (!grow) {
    for (uint64_t i = 0; i < n; ++i)
      if (::pwrite(fd, block.data(), kWrite, off_t(i * kWrite)) != ssize_t(kWrite)) break;
    ::fsync(fd);
  }
  auto t0 = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < n; ++i) {
    if (::pwrite(fd, block.data(), kWrite, off_t(i * kWrite)) != ssize_t(kWrite) ||
        ::fdatasync(fd) != 0) {
      ::close(fd);
      throw std::runtime_error("write or flush failed on " + path);
    }
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ::close(fd);
  ::unlink(path.c_str());
  return secs;
}

}  // namespace

void print_flush_cost(const std::string& dir, uint64_t n) {
  for (bool grow : {false, true}) {
    double secs = rounds(dir + "/flush.tmp", n, grow);
    std::printf(
        "{\"scenario\": \"%s\", \"engine\": \"disk\", \"n\": %llu, \"seconds\": %.6f, "
        "\"per_op_us\": %.3f}\n",
        grow ? "flush_growing" : "flush_in_place", static_cast<unsigned long long>(n), secs,
        secs * 1e6 / double(n));
  }
  std::fflush(stdout);
}

}  // namespace corvane::bench

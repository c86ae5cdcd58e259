/*
 * Reads this process's memory figures from the kernel; a sampling thread keeps the highest private
 * one in an atomic until stop() joins it.
 */
#include "bench/corvane-bench/memory.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace corvane::bench {

double peak_rss_mb() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  // Linux reports ru_maxrss in KiB, so 2048 gives 2.0.
  return double(ru.ru_maxrss) / 1024.0;
}

double private_mb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "RssAnon: %lf", &kb) == 1) break;
  std::fclose(f);
  return kb / 1024.0;
}

// thread_ is declared last, so stop_ and peak_ are initialised before the thread reads them.
PrivatePeak::PrivatePeak()
    : thread_([this] {
        while (!stop_.load()) {
          const double now = private_mb();
          if (now > peak_.load()) peak_.store(now);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      }) {}

double PrivatePeak::stop() {
  if (thread_.joinable()) {
    stop_.store(true);
    thread_.join();
    // Catches growth since the thread's last sample.
    const double now = private_mb();
    if (now > peak_.load()) peak_.store(now);
  }
  return peak_.load();
}

}  // namespace corvane::bench

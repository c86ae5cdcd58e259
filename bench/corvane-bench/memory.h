// What a bench process holds in memory, for the JSON lines of every bench scenario.
//
// Two figures, because the engine reads its files through a shared mapping: the peak
// resident set counts the file pages those reads touched (page cache the kernel may take
// back), the private figure only the process's own memory (heap, caches, buffers).
#pragma once

#include <atomic>
#include <thread>

namespace corvane::bench {

// The peak resident set of this process so far, in MB.
double peak_rss_mb();

// The private (anonymous) resident memory now, in MB.
double private_mb();

// Samples private_mb() every 2 ms on a thread of its own, from construction to stop().
class PrivatePeak {
 public:
  PrivatePeak();
  ~PrivatePeak() { stop(); }
  PrivatePeak(const PrivatePeak&) = delete;
  PrivatePeak& operator=(const PrivatePeak&) = delete;
  // Ends the sampling (once) and returns the most seen, in MB.
  double stop();
  double peak_mb() const { return peak_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> peak_{0};
  std::thread thread_;
};

}  // namespace corvane::bench

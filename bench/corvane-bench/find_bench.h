// corvane-bench find N DIR: the Find scenario (find_bench.cc).
#pragma once

#include <cstdint>
#include <string>

namespace corvane::bench {

// Runs the scenario on N subjects and N contacts in DIR/find; returns the exit status.
int run_find_bench(uint64_t n, const std::string& dir);

}  // namespace corvane::bench

// corvane-bench SCENARIO N DIR [--sqlite]
//
// Times the keyed file engine on SUBJECT.DAT in DIR and prints one JSON line per scenario:
//   {"scenario": ..., "engine": "corvane", "n": ..., "seconds": ..., "per_op_us": ...,
//    "peak_rss_mb": ...}
// Scenarios: durable_insert, bulk_insert, point_lookup, ordered_scan, page_scroll, build,
// or all (durable_insert then runs with at most 2000 records). With --sqlite the same
// scenarios run on SQLite too, each line with "engine": "sqlite". Each scenario runs in a
// child process of its own, so that its peak resident memory is its own.
// corvane-bench find N DIR runs the Find scenario (find_bench.cc).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "base/errors.h"
#include "tools/corvane-bench/find_bench.h"
#include "tools/corvane-bench/runner.h"

namespace corvane::bench {
namespace {

constexpr uint64_t kDurableMaxInAll = 2000;
const char* const kScenarios[] = {"durable_insert", "bulk_insert", "point_lookup",
                                  "ordered_scan",   "page_scroll", "build"};

int usage() {
  std::fprintf(stderr,
               "usage: corvane-bench SCENARIO N DIR [--sqlite]\n"
               "  SCENARIO: durable_insert bulk_insert point_lookup ordered_scan page_scroll build all\n"
               "  find: the Find index and its queries on N subjects and N contacts\n");
  return 2;
}

uint64_t run_scenario(Runner& r, const std::string& s, uint64_t n) {
  if (s == "durable_insert") return r.durable_insert(n);
  if (s == "bulk_insert") return r.bulk_insert(n);
  if (s == "point_lookup") return r.point_lookup(n);
  if (s == "ordered_scan") return r.ordered_scan();
  if (s == "page_scroll") return r.page_scroll(n);
  return r.build();
}

// Runs one scenario in a child process; returns false when it failed.
bool run_child(const std::string& engine, const std::string& scenario, uint64_t n,
               const std::string& dir, const std::string& durable_dir) {
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int status = 0;
    try {
      auto r = engine == "sqlite" ? make_sqlite(dir, durable_dir) : make_corvane(dir, durable_dir);
      // Scenarios that read need the file of n records: made untimed when missing.
      bool reads = scenario != "durable_insert" && scenario != "bulk_insert";
      if (reads && r->records() != n) r->bulk_insert(n);
      auto t0 = std::chrono::steady_clock::now();
      uint64_t ops = run_scenario(*r, scenario, n);
      double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      struct rusage ru {};
      ::getrusage(RUSAGE_SELF, &ru);
      std::printf(
          "{\"scenario\": \"%s\", \"engine\": \"%s\", \"n\": %llu, \"seconds\": %.6f, "
          "\"per_op_us\": %.3f, \"peak_rss_mb\": %.1f}\n",
          scenario.c_str(), engine.c_str(), static_cast<unsigned long long>(ops), secs,
          ops ? secs * 1e6 / double(ops) : 0.0, double(ru.ru_maxrss) / 1024.0);
    } catch (const FatalError& e) {
      std::fprintf(stderr, "%s %s: fatal error %d (%s) %s %s\n", engine.c_str(), scenario.c_str(),
                   e.code, std::string(error_text(e.code)).c_str(), e.file.c_str(), e.detail.c_str());
      status = 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s %s: %s\n", engine.c_str(), scenario.c_str(), e.what());
      status = 1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  using namespace corvane::bench;
  if (argc < 4) return usage();
  std::string scenario = argv[1];
  char* end = nullptr;
  uint64_t n = std::strtoull(argv[2], &end, 10);
  if (!end || *end || n == 0) return usage();
  std::string dir = argv[3];
  if (scenario == "find") return run_find_bench(n, dir);
  bool sqlite = argc > 4 && std::string(argv[4]) == "--sqlite";
  std::vector<std::string> list;
  if (scenario == "all") {
    list.assign(std::begin(kScenarios), std::end(kScenarios));
  } else {
    bool known = false;
    for (const char* s : kScenarios) known = known || scenario == s;
    if (!known) return usage();
    list.push_back(scenario);
  }
#ifndef CORVANE_BENCH_SQLITE
  if (sqlite) {
    std::fprintf(stderr, "corvane-bench: built without SQLite\n");
    return 2;
  }
#endif
  const std::string durable_dir = dir + "/durable";
  ::mkdir(dir.c_str(), 0777);
  ::mkdir(durable_dir.c_str(), 0777);
  bool ok = true;
  for (const std::string& s : list) {
    uint64_t count = (scenario == "all" && s == "durable_insert" && n > kDurableMaxInAll) ? kDurableMaxInAll : n;
    ok = run_child("corvane", s, count, dir, durable_dir) && ok;
    if (sqlite) ok = run_child("sqlite", s, count, dir, durable_dir) && ok;
  }
  return ok ? 0 : 1;
}

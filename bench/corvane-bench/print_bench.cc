// corvane-print-bench N DIR [ROUNDS]: the subject list print-out of N subjects against
// reading the same file in key order.
//
// Builds SUBJECT.DAT with N subjects in DIR when it does not hold them (untimed), then times
// in rounds, side by side: ordered_scan (SET on the name key and NEXT to the end, as
// corvane-bench does) and SUB_LIST printing every subject to DIR/PRN.TXT through the
// program's own file printer, with a keyboard whose every look is a poll() system call as on
// a terminal. Prints one JSON line per scenario with the median of the rounds, the printer
// writes and keyboard looks per printed line and the bytes printed, and a last line with the
// ratio of the print-out's time to the scan's.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "platform/terminal.h"
#include "procedures/procedures.h"
#include "runtime/runtime.h"
#include "storage/engine.h"
#include "bench/corvane-bench/memory.h"
#include "bench/corvane-bench/names.h"

namespace corvane::bench {
namespace {

using storage::FileId;
using storage::SUB;

constexpr int kDefaultRounds = 3;

// A keyboard nobody types on: each look is a poll() of an empty pipe, the system call a
// terminal's look costs.
class IdleTerminal : public platform::Terminal {
 public:
  IdleTerminal() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~IdleTerminal() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void present(const platform::CellGrid&) override {}
  uint16_t read_key() override { throw platform::ScriptExhausted{}; }
  bool key_waiting() override {
    ++looks;
    pollfd p{fds_[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  void beep(int, int) override {}
  void set_cursor(int, int, platform::CursorShape) override {}
  long looks = 0;

 private:
  int fds_[2];
};

// The file printer, counting its writes and bytes.
class CountingPrinter : public platform::Printer {
 public:
  explicit CountingPrinter(std::string path) : file_(std::move(path)) {}
  int open() override { return file_.open(); }
  int close() override { return file_.close(); }
  int write(std::string_view bytes) override {
    ++writes;
    this->bytes += bytes.size();
    return file_.write(bytes);
  }
  size_t written() const override { return file_.written(); }
  long writes = 0;
  uint64_t bytes = 0;

 private:
  platform::FilePrinter file_;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Live records of a file that was only ever added to: the slot count in its header.
uint64_t subjects_on_file(platform::FileSystem& fs, const std::string& dir) {
  std::unique_ptr<platform::File> f;
  if (fs.open(dir + "/SUBJECT.DAT", platform::Access::ReadOnly, false, &f) != 0) return 0;
  uint8_t h[9] = {};
  size_t got = 0;
  if (f->read_at(0, h, sizeof h, &got) != 0 || got != sizeof h) return 0;
  return uint64_t(h[5]) | uint64_t(h[6]) << 8 | uint64_t(h[7]) << 16 | uint64_t(h[8]) << 24;
}

void build_file(platform::FileSystem& fs, const std::string& dir, uint64_t n) {
  storage::Engine db(fs, dir, nullptr, storage::EngineOptions{.durable = false});
  db.CREATE(FileId::Subject);
  for (uint64_t i = 0; i < n; ++i) {
    fill_subject(i, db.record(FileId::Subject));
    db.ADD(FileId::Subject);
  }
}

double ordered_scan(platform::FileSystem& fs, const std::string& dir, uint64_t* rows) {
  storage::Engine db(fs, dir, nullptr, storage::EngineOptions{.durable = false});
  db.OPEN(FileId::Subject);
  const auto t0 = std::chrono::steady_clock::now();
  db.SET(SUB.SUB_KEY);
  *rows = 0;
  while (!db.EOF_(FileId::Subject)) {
    db.NEXT(FileId::Subject);
    if (db.ERRORCODE() != 0) break;
    ++*rows;
  }
  return seconds_since(t0);
}

struct PrintRound {
  double seconds = 0;
  long writes = 0, looks = 0;
  uint64_t bytes = 0;
};

PrintRound print_sub_list(platform::FileSystem& fs, const std::string& dir) {
  const std::string prn = dir + "/PRN.TXT";
  ::unlink(prn.c_str());
  IdleTerminal term;
  platform::FixedClock clock{{2026, 12, 22, 10, 30, 0, 0}};
  CountingPrinter printer(prn);
  Runtime rt(Seams{term, clock, printer, fs, dir, "", storage::EngineOptions{.durable = false}});
  const auto t0 = std::chrono::steady_clock::now();
  SUB_LIST(rt);
  PrintRound r;
  r.seconds = seconds_since(t0);
  r.writes = printer.writes;
  r.looks = term.looks;
  r.bytes = printer.bytes;
  ::unlink(prn.c_str());
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  using namespace corvane::bench;
  if (argc < 3) {
    std::fputs("usage: corvane-print-bench N DIR [ROUNDS]\n", stderr);
    return 2;
  }
  const uint64_t n = std::strtoull(argv[1], nullptr, 10);
  const std::string dir = argv[2];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : kDefaultRounds;
  if (n == 0) return 2;
  try {
    corvane::platform::PosixFileSystem fs;
    if (subjects_on_file(fs, dir) != n) build_file(fs, dir, n);
    std::vector<double> scans, prints;
    uint64_t rows = 0;
    PrintRound last;
    for (int r = 0; r < rounds; ++r) {
      scans.push_back(ordered_scan(fs, dir, &rows));
      last = print_sub_list(fs, dir);
      prints.push_back(last.seconds);
    }
    const double scan = median(scans), print = median(prints);
    const double lines = static_cast<double>(rows);
    std::printf(
        "{\"scenario\": \"ordered_scan\", \"n\": %llu, \"seconds\": %.3f, \"per_row_us\": %.3f}\n",
        static_cast<unsigned long long>(rows), scan, scan * 1e6 / lines);
    std::printf(
        "{\"scenario\": \"sub_list_print\", \"n\": %llu, \"seconds\": %.3f, \"per_line_us\": %.3f, "
        "\"printer_writes_per_line\": %.4f, \"keyboard_looks_per_line\": %.4f, \"printed_mb\": "
        "%.1f, "
        "\"peak_rss_mb\": %.1f}\n",
        static_cast<unsigned long long>(rows), print, print * 1e6 / lines,
        static_cast<double>(last.writes) / lines, static_cast<double>(last.looks) / lines,
        static_cast<double>(last.bytes) / 1e6, peak_rss_mb());
    std::printf("{\"ratio\": \"sub_list_print / ordered_scan\", \"value\": %.2f}\n", print / scan);
  } catch (const corvane::FatalError& e) {
    std::fprintf(stderr, "corvane-print-bench: fatal error %d %s\n", e.code, e.file.c_str());
    return 1;
  }
  return 0;
}

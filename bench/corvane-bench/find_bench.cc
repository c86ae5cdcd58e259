// The Find scenario: N subjects and N contacts with notes of generated words (with a few
// known rare ones), then side by side in one run:
//   - the index build for the whole set, its size on disk and the peak memory of the
//     process that builds it; beside it the key rebuild of N subjects (the "build"
//     scenario) and SQLite's own bulk insert of N subjects;
//   - for one rare word, two common words, a prefix and a telephone number: the time to
//     the first page of matches (15 rows) through the index, and a full scan of the same
//     files for the same matches (every record read and tested);
//   - typing a query one key at a time: the time from a key to its first page through the
//     index alone, and in the Find window of the program (the key read, the matches asked
//     for, the window drawn and rendered as a terminal is sent it) until the next key is
//     read. Compare the window's figure with corvane-table-bench's per-key time of the
//     subject list at 10,000 subjects.
// Each measure runs in a child process of its own so that its peak memory is its own;
// one JSON line each. The generated files are kept in DIR/find and reused when they hold
// N records.
#include "bench/corvane-bench/find_bench.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "platform/renderer.h"
#include "procedures/tables/find.h"
#include "runtime/runtime.h"
#include "search/index.h"
#include "storage/engine.h"
#include "bench/corvane-bench/child.h"
#include "bench/corvane-bench/memory.h"
#include "bench/corvane-bench/names.h"
#include "bench/corvane-bench/runner.h"

namespace corvane::bench {
namespace {

using storage::CON;
using storage::FileId;
using storage::SUB;

constexpr int kNoteWords = 45;
constexpr uint64_t kVocabulary = 20000;
constexpr int kRepeats = 7;  // runs of each first-page query; the fastest is kept
constexpr size_t kPage = 15;
constexpr uint64_t kRareEvery = 200000;  // one note in this many holds the rare word
constexpr uint64_t kPhoneEvery = 333333;

const char* const kSyllables[] = {"BA", "KO", "RI", "TE", "LU", "MA", "ZO", "PE", "NI", "SA",
                                  "DU", "GO", "VE", "HA", "MI", "TO", "RA", "CE", "LO", "FU"};
// Common words: each in about one note in ten.
const char* const kCommon[] = {"RED", "CAR", "BLACK", "CORNER", "SEEN", "MALE", "HOUSE", "STORE"};
const char* const kFirst[] = {"JOSE",  "MARIA",   "JUAN",   "LUIS",  "CARLOS", "ANA",
                              "JOHN",  "MICHAEL", "DAVID",  "JAMES", "ROBERT", "LINDA",
                              "ROSA",  "PEDRO",   "MIGUEL", "SARA",  "DANIEL", "JORGE",
                              "ELENA", "PAUL",    "MARK",   "LISA",  "TONY",   "RAUL"};
const char* const kCities[] = {"SANTA ANA CA", "ANAHEIM CA",      "ORANGE CA",    "IRVINE CA",
                               "TUSTIN CA",    "GARDEN GROVE CA", "FULLERTON CA", "COSTA MESA CA"};
const char* const kMakes[] = {"HOND", "TOYO", "FORD", "CHEV", "NISS", "DODG"};
const char* const kColors[] = {"RED", "BLK", "WHI", "BLU", "GRY", "SIL"};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string word(uint64_t k) {
  std::string w;
  uint64_t x = mix(k + 1);
  const int n = 2 + int(x % 3);
  for (int i = 0; i < n; ++i) {
    x = mix(x);
    w += kSyllables[x % 20];
  }
  return w;
}

// The note of contact i: words of a roughly Zipf-like spread, the common ones often.
std::string note_of(uint64_t i) {
  std::string s;
  uint64_t x = mix(i ^ 0xC0FFEE);
  for (int k = 0; k < kNoteWords; ++k) {
    x = mix(x + uint64_t(k));
    std::string w;
    if (x % 100 < 2) w = kCommon[(x >> 8) % 8];
    else w = word(uint64_t(std::pow(double(kVocabulary), double(x % 10007) / 10007.0)));
    if (s.size() + w.size() + 1 > 300) break;
    if (!s.empty()) s += ' ';
    s += w;
  }
  if (i % kRareEvery == 7) s.replace(0, 9, "ZEPHYRINE");
  return s;
}

template <size_t N>
const char* pick(const char* const (&list)[N], uint64_t x) {
  return list[x % N];
}

std::string digits(uint64_t x, int n) {
  std::string d;
  for (int i = 0; i < n; ++i, x /= 10) d += char('0' + x % 10);
  return d;
}

// Subject i: a name of a common first name and one of 20,000 surnames, and the fields an
// officer fills in, about half of them for any one subject.
void fill_find_subject(uint64_t i, storage::Engine& db) {
  db.CLEAR(FileId::Subject);
  uint64_t x = mix(i * 0x9E37 + 1);
  auto next = [&x] { return x = mix(x); };
  db.set(SUB.NAME, std::string(pick(kFirst, next())) + " " + char('A' + next() % 26) + " " +
                       word(next() % 20000));
  if (next() % 2) db.set(SUB.MONIKER, word(next() % 3000));
  if (next() % 3 == 0) db.set(SUB.GANGNAME, word(next() % 300) + " LOCOS");
  db.set(SUB.ADDRESS, std::to_string(next() % 9999 + 1) + " " + word(next() % 5000) + " ST");
  db.set(SUB.CITYSTATE, pick(kCities, next()));
  db.set(SUB.PHONE, double(next() % 9000000000ull + 1000000000ull));
  db.set(SUB.ZIP, double(next() % 900000000ull + 100000000ull));
  db.set(SUB.SSN, double(next() % 900000000ull + 100000000ull));
  db.set(SUB.SEX, "M");
  db.set(SUB.DOB, double(60000 + next() % 20000));
  if (next() % 2) db.set(SUB.DLNUMBER, std::string(1, char('A' + next() % 26)) + digits(next(), 7));
  if (next() % 2) {
    db.set(SUB.LICENSENUM, digits(next(), 1) + char('A' + next() % 26) + char('A' + next() % 26) +
                               char('A' + next() % 26) + digits(next(), 3));
    db.set(SUB.MAKE, pick(kMakes, next()));
    db.set(SUB.COLOR, pick(kColors, next()));
  }
  if (next() % 4 == 0) db.set(SUB.PROBATION, word(next() % 200) + " PC");
}

std::unique_ptr<storage::Engine> open_folder(platform::FileSystem& fs, const std::string& dir,
                                             bool create) {
  storage::EngineOptions o;
  o.durable = false;
  auto db = std::make_unique<storage::Engine>(fs, dir, nullptr, o);
  for (int i = 0; i < storage::kFileCount; ++i) {
    db->OPEN(FileId(i));
    if (db->ERRORCODE() == err::kFileNotFound && create) db->CREATE(FileId(i));
    else if (db->ERRORCODE() != 0) throw FatalError{db->ERRORCODE(), 0, dir, "open"};
  }
  return db;
}

bool generated(platform::FileSystem& fs, const std::string& dir, uint64_t n) {
  if (!fs.exists(dir + "/SUBJECT.DAT") || !fs.exists(dir + "/CONTACTS.DAT")) return false;
  auto db = open_folder(fs, dir, false);
  return db->slot_count(FileId::Subject) == n && db->slot_count(FileId::Contacts) == n;
}

void generate(platform::FileSystem& fs, const std::string& dir, uint64_t n) {
  for (const char* f : {"SUBJECT", "CONTACTS", "ASSOCIAT", "RELCASE", "HISTORY", "ADDRESS"})
    for (const char* e : {".DAT", ".K01", ".MEM"}) fs.remove(dir + "/" + f + e);
  fs.remove(dir + "/" + std::string(search::kIndexName));
  auto db = open_folder(fs, dir, true);
  std::vector<std::string> subject_names(n);
  for (uint64_t i = 0; i < n; ++i) {
    fill_find_subject(i, *db);
    if (i % kPhoneEvery == 11) db->set(SUB.PHONE, 7145550199.0);
    db->ADD(FileId::Subject);
    subject_names[i] = db->str(SUB.NAME);
  }
  for (uint64_t i = 0; i < n; ++i) {
    db->CLEAR(FileId::Contacts);
    db->set(CON.NAME, subject_names[mix(i) % n]);
    db->set(CON.DATE, double(80000 + i % 9000));
    db->set(CON.OFFICER, "ABC");
    db->set(CON.LOCATION, word(i % 5000) + " AND " + word((i >> 3) % 5000));
    db->memo(CON.TEXT).set_text(note_of(i));
    db->ADD(FileId::Contacts);
  }
}

struct QueryCase {
  const char* what;
  const char* query;
};
const QueryCase kQueries[] = {
    {"rare word", "zephyrine"},
    {"two common words", "red car"},
    {"prefix", "koma"},
    {"phone number", "555-0199"},
};

// A terminal for typing into the Find window. Each key arrives `gap` after the one before it
// (with gap 0, as soon as the window asks for it, so that the window answers every key with
// no other waiting, as it does for a slow typist). Every frame is rendered as the program's
// renderer would send it. Per key it times, from the key's arrival: its echo (the first frame
// presented once it was read) and its rows (the last frame before the next key was read).
class TypistTerminal : public platform::Terminal {
 public:
  using Clock = std::chrono::steady_clock;
  TypistTerminal(std::vector<uint16_t> keys, Clock::duration gap)
      : keys_(std::move(keys)), gap_(gap) {}
  void present(const platform::CellGrid& grid) override {
    bytes_ += renderer_.frame(grid, platform::CursorState{}).size();
    const auto now = Clock::now();
    if (next_ == 0) return;
    if (!echoed_) {
      echo_.push_back(seconds(now - arrived_));
      echoed_ = true;
    }
    last_present_ = now;
  }
  uint16_t read_key() override {
    auto now = Clock::now();
    if (next_ > 0) rows_.push_back(seconds(last_present_ - arrived_));
    if (next_ == keys_.size()) throw platform::ScriptExhausted{};
    const auto due = next_ == 0 || gap_ == Clock::duration::zero() ? now : arrived_ + gap_;
    while (now < due) now = Clock::now();
    arrived_ = due;
    echoed_ = false;
    last_present_ = now;
    return keys_[next_++];
  }
  bool key_waiting() override {
    return gap_ != Clock::duration::zero() && next_ > 0 && next_ < keys_.size() &&
           Clock::now() >= arrived_ + gap_;
  }
  void beep(int, int) override {}
  void set_cursor(int, int, platform::CursorShape) override {}

  // Per key, from its arrival, in seconds.
  const std::vector<double>& echo() const { return echo_; }
  const std::vector<double>& rows() const { return rows_; }
  uint64_t bytes() const { return bytes_; }

 private:
  static double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
  std::vector<uint16_t> keys_;
  Clock::duration gap_;
  size_t next_ = 0;
  Clock::time_point arrived_, last_present_;
  bool echoed_ = true;
  std::vector<double> echo_, rows_;
  platform::Renderer renderer_{platform::RenderOptions{}};
  uint64_t bytes_ = 0;
};

struct Spread {
  double mean = 0, median = 0, worst = 0;
  size_t worst_at = 0;
};
Spread spread(std::vector<double> t) {
  Spread s;
  if (t.empty()) return s;
  for (size_t k = 0; k < t.size(); ++k) {
    s.mean += t[k] / double(t.size());
    if (t[k] > t[s.worst_at]) s.worst_at = k;
  }
  s.worst = t[s.worst_at];
  std::sort(t.begin(), t.end());
  s.median = t[t.size() / 2];
  return s;
}

// Typing `typed` and then Backspace to empty into the Find window, keys `gap_ms` apart (0:
// each as soon as it is asked for). One JSON line.
void type_into_find_window(const std::string& dir, double gap_ms) {
  const std::string typed = "red car koma";
  std::vector<uint16_t> keys;
  for (char c : typed) keys.push_back(uint16_t(uint8_t(c)));
  for (size_t i = 0; i < typed.size(); ++i) keys.push_back(key::kBackspace);
  TypistTerminal term(keys, std::chrono::duration_cast<TypistTerminal::Clock::duration>(
                                std::chrono::duration<double, std::milli>(gap_ms)));
  platform::FixedClock clock{{2026, 12, 22, 10, 30, 0, 0}};
  platform::MemoryPrinter printer;
  platform::PosixFileSystem files;
  Runtime rt(Seams{term, clock, printer, files, dir, "", storage::EngineOptions{.durable = false}});
  for (int i = 0; i < storage::kFileCount; ++i) {
    rt.db.OPEN(FileId(i));
    if (rt.db.ERRORCODE() != 0) throw FatalError{rt.db.ERRORCODE(), 0, dir, "open"};
  }
  if (!rt.finder.current()) throw std::runtime_error("index not current");
  try {
    tables::FIND(rt);
  } catch (const platform::ScriptExhausted&) {}
  if (term.rows().empty()) throw std::runtime_error("no keys timed");
  const Spread echo = spread(term.echo()), rows = spread(term.rows());
  // The line as the slowest key left it.
  auto line_after = [&](size_t k) {
    return typed.substr(0, k < typed.size() ? k + 1 : 2 * typed.size() - k - 1);
  };
  std::printf(
      "{\"scenario\": \"find_window_per_key\", \"typed\": \"%s then Backspace to empty\", "
      "\"gap_ms\": %.1f, \"keys\": %zu, \"echo_mean_ms\": %.3f, \"echo_median_ms\": %.3f, "
      "\"echo_worst_ms\": %.3f, \"echo_worst_line\": \"%s\", \"rows_mean_ms\": %.3f, "
      "\"rows_median_ms\": %.3f, \"rows_worst_ms\": %.3f, \"rows_worst_line\": \"%s\", "
      "\"bytes_per_key\": %.0f, \"peak_rss_mb\": %.1f}\n",
      typed.c_str(), gap_ms, term.rows().size(), echo.mean * 1e3, echo.median * 1e3,
      echo.worst * 1e3, line_after(echo.worst_at).c_str(), rows.mean * 1e3, rows.median * 1e3,
      rows.worst * 1e3, line_after(rows.worst_at).c_str(),
      double(term.bytes()) / double(term.rows().size()), peak_rss_mb());
}

// The first page of q through the index, the best of kRepeats, each on a fresh index so that
// nothing is kept from the run before; with_scan: beside a full scan for all its matches.
void time_first_page(platform::FileSystem& fs, const std::string& dir, const QueryCase& q,
                     bool with_scan) {
  auto db = open_folder(fs, dir, false);
  double best = 1e9;
  size_t page = 0;
  for (int k = 0; k < kRepeats; ++k) {
    search::Index index(*db, true);
    if (!index.current()) throw std::runtime_error("index not current");
    const auto t0 = std::chrono::steady_clock::now();
    auto r = index.search(q.query);
    page = 0;
    while (page < kPage && r->at(page)) ++page;
    best = std::min(best, seconds_since(t0));
  }
  if (!with_scan) {
    std::printf(
        "{\"scenario\": \"find_first_page\", \"query\": \"%s\", \"what\": \"%s\", \"rows\": %zu, "
        "\"index_ms\": %.3f}\n",
        q.query, q.what, page, best * 1e3);
    return;
  }
  search::Index scan(*db, false);
  const auto t1 = std::chrono::steady_clock::now();
  auto all = scan.search(q.query);
  size_t matches = 0;
  while (all->at(matches)) ++matches;
  const double full = seconds_since(t1);
  std::printf(
      "{\"scenario\": \"find_first_page\", \"query\": \"%s\", \"what\": \"%s\", \"rows\": %zu, "
      "\"index_ms\": %.3f, \"matches\": %zu, \"full_scan_ms\": %.1f, \"times_faster\": %.0f, "
      "\"peak_rss_mb\": %.1f}\n",
      q.query, q.what, page, best * 1e3, matches, full * 1e3, full / best, peak_rss_mb());
}

}  // namespace

int run_find_bench(uint64_t n, const std::string& base) {
  const std::string dir = base + "/find", other = base + "/find-other";
  ::mkdir(base.c_str(), 0777);
  ::mkdir(dir.c_str(), 0777);
  ::mkdir(other.c_str(), 0777);
  platform::PosixFileSystem fs;
  bool ok = in_child("find", [&] {
    if (generated(fs, dir, n)) return;
    const auto t0 = std::chrono::steady_clock::now();
    generate(fs, dir, n);
    std::fprintf(stderr, "find: generated %llu subjects and contacts in %.1f s\n",
                 (unsigned long long)n, seconds_since(t0));
  });

  // With CORVANE_FIND_QUICK set, the index is not built again (only when it is not current)
  // and the first pages are timed without the full scans.
  if (std::getenv("CORVANE_FIND_QUICK")) {
    ok = in_child("find",
                  [&] {
                    auto db = open_folder(fs, dir, false);
                    search::Index index(*db, true);
                    if (!index.bring_up_to_date()) throw std::runtime_error("no index");
                  }) &&
         ok;
    for (const QueryCase& q : kQueries)
      ok = in_child("find", [&] { time_first_page(fs, dir, q, false); }) && ok;
  } else {
    // The index build, beside the key rebuild and SQLite's bulk insert of N subjects.
    ok = in_child("find",
                  [&] {
                    fs.remove(dir + "/" + std::string(search::kIndexName));
                    auto db = open_folder(fs, dir, false);
                    search::Index index(*db, true);
                    double anon = private_mb();
                    const auto t0 = std::chrono::steady_clock::now();
                    if (!index.bring_up_to_date([&](FileId, uint64_t, uint64_t) {
                          anon = std::max(anon, private_mb());
                        }))
                      throw std::runtime_error("no index");
                    const double secs = seconds_since(t0);
                    anon = std::max(anon, private_mb());
                    std::printf(
                        "{\"scenario\": \"find_index_build\", \"n\": %llu, \"seconds\": %.3f, "
                        "\"index_mb\": "
                        "%.1f, "
                        "\"peak_anon_mb\": %.1f, \"peak_rss_mb\": %.1f}\n",
                        (unsigned long long)(2 * n), secs, double(index.file_size()) / 1e6, anon,
                        peak_rss_mb());
                  }) &&
         ok;
    ok = in_child("find",
                  [&] {
                    auto r = make_corvane(other, other);
                    if (r->records() != n) r->bulk_insert(n);
                    const auto t0 = std::chrono::steady_clock::now();
                    r->build();
                    std::printf(
                        "{\"scenario\": \"build\", \"engine\": \"corvane\", \"n\": %llu, "
                        "\"seconds\": %.3f, "
                        "\"peak_rss_mb\": %.1f}\n",
                        (unsigned long long)n, seconds_since(t0), peak_rss_mb());
                  }) &&
         ok;
#ifdef CORVANE_BENCH_SQLITE
    ok = in_child("find",
                  [&] {
                    auto r = make_sqlite(other, other);
                    const auto t0 = std::chrono::steady_clock::now();
                    r->bulk_insert(n);
                    std::printf(
                        "{\"scenario\": \"bulk_insert\", \"engine\": \"sqlite\", \"n\": %llu, "
                        "\"seconds\": "
                        "%.3f, "
                        "\"peak_rss_mb\": %.1f}\n",
                        (unsigned long long)n, seconds_since(t0), peak_rss_mb());
                  }) &&
         ok;
#endif

    // First pages through the index against full scans.
    for (const QueryCase& q : kQueries)
      ok = in_child("find", [&] { time_first_page(fs, dir, q, true); }) && ok;
  }

  // Typing: each key gives a new query and its first page.
  ok = in_child("find",
                [&] {
                  auto db = open_folder(fs, dir, false);
                  search::Index index(*db, true);
                  const std::string typed = "red car koma";
                  double worst = 0, total = 0;
                  std::string each;
                  for (size_t k = 1; k <= typed.size(); ++k) {
                    const auto t0 = std::chrono::steady_clock::now();
                    auto r = index.search(typed.substr(0, k));
                    for (size_t i = 0; i < kPage && r->at(i); ++i) {}
                    const double s = seconds_since(t0);
                    worst = std::max(worst, s);
                    total += s;
                    char buf[64];
                    std::snprintf(buf, sizeof buf, "%s\"%s\": %.1f", each.empty() ? "" : ", ",
                                  typed.substr(0, k).c_str(), s * 1e3);
                    each += buf;
                  }
                  std::printf(
                      "{\"scenario\": \"find_per_key\", \"typed\": \"%s\", \"mean_ms\": %.3f, "
                      "\"worst_ms\": "
                      "%.3f, "
                      "\"ms_by_line\": {%s}}\n",
                      typed.c_str(), total * 1e3 / double(typed.size()), worst * 1e3, each.c_str());
                }) &&
       ok;

  // The same typing in the Find window of the program, keystroke to screen: one key at a
  // time, then keys 10 ms apart (a fast typist), then 1 ms apart (a paste, or keys faster
  // than most searches: the echo then waits at most for the step of the search under way).
  for (double gap : {0.0, 10.0, 1.0})
    ok = in_child("find", [&] { type_into_find_window(dir, gap); }) && ok;
  return ok ? 0 : 1;
}

}  // namespace corvane::bench

// The Find index: whether it matches the files (their fingerprints, kept at a clean end).
#include "search/index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "storage/data_format.h"
#include "storage/memo_format.h"

#include "search/index_internal.h"

namespace corvane::search {

using namespace internal;

namespace {

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Waits until the clock the file system stamps changes with has passed t, so that any later
// write to the file gives a later change time. A stamp without nanoseconds is taken as one
// of a file system that keeps whole seconds. False when it did not within kTickWaitMs.
bool wait_past(const timespec& t) {
  const bool seconds_only = t.tv_nsec == 0;
  for (int i = 0; i <= kTickWaitMs; ++i) {
    timespec coarse{}, fine{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    ::clock_gettime(CLOCK_REALTIME, &fine);
    if (seconds_only ? coarse.tv_sec > t.tv_sec : later(coarse, t) && later(fine, t)) return true;
    const timespec ms{0, 1000000};
    ::nanosleep(&ms, nullptr);
  }
  return false;
}

// What the file system says of one file, and its first `header` bytes; empty when it
// cannot be read.
std::string file_print(platform::FileSystem* fs, const std::string& path, size_t header,
                       bool wait_past_tick) {
  platform::FileIdentity id;
  if (!fs || !fs->identity(path, &id)) return {};
  const platform::FileIdentity::Time& newest = id.modified < id.changed ? id.changed : id.modified;
  if (wait_past_tick && !wait_past(timespec{time_t(newest.sec), long(newest.nsec)})) return {};
  char buf[160];
  std::snprintf(
      buf, sizeof buf, "%llu:%llu:%llu:%lld.%09lld:%lld.%09lld:", (unsigned long long)id.size,
      (unsigned long long)id.device, (unsigned long long)id.inode, (long long)id.modified.sec,
      (long long)id.modified.nsec, (long long)id.changed.sec, (long long)id.changed.nsec);
  std::string out = buf;
  std::unique_ptr<platform::File> f;
  if (fs->open(path, platform::Access::ReadOnly, false, &f) != 0) return {};
  std::string bytes(header, '\0');
  size_t got = 0;
  if (f->read_at(0, bytes.data(), header, &got) != 0) return {};
  bytes.resize(got);
  static const char* const kHex = "0123456789abcdef";
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace

std::string Index::fingerprint(FileId f, bool wait_past_tick) const {
  std::string data = file_print(db_.files(), data_path(f), storage::kHeaderSize, wait_past_tick);
  if (data.empty()) return {};
  if (storage::decl_of(f).memo_length == 0) return data;
  std::string memo =
      file_print(db_.files(), memo_path(f), storage::kMemoHeaderSize, wait_past_tick);
  if (memo.empty()) return {};
  return data + "|" + memo;
}

void Index::check() {
  state_ = State::Stale;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    // No index yet: one can be made when the folder takes a file.
    if (!open_db()) state_ = State::Unusable;
    close_db();
    ::unlink(path_.c_str());
    return;
  }
  if (!open_db()) return;
  try {
    exec("PRAGMA journal_mode=WAL");
    sqlite3_stmt* v = prepare("SELECT value FROM meta WHERE key='version'");
    const bool ok = sqlite3_step(v) == SQLITE_ROW && sqlite3_column_int(v, 0) == kVersion;
    sqlite3_finalize(v);
    if (!ok) return;
    sqlite3_stmt* s = prepare("SELECT dirty, fingerprint FROM state WHERE file=?1");
    bool all = true;
    for (int i = 0; i < storage::kFileCount && all; ++i) {
      sqlite3_reset(s);
      sqlite3_bind_int(s, 1, i);
      if (sqlite3_step(s) != SQLITE_ROW || sqlite3_column_int(s, 0) != 0) {
        all = false;
        break;
      }
      const auto* b = static_cast<const char*>(sqlite3_column_blob(s, 1));
      const std::string stored(b ? b : "", size_t(sqlite3_column_bytes(s, 1)));
      const std::string now = fingerprint(FileId(i), false);
      all = !now.empty() && stored == now;
    }
    sqlite3_finalize(s);
    if (!all) return;
    exec("PRAGMA synchronous=NORMAL");
    prepare_changes();
    for (bool& b : indexed_) b = true;
    state_ = State::Live;
  } catch (const SqlError&) { close_db(); }
}

bool Index::current() {
  if (state_ == State::Unknown) check();
  return state_ == State::Live;
}

void Index::checkpoint() noexcept {
  if (state_ != State::Live) return;
  try {
    commit_changes();
    exec("PRAGMA synchronous=FULL");
    exec("BEGIN");
    sqlite3_stmt* s = prepare("UPDATE state SET dirty=0, fingerprint=?2 WHERE file=?1");
    bool cleared[storage::kFileCount] = {};
    for (int i = 0; i < storage::kFileCount; ++i) {
      if (!dirty_[i] || !indexed_[i]) continue;
      const std::string fp = fingerprint(FileId(i), true);
      if (fp.empty()) continue;
      sqlite3_reset(s);
      sqlite3_bind_int(s, 1, i);
      sqlite3_bind_blob(s, 2, fp.data(), int(fp.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(s) != SQLITE_DONE) {
        sqlite3_finalize(s);
        throw SqlError("state");
      }
      cleared[i] = true;
    }
    sqlite3_finalize(s);
    exec("COMMIT");
    exec("PRAGMA synchronous=NORMAL");
    for (int i = 0; i < storage::kFileCount; ++i)
      if (cleared[i]) dirty_[i] = false;
  } catch (...) { invalidate(); }
}

}  // namespace corvane::search

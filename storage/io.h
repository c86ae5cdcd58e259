// Reading and writing the program's files through the Files seam, with device errors and
// the write-ahead log.
//
// A failed write is offered to the DeviceErrorHandler (the device error box): Retry writes
// again, so a user who frees space loses nothing; Abort raises the fatal halt (the handler
// does that itself). A failed flush is never retried as a flush alone: a failed flush may
// already have dropped the pages it was to commit, so Retry first writes them again. Without
// a handler, or for a failed read, the error is fatal at once with the DOS-style code.
//
// Capture. While a capture is open (one transaction of the engine), writes are not made in
// place: they are held in memory, merged per file, and every read and size through this Io
// sees them. commit() puts them into the log as one record, flushes the log (the
// transaction is then durable) and writes them in place, unflushed; checkpoint() flushes
// every file written since the last checkpoint and starts a new log generation. discard()
// forgets them: the files are as before the capture.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/device_error.h"
#include "platform/files.h"
#include "storage/write_log.h"

namespace corvane::storage {

// The DOS error code that stands for an errno value (2 FILE NOT FOUND, 5 ACCESS DENIED ...).
int dos_code(int err);

// Thrown by Io::sync when a flush of a file outside the log failed and the user chose Retry:
// what was written cannot be written again from here, so the caller that wrote the file
// (BUILD, CREATE) starts its work over. Only thrown while a RestartScope is open.
struct RestartWork {};

// Memory that the node caches and the write-behind buffer may hold together, unless the
// engine is given another budget: it covers the leaves of a key file of several million
// entries.
inline constexpr size_t kDefaultMemoryBudget = size_t(256) << 20;

class Io {
 public:
  Io(platform::FileSystem& fs, platform::DeviceErrorHandler* errors) : fs_(fs), errors_(errors) {}
  Io(const Io&) = delete;
  Io& operator=(const Io&) = delete;

  platform::FileSystem& fs() { return fs_; }
  platform::DeviceErrorHandler* errors() { return errors_; }

  // Writes all n bytes at offset (into the capture while one is open); retries while the
  // user asks to. Throws FatalError.
  void write(platform::File& f, const std::string& path, uint64_t offset, const void* buf,
             size_t n);
  // Commits a file written outside the log (a new file before its rename). On a failure
  // the user's Retry restarts the writer's work (RestartWork) inside a RestartScope, else
  // the failure is fatal. Throws FatalError.
  void sync(platform::File& f, const std::string& path);
  // Reads up to n bytes at offset and returns the count; a failing read is fatal with
  // `fatal_code` (36 data file, 38 key file, 60 memo file).
  size_t read(platform::File& f, const std::string& path, uint64_t offset, void* buf, size_t n,
              int fatal_code);
  // Size of the file (with what the capture adds); fatal with fatal_code when unreadable.
  uint64_t size(platform::File& f, const std::string& path, int fatal_code);
  // Counts the writes and discarded captures through this Io: bytes read ahead of their use
  // (storage/data_file.h) are good while it stays as it was when they were read.
  uint64_t generation() const { return generation_; }

  // ---- The log ----
  // Writes go through `log` from now on (null: straight in place, never flushed: the
  // engine's non-durable mode). REQUIRES: no capture open.
  void set_log(WriteLog* log) { log_ = log; }
  bool logging() const { return log_ != nullptr; }
  // REQUIRES: logging(). Captures do not nest.
  void begin_capture() { capturing_ = true; }
  bool capturing() const { return capturing_; }
  // Ends the capture: logged, flushed, written in place. Throws FatalError.
  void commit();
  // Ends the capture, forgetting its writes. Never throws.
  void discard() noexcept;
  // Flushes every file written in place since the last checkpoint (a failed flush writes
  // the log's extents of that file again first), then resets the log. Throws FatalError.
  void checkpoint();
  // The same without the device error box and never throwing: false when a flush failed
  // (the log is then left as it is, for recovery at the next open).
  bool checkpoint_quietly() noexcept;
  // Forgets a file handle that is about to be closed. REQUIRES: it holds no captured write
  // and was flushed (checkpoint) since its last write.
  void forget(platform::File& f) noexcept;
  // Forgets every file handle (all are about to be closed, or were flushed). Never throws.
  // REQUIRES: no pages held behind (flush_behind first).
  void forget_all() noexcept {
    held_.clear();
    dirty_.clear();
    drop_behind();
  }

  // ---- Memory for node copies ----
  // The node caches of every open key file and the write-behind budget share one memory
  // budget: inner nodes are always kept, leaves only while their blocks, the inner nodes
  // and the whole write-behind budget fit in it, so that bulk work holds no more than the
  // budget between them unless the inner nodes alone pass it.
  void set_memory_budget(size_t bytes) { memory_budget_ = bytes; }
  size_t memory_budget() const { return memory_budget_; }
  // Takes n bytes of the budget for copies of nodes; false when they do not fit.
  bool take_cache(size_t n) {
    const size_t reserved = log_ ? 0 : behind_budget_;
    if (reserved >= memory_budget_ || cache_held_ + n > memory_budget_ - reserved) return false;
    cache_held_ += n;
    return true;
  }
  void give_back_cache(size_t n) { cache_held_ -= std::min(n, cache_held_); }
  // Counts n bytes that are held whatever the budget (inner nodes, slot tables): they leave
  // that much less room for leaves.
  void charge_cache(size_t n) { cache_held_ += n; }
  size_t cache_taken() const { return cache_held_; }

  // ---- Write-behind ----
  // Pages as small as a key node: a change to one node holds (and later writes) its own
  // bytes only, not the seven nodes beside it.
  static constexpr size_t kBehindPage = 512;
  // Keeps writes behind up to budget bytes of pages and their tables (0: every write in
  // place). It only applies while no log is set. When the budget fills, every page is
  // written, file by file in the order first written and each file's header page last, and
  // dropped; a stretch appended at a file's end (records, notes, new nodes) is written and
  // dropped as soon as it is long, so that it leaves the budget to the pages that are
  // changed again. REQUIRES: no pages held.
  void set_write_behind(size_t budget) { behind_budget_ = budget; }
  size_t write_behind() const { return behind_budget_; }
  // Writes every page held to its file, as described above. Throws FatalError (after the
  // device error box's Retry, as any write); what was not written stays held.
  void flush_behind();
  // The same, never throwing: false when a write failed (the pages left are dropped).
  bool flush_behind_quietly() noexcept;
  // Memory the pages held take.
  size_t behind_bytes() const { return behind_pages_ * kBehindPage + behind_tables_; }

  // While alive, writes go in place (see Write-behind above).
  class DirectScope {
   public:
    explicit DirectScope(Io& io) : io_(io) { ++io.direct_; }
    ~DirectScope() { --io_.direct_; }
    DirectScope(const DirectScope&) = delete;
    DirectScope& operator=(const DirectScope&) = delete;

   private:
    Io& io_;
  };
  // True when a commit was cut short after the log record was flushed: the files may miss
  // some of its in-place writes until the log is replayed.
  bool incomplete() const { return incomplete_; }

  // While alive, a failed flush answered with Retry throws RestartWork.
  class RestartScope {
   public:
    explicit RestartScope(Io& io) : io_(io), was_(io.restartable_) { io.restartable_ = true; }
    ~RestartScope() { io_.restartable_ = was_; }
    RestartScope(const RestartScope&) = delete;
    RestartScope& operator=(const RestartScope&) = delete;

   private:
    Io& io_;
    bool was_;
  };

 private:
  struct Held {  // one file's captured writes
    std::string path;
    std::map<uint64_t, std::vector<uint8_t>> extents;  // by offset, disjoint, not adjacent
    uint64_t end = 0;                                  // highest byte written + 1
  };
  void write_in_place(platform::File& f, const std::string& path, uint64_t offset, const void* buf,
                      size_t n);
  static void hold(Held& h, uint64_t offset, const uint8_t* p, size_t n);
  // Writes again, in place, every extent of the log naming `path`'s file.
  void rewrite_from_log(platform::File& f, const std::string& path);

  // One file's pages kept behind. The pages live in an open-addressed table by page number
  // (no allocation per page: they come from the pool below), and `held` lists them in the
  // order taken.
  struct Behind {
    std::string path;
    uint64_t file_size = 0;  // of the file itself
    uint64_t end = 0;        // with the pages: highest byte written + 1
    struct Slot {
      uint64_t no = UINT64_MAX;  // UINT64_MAX: empty
      uint8_t* page = nullptr;
    };
    std::vector<Slot> table;  // a power of two long, at most half full
    unsigned shift = 64;      // 64 - log2(table size)
    size_t count = 0;         // pages held
    // The first page of the stretch appended at the file's end and not written yet
    // (UINT64_MAX: none): a long stretch goes to the file before the budget fills.
    uint64_t stream_from = UINT64_MAX;
    // The pages touched last (a slot's and the header's, a leaf's ...), looked up first.
    static constexpr size_t kRecent = 4;
    uint64_t recent_no[kRecent] = {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX};
    uint8_t* recent[kRecent] = {};
    size_t next_recent = 0;
    size_t at(uint64_t no) const {
      return shift >= 64 ? 0 : size_t((no * 0x9E3779B97F4A7C15ull) >> shift);
    }
    uint8_t* find(uint64_t no) const {
      for (size_t i = 0; i < kRecent; ++i)
        if (recent_no[i] == no) return recent[i];
      if (table.empty()) return nullptr;
      const size_t mask = table.size() - 1;
      for (size_t i = at(no);; i = (i + 1) & mask) {
        if (table[i].no == no) return table[i].page;
        if (table[i].no == UINT64_MAX) return nullptr;
      }
    }
    // Enters page no (not held yet) with its memory; grows the table as it fills.
    void enter(uint64_t no, uint8_t* page);
    // Takes page no out and returns its memory (null when it was not held).
    uint8_t* take_out(uint64_t no);
    size_t table_bytes() const { return table.capacity() * sizeof(Slot); }
  };
  void write_behind(platform::File& f, const std::string& path, uint64_t offset, const uint8_t* p,
                    size_t n);
  // The page of b holding page number no, read from the file when first touched unless the
  // write covers all of it (`whole`).
  uint8_t* behind_page(platform::File& f, Behind& b, uint64_t no, bool whole);
  // Writes file f's pages; they are dropped once all are written.
  void flush_behind(platform::File& f, Behind& b);
  // Writes every file's pages, keeping the pool's memory for the pages to come.
  void flush_all_behind();
  // Writes the appended stretch of b once it is long, and drops its pages.
  void stream_out(platform::File& f, Behind& b);
  // Drops every page held, giving the memory back (the pool too).
  void drop_behind() noexcept;
  // Drops b's pages into the pool.
  void release_pages(Behind& b) noexcept;
  // A page of memory from the pool (contents undefined).
  uint8_t* take_page();
  // Lays f's pages over what a read of [offset, offset+n) gave.
  size_t read_behind(platform::File& f, const std::string& path, uint64_t offset, uint8_t* out,
                     size_t n, int fatal_code);

  platform::FileSystem& fs_;
  platform::DeviceErrorHandler* errors_;
  WriteLog* log_ = nullptr;
  bool capturing_ = false;
  bool restartable_ = false;
  bool incomplete_ = false;
  uint64_t generation_ = 0;
  std::map<platform::File*, Held> held_;
  std::map<platform::File*, std::string> dirty_;  // written in place since the checkpoint
  std::vector<LogExtent> extents_;                // reused by commit
  size_t behind_budget_ = 0;
  size_t memory_budget_ = kDefaultMemoryBudget;
  size_t cache_held_ = 0;  // taken by take_cache
  int direct_ = 0;         // DirectScopes alive
  std::map<platform::File*, Behind> behind_;
  std::vector<platform::File*> behind_order_;  // files in the order first written
  size_t behind_pages_ = 0;
  size_t behind_tables_ = 0;        // memory of the Behind tables, within the budget
  std::vector<uint8_t> flush_buf_;  // consecutive pages written at once
  std::vector<std::unique_ptr<uint8_t[]>> page_chunks_;  // the pool's memory
  std::vector<uint8_t*> free_pages_;                     // pages of the pool not in use
};

// The file name within its folder: the part of path after the last '/'.
std::string_view base_name(std::string_view path);

}  // namespace corvane::storage

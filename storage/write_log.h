// The folder's write-ahead log (CORVANE.LOG): every change the engine makes reaches the log
// before it reaches the data, memo and key files, so that after a crash or a power cut the
// next open can finish what was acknowledged and forget what was not.
//
// Why a redo log of after-images (and not a rollback log of before-images): an operation
// writes a handful of blocks in three files. With after-images one flush of the log
// acknowledges the whole operation and the in-place writes may follow unflushed, to be
// flushed together at a checkpoint; a rollback log needs the before-images flushed before
// the first in-place write and the files flushed before the log may be cleared, so at least
// two flushes per operation (three with the clearing). `corvane-bench durable_insert`
// prints the engine's time per durable insert beside the raw cost of one flush of the same
// disk: with the redo log it stays within a small factor of one flush. The price is that in-place
// writes must wait for the log: the engine holds an operation's writes in memory (Io's capture,
// storage/io.h), where its own reads see them, until the commit.
//
// Layout (numbers little-endian):
//   header, sector 0 (512 bytes, only the first 16 used):
//     0 8 magic "CORVLOG2"    8 4 salt: the log's generation    12 4 CRC-32 of bytes 0..11
//   records from offset 512, one per committed transaction, back to back:
//     0 4 magic 0x5243574C ("LWCR")   4 4 salt   8 4 sequence number from 1
//     12 4 payload length   16 payload   then 4 bytes CRC-32 of everything before
//   payload: items, each starting with one byte naming its kind:
//     'F' a file the log applies to, as it was before the generation's first change to it:
//         1 name length, name, 8 size, 2 length n (at most 512), the file's first n bytes
//     'W' a write: 1 name length, name (the file's name in the folder), 8 offset, 4 length,
//         the bytes
//   The first record of a generation that writes a file carries its 'F' item before its
//   first 'W' item; a write to a file without one is damage.
//
// A record counts only when it is whole: magic, salt of the header, the next sequence
// number, its length inside the file and its checksum right. A checkpoint flushes the files
// and then writes a new salt into the header, which makes every record before it stale at
// once without truncating or rewriting the file: a flush of the log then overwrites blocks
// the file already has, which is cheaper than growing it. The header sits alone in its
// sector so that its rewrite cannot tear a record.
//
// Where the whole records end. After an ordinary crash the last record may be torn (its
// flush never finished), and nothing valid follows it: records are written one after the
// other, each only after the one before was flushed. So when a whole record of the
// generation (its salt, a later sequence number, its checksum right) follows a record that
// is not whole, the log was damaged in the middle; those later records were acknowledged
// and are counted, but nothing past the damage is replayed (LogScan::after_damage).
//
// Which files. The 'F' items tie the log to the files it was written against. At open the
// files present must fit them: a file's size lies between its size then and the end of the
// log's writes to it, and each of its first bytes is the byte it had then or one that a
// write of the log puts there (the in-place writes of the generation may have reached the
// disk in any part; past the file's end then, a write that did not land leaves zeros). Files put
// back from a backup, or another folder's log copied in, do not fit: the log is then kept aside
// unreplayed. Any file the log writes is covered the same way, so a file added to a set's
// transactions needs nothing more here. What the check cannot see is a difference that
// leaves sizes and first bytes alike (files put back that differ from the log's only by a
// record changed in place without a new key): the log's transactions are then replayed on
// top of them, each whole.
//
// Logs of the earlier layout (magic "CORVLOG1": the same header and records, the payload of
// writes alone, without the kind byte) were written by an earlier build on these same
// files; they are replayed as they were then, without the check of the files.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_error.h"
#include "platform/files.h"

namespace corvane::storage {

inline constexpr std::string_view kLogName = "CORVANE.LOG";
inline constexpr size_t kLogHeaderSize = 512;
// A log longer than this is checkpointed after the next commit.
inline constexpr uint64_t kLogCheckpointBytes = uint64_t(8) << 20;
// The log file is grown ahead of its records with zeros, by as much as it holds already
// (from 64 KiB up to 1 MiB at a time), so that most flushes of a record overwrite blocks the
// file already has: a flush that must also commit a new file size costs more (the bench's
// flush_in_place against flush_growing).
inline constexpr uint64_t kLogGrowMin = uint64_t(64) << 10;
inline constexpr uint64_t kLogGrowMax = uint64_t(1) << 20;
// Recovery reads the log this many bytes at a time.
inline constexpr size_t kLogReadPiece = size_t(1) << 20;

uint32_t crc32(const void* data, size_t n, uint32_t crc = 0);

// One write of a transaction: bytes at an offset of a file named within the folder.
struct LogExtent {
  std::string name;
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

// A file as it was before the generation's first change to it: its size and first bytes.
inline constexpr size_t kLogFileHeadBytes = 512;
struct LogFile {
  std::string name;
  uint64_t size = 0;
  std::vector<uint8_t> head;  // the first min(size, kLogFileHeadBytes) bytes
};

// Receives the writes of the log, oldest first; a long write may come in several pieces.
using LogApply =
    std::function<void(std::string_view name, uint64_t offset, const uint8_t* bytes, size_t n)>;

// What a log holds, read through without trusting any of it.
struct LogScan {
  int version = 0;            // 1 or 2 (the layouts above); 0 when the header is not whole
  bool empty = true;          // no byte of the file other than zero (a log cut off at its creation)
  uint32_t records = 0;       // whole records from the first on
  uint64_t end = 0;           // offset just past them
  uint32_t after_damage = 0;  // whole records of the generation past the first that is not
  // The files the whole records name ('F' items), with the values each of their first
  // bytes may have now (the one it had, or one a write of the log puts there) and how far
  // the log writes.
  struct Named {
    LogFile before;
    std::vector<std::bitset<256>> allowed;  // kLogFileHeadBytes of them
    uint64_t write_end = 0;                 // highest byte written + 1
  };
  std::vector<Named> files;
  // The log cannot be used as it is: damaged in the middle, or a header that is not whole
  // over bytes that are not all zero.
  bool damaged() const { return after_damage > 0 || (version == 0 && !empty); }
};

// Reads the log through file f (of `size` bytes) in pieces of `piece` bytes (at least 1 KiB),
// so that a log of any length takes little memory. Returns 0 or the errno of a failed read.
int scan_log(platform::File& f, uint64_t size, LogScan* out, size_t piece = kLogReadPiece);
// Calls apply for every write of the first scan.records records, oldest first.
int replay_log(platform::File& f, const LogScan& scan, const LogApply& apply,
               size_t piece = kLogReadPiece);
// Why file `now` (its size and first bytes as they are, `present` false when it is gone)
// does not fit the log's record of it; empty when it fits.
std::string misfit(const LogScan::Named& named, bool present, uint64_t size,
                   const std::vector<uint8_t>& head);

// The open log of a running engine. REQUIRES: one per folder at a time (it is locked).
class WriteLog {
 public:
  // errors: the device error box for failed writes and flushes (null: fatal at once).
  WriteLog(platform::FileSystem& fs, std::string path, platform::DeviceErrorHandler* errors)
      : fs_(fs), path_(std::move(path)), errors_(errors) {}

  const std::string& path() const { return path_; }
  bool is_open() const { return file_ != nullptr; }
  // Bytes of records since the last checkpoint.
  uint64_t length() const { return end_ - kLogHeaderSize; }

  // True when file `name` has been described ('F') in this generation.
  bool knows(std::string_view name) const;
  // Appends one record holding the files first written in it (`files`: every file of
  // the extents that knows() does not know yet) and the extents, and flushes the log: when
  // this returns the transaction is durable. Creates the log at its first use, refusing a
  // link in its place. A failed write or flush is offered to the device error box; Retry
  // writes the record again before flushing again. Throws FatalError.
  void append(const std::vector<LogExtent>& extents, const std::vector<LogFile>& files = {});

  // Every whole record since the last checkpoint, read back from the log in pieces.
  void replay(const LogApply& apply);

  // Starts a new generation: records written so far become stale. REQUIRES: the files they
  // changed are flushed. Throws FatalError.
  void reset();

  // Overwrites the whole log with zeros, flushes it, closes and removes it, so that none of
  // its bytes stay behind (a purge). REQUIRES: the files are flushed. Throws FatalError.
  void erase();
  // Closes and removes the log (after a clean checkpoint). Returns false when it could not.
  bool remove() noexcept;
  // Closes the log leaving it on disk (recovery will read it). Never throws.
  void abandon() noexcept {
    file_.reset();
    known_.clear();
  }

 private:
  void create();
  void write_header();
  void write_and_flush(uint64_t at, const std::vector<uint8_t>& bytes);

  platform::FileSystem& fs_;
  std::string path_;
  platform::DeviceErrorHandler* errors_;
  std::unique_ptr<platform::File> file_;
  uint32_t salt_ = 0;
  uint32_t sequence_ = 0;  // of the last record written
  uint64_t end_ = kLogHeaderSize;
  uint64_t allocated_ = 0;          // bytes the file holds (zeros past the records)
  std::vector<uint8_t> record_;     // reused by append
  std::vector<std::string> known_;  // the files described in this generation
};

}  // namespace corvane::storage

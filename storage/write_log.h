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
//     0 8 magic "CORVLOG1"    8 4 salt: the log's generation    12 4 CRC-32 of bytes 0..11
//   records from offset 512, one per committed transaction, back to back:
//     0 4 magic 0x5243574C ("LWCR")   4 4 salt   8 4 sequence number from 1
//     12 4 payload length   16 payload   then 4 bytes CRC-32 of everything before
//   payload: extents, each: 1 name length, name (the file's name in the folder),
//            8 offset, 4 length, the bytes.
//
// A record counts only when it is whole: magic, salt of the header, the next sequence
// number, its length inside the file and its checksum right. The first record that fails
// ends the log; whatever follows it (a torn tail, or records of an earlier generation) is
// ignored. A checkpoint flushes the files and then writes a new salt into the header, which
// makes every record before it stale at once without truncating or rewriting the file: a
// flush of the log then overwrites blocks the file already has, which is cheaper than
// growing it. The header sits alone in its sector so that its rewrite cannot tear a record.
#pragma once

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

uint32_t crc32(const void* data, size_t n, uint32_t crc = 0);

// One write of a transaction: bytes at an offset of a file named within the folder.
struct LogExtent {
  std::string name;
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

// Calls `apply` for each extent of every whole record of the log bytes, oldest first; returns
// the number of records. Torn, stale or damaged records end the walk; nothing is trusted
// beyond the bytes given.
size_t walk_log(const std::vector<uint8_t>& log,
                const std::function<void(std::string_view name, uint64_t offset,
                                         const uint8_t* bytes, size_t n)>& apply);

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

  // Appends one record holding the extents and flushes the log: when this returns the
  // transaction is durable. Creates the log at its first use. A failed write or flush is
  // offered to the device error box; Retry writes the record again before flushing again.
  // Throws FatalError.
  void append(const std::vector<LogExtent>& extents);

  // Every whole record since the last checkpoint, read back from the log.
  void replay(const std::function<void(std::string_view name, uint64_t offset, const uint8_t* bytes,
                                       size_t n)>& apply);

  // Starts a new generation: records written so far become stale. REQUIRES: the files they
  // changed are flushed. Throws FatalError.
  void reset();

  // Overwrites the whole log with zeros, flushes it, closes and removes it, so that none of
  // its bytes stay behind (a purge). REQUIRES: the files are flushed. Throws FatalError.
  void erase();
  // Closes and removes the log (after a clean checkpoint). Returns false when it could not.
  bool remove() noexcept;
  // Closes the log leaving it on disk (recovery will read it). Never throws.
  void abandon() noexcept { file_.reset(); }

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
  uint64_t allocated_ = 0;       // bytes the file holds (zeros past the records)
  std::vector<uint8_t> record_;  // reused by append
};

}  // namespace corvane::storage

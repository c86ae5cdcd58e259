// An in-memory FileSystem for tests, with fault injection.
//
// Files live in a map by path. Each file keeps its current bytes, the bytes as of its last
// sync, and the writes made since then, so that a simulated crash can drop them (the disk
// holds only what was synced) or tear them (each pending write is kept whole, cut short or
// lost, chosen by a seeded generator). Sharing locks behave like the POSIX ones: a writer
// with deny_write excludes every other deny_write opener, read-only openers share.
//
// Faults: the k-th write (or sync) from now fails with a given errno, `times` times in a
// row, so that Retry in the device error box can be driven; a file can be marked read-only.
// A failed sync drops the writes it was to commit (they stay readable but never reach the
// disk unless written again), as a failed flush may on Linux.
// A kill stops the process at the k-th write or sync: that call and every write, sync,
// create, rename and remove after it fail with EIO until the next crash().
// REQUIRES: the file system outlives every File it opened.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace corvane::platform {

class MemoryFileSystem : public FileSystem {
 public:
  // What reaches the disk of the writes made since each file's last sync:
  //   Keep     all of them (the process died, the system wrote its cache out)
  //   Drop     none (power cut)
  //   Whole    each one whole or not at all, chosen by the seed (power cut)
  //   Sectors  each 512-byte sector of each one, or not, chosen by the seed (power cut)
  //   Tear     each one whole, cut short or lost, chosen by the seed
  enum class Crash { Drop, Tear, Keep, Whole, Sectors };

  MemoryFileSystem();
  ~MemoryFileSystem() override;

  int open(const std::string& path, Access access, bool deny_write,
           std::unique_ptr<File>* out) override;
  int create(const std::string& path, bool deny_write, std::unique_ptr<File>* out) override;
  bool exists(const std::string& path) override;
  bool read_only(const std::string& path) override;
  int remove(const std::string& path) override;
  int rename(const std::string& from, const std::string& to) override;
  int sync_dir(const std::string& path) override;
  // A file's inode is a number of its own, given when it is made and kept across renames;
  // its change (and modification) time is a count of this file system's changes, moved by
  // every write and truncate, and by a crash.
  bool identity(const std::string& path, FileIdentity* out) override;

  // ---- Faults ----
  // The k-th write from now (k >= 1) and the `times - 1` after it fail with err.
  void fail_write(int k, int err, int times = 1);
  // The same for syncs.
  void fail_sync(int k, int err, int times = 1);
  void clear_faults();
  void kill_at_write(uint64_t k);
  void kill_at_sync(uint64_t k);
  bool killed() const { return killed_; }
  void set_read_only(const std::string& path, bool ro);
  // Every file falls back to what the disk held: its last synced bytes plus what `mode`
  // keeps of the writes made since. Open files stop working (every call gives EIO), their
  // locks are released, and a kill is over.
  void crash(Crash mode, uint64_t seed = 0);

  // ---- Inspection ----
  std::vector<uint8_t> contents(const std::string& path) const;            // empty when missing
  void set_contents(const std::string& path, std::vector<uint8_t> bytes);  // synced at once
  uint64_t writes() const { return writes_; }
  uint64_t syncs() const { return syncs_; }
  std::vector<std::string> paths() const;

  struct Node;  // one file's bytes and locks (memory_files.cc)
  // Called by the open files (memory_files.cc).
  int next_write_fault();
  int next_sync_fault();
  uint64_t generation() const { return generation_; }
  uint64_t next_change() { return ++changes_; }

 private:
  struct Fault {
    int countdown = 0;  // 0 = none armed
    int err = 0;
    int times = 0;
  };
  static int take(Fault& f);

  std::map<std::string, std::shared_ptr<Node>> files_;
  Fault write_fault_, sync_fault_;
  uint64_t writes_ = 0, syncs_ = 0;
  uint64_t generation_ = 0;  // grows at every crash; files opened before it are dead
  uint64_t changes_ = 0;     // the last change time given; inodes are counted with it
  uint64_t kill_write_ = 0, kill_sync_ = 0;  // 0 = none armed; else the count that kills
  bool killed_ = false;
};

}  // namespace corvane::platform

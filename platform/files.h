// The file services the keyed file engine stands on.
//
// Every call returns 0 on success or an errno value; nothing throws. A real implementation
// uses POSIX files; tests use MemoryFileSystem (platform/memory_files.h), which can fail the
// k-th write or flush and simulate a crash that drops what was not flushed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane::platform {

enum class Access { ReadWrite, ReadOnly };

// What the file system says of a file, enough to tell that it changed: its size, where it
// lives (device and inode), and its modification and change times. Every write moves the
// change time, and no program can set it back.
struct FileIdentity {
  struct Time {
    int64_t sec = 0, nsec = 0;
    bool operator<(const Time& o) const { return sec != o.sec ? sec < o.sec : nsec < o.nsec; }
  };
  uint64_t size = 0, device = 0, inode = 0;
  Time modified, changed;
};

class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at offset; *got receives the count (short at end of file).
  virtual int read_at(uint64_t offset, void* buf, size_t n, size_t* got) = 0;
  // Writes all n bytes at offset, extending the file as needed.
  virtual int write_at(uint64_t offset, const void* buf, size_t n) = 0;
  virtual int size(uint64_t* out) = 0;
  virtual int truncate(uint64_t size) = 0;
  // Commits the file's data to stable storage.
  virtual int sync() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file. With deny_write, a lock honoured between processes keeps other
  // processes of this program from opening it at the same time (EACCES / EAGAIN then).
  virtual int open(const std::string& path, Access access, bool deny_write,
                   std::unique_ptr<File>* out) = 0;
  // Creates the file (or truncates an existing one) for reading and writing, with the same lock.
  virtual int create(const std::string& path, bool deny_write, std::unique_ptr<File>* out) = 0;
  // As open() and create(), but a symbolic link at path is refused (ELOOP), never followed:
  // for a file that must be the folder's own (the log). A file system without links has
  // nothing to refuse, and these are open() and create().
  virtual int open_no_link(const std::string& path, Access access, bool deny_write,
                           std::unique_ptr<File>* out) {
    return open(path, access, deny_write, out);
  }
  virtual int create_no_link(const std::string& path, bool deny_write, std::unique_ptr<File>* out) {
    return create(path, deny_write, out);
  }
  virtual bool exists(const std::string& path) = 0;
  // True when the file exists but cannot be opened for writing (read-only attribute).
  virtual bool read_only(const std::string& path) = 0;
  virtual int remove(const std::string& path) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // Commits a directory entry change (create, rename, remove) of the folder holding path.
  virtual int sync_dir(const std::string& path) = 0;
  // The identity of the file at path; false when there is none (missing, unreadable), or
  // when this file system cannot tell (a wrapper that does not pass it on): Find then never
  // takes its index for current.
  virtual bool identity(const std::string& path, FileIdentity* out) {
    (void)path, (void)out;
    return false;
  }
  // True when the paths name files of this machine's disk, so that a file kept beside them
  // by other code (the Find index) sits in the same folder.
  virtual bool on_disk() const { return false; }
};

// POSIX files with flock-style sharing locks (open file description locks). Small reads
// are copied from a read-only mapping of the file where it can be mapped (ReadMap,
// platform/read_map.h), else read with pread; map_reads false keeps to pread.
class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(bool map_reads = true) : map_reads_(map_reads) {}
  int open(const std::string& path, Access access, bool deny_write,
           std::unique_ptr<File>* out) override;
  int create(const std::string& path, bool deny_write, std::unique_ptr<File>* out) override;
  int open_no_link(const std::string& path, Access access, bool deny_write,
                   std::unique_ptr<File>* out) override;
  int create_no_link(const std::string& path, bool deny_write, std::unique_ptr<File>* out) override;
  bool exists(const std::string& path) override;
  bool read_only(const std::string& path) override;
  int remove(const std::string& path) override;
  int rename(const std::string& from, const std::string& to) override;
  int sync_dir(const std::string& path) override;
  bool identity(const std::string& path, FileIdentity* out) override;
  bool on_disk() const override { return true; }

 private:
  int create_with(const std::string& path, int flags, bool deny_write, std::unique_ptr<File>* out);
  bool map_reads_;
};

}  // namespace corvane::platform

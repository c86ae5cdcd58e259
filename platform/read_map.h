// A read-only shared mapping of an open file, through which small reads are copied out of
// memory instead of each costing a system call.
//
// The mapping is MAP_SHARED over the same file the writes go to, so this process's own
// writes are seen at once (one page cache holds both). It is made on the first read and
// made again, larger, when a read lies past its end (the file has grown): it is laid out
// ahead of the file so that growth seldom needs a new one. Nothing outside this class
// keeps a pointer into it.
//
// A shared mapping raises SIGBUS when a page past the file's end is touched, and another
// program may shorten the file at any time (the sharing lock is advisory). So the file's
// size is asked of the kernel before every copy (lseek to the end, a few times cheaper than
// a pread) and only a range wholly inside that size is copied; everything else, and every
// file that cannot be mapped, is left to the plain read, which reports the short read that
// the callers treat as a damaged file. What remains is the span between that size check and
// the copy, a fraction of a microsecond.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::platform {

class ReadMap {
 public:
  // Reads longer than this go to the plain read: their system call is a small share of
  // their cost, and they do not bring pages of the file into this process's resident set.
  static constexpr size_t kMaxCopy = 16 * 1024;

  // fd must stay open for the life of the ReadMap.
  explicit ReadMap(int fd) : fd_(fd) {}
  ~ReadMap();
  ReadMap(const ReadMap&) = delete;
  ReadMap& operator=(const ReadMap&) = delete;

  // Copies the n bytes at offset into buf and returns true when they all lie inside the
  // file as it is now; returns false (buf untouched) when the caller must use the plain
  // read: the range reaches past the end, n is over kMaxCopy, or the file cannot be mapped.
  bool copy(uint64_t offset, void* buf, size_t n);

  // The length of the current mapping (0: none); for tests.
  size_t mapped_length() const { return length_; }

 private:
  bool cover(uint64_t end, uint64_t file_size);

  int fd_;
  const unsigned char* base_ = nullptr;
  size_t length_ = 0;
  bool unusable_ = false;  // not a regular file, or mmap refused: plain reads only
};

}  // namespace corvane::platform

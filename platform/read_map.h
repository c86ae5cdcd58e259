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
// program may shorten the file at any time (the sharing lock is advisory). Asking the kernel
// for the file's size before every copy would cost a system call per record read, so the
// size is asked only when a read reaches past the size last seen (the file has grown, by
// this process's own writes as a rule), and each copy runs under a guard: a SIGBUS raised
// inside a guarded copy is turned into a failed copy, after which the size is asked again
// and the read is left to the plain read, which reports the short read that the callers
// treat as a damaged file. A SIGBUS anywhere else ends the process as it always would.
// What the guard cannot see is a file cut from outside to a point inside the page a read
// falls in: the bytes past the new end then read as zeros, as they would after the file was
// lengthened again; the data file's own checks of its header against its size catch it.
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
  explicit ReadMap(int fd);
  ~ReadMap();
  ReadMap(const ReadMap&) = delete;
  ReadMap& operator=(const ReadMap&) = delete;

  // Copies the n bytes at offset into buf and returns true when they all lie inside the
  // file as it is now; returns false (buf untouched) when the caller must use the plain
  // read: the range reaches past the end, n is over kMaxCopy, or the file cannot be mapped.
  bool copy(uint64_t offset, void* buf, size_t n);

  // The file was truncated through this process's own descriptor: its size is asked again
  // at the next copy.
  void forget_size() { known_size_ = 0; }

  // The length of the current mapping (0: none); for tests.
  size_t mapped_length() const { return length_; }

 private:
  bool cover(uint64_t end, uint64_t file_size);

  int fd_;
  uint64_t known_size_ = 0;  // the file's size when last asked; reads inside it need no ask
  const unsigned char* base_ = nullptr;
  size_t length_ = 0;
  uintptr_t page_;         // the system's page size
  bool unusable_ = false;  // not a regular file, or mmap refused: plain reads only
};

}  // namespace corvane::platform

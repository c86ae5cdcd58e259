#include "platform/read_map.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace corvane::platform {
namespace {

constexpr uint64_t kMinMapping = uint64_t(1) << 20;  // 1 MB
// The mapping reaches this far beyond the file as found (at least kMinMapping), so that a
// file growing by appended slots and nodes is remapped only now and then.
constexpr uint64_t kAheadFactor = 2;
constexpr uint64_t kMaxMapping = uint64_t(1) << 40;  // 1 TB of address space at most
// Lines asked for ahead of a copy: a record slot or a node; the processor streams the rest
// of a longer copy by itself.
constexpr uint64_t kPrefetchBytes = 1024;

}  // namespace

ReadMap::~ReadMap() {
  if (base_) ::munmap(const_cast<unsigned char*>(base_), length_);
}

bool ReadMap::cover(uint64_t end, uint64_t file_size) {
  if (base_ == nullptr) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      unusable_ = true;
      return false;
    }
  }
  const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
  uint64_t want = file_size * kAheadFactor;
  if (want < kMinMapping) want = kMinMapping;
  if (want < end) want = end;
  if (want > kMaxMapping) {
    unusable_ = true;
    return false;
  }
  want = (want + page - 1) / page * page;
  void* p = ::mmap(nullptr, size_t(want), PROT_READ, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) {
    unusable_ = true;
    return false;
  }
  if (base_) ::munmap(const_cast<unsigned char*>(base_), length_);
  base_ = static_cast<const unsigned char*>(p);
  length_ = size_t(want);
  return true;
}

bool ReadMap::copy(uint64_t offset, void* buf, size_t n) {
  if (unusable_ || n > kMaxCopy) return false;
  const uint64_t end = offset + n;
  if (end < offset) return false;
  // The range's cache lines are asked for before the size check, so that the wait for
  // memory (and for the address translation, in a mapping far larger than the processor's
  // translation cache) overlaps the system call. A prefetch never faults, so this is safe
  // even for a range the file no longer holds.
  if (end <= length_)
    for (uint64_t at = offset & ~uint64_t(63); at < std::min(end, offset + kPrefetchBytes);
         at += 64)
      __builtin_prefetch(base_ + at);
  const off_t size = ::lseek(fd_, 0, SEEK_END);
  if (size < 0 || end > uint64_t(size)) return false;
  if (end > length_ && !cover(end, uint64_t(size))) return false;
  std::memcpy(buf, base_ + offset, n);
  return true;
}

}  // namespace corvane::platform

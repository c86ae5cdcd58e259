#include "platform/read_map.h"

#include <setjmp.h>
#include <signal.h>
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

// The copy in progress on this thread, if any: the pages it reads and where to resume when
// one of them faults. A signal's disposition is the process's and its handler can reach
// nothing but such a slot, so this is the one piece of state outside an object.
struct CopyGuard {
  sigjmp_buf resume;
  uintptr_t first_page, end_page;
};
thread_local CopyGuard* t_copy = nullptr;

void on_bus_error(int sig, siginfo_t* info, void*) {
  const CopyGuard* g = t_copy;
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (g && at >= g->first_page && at < g->end_page)
    siglongjmp(const_cast<CopyGuard*>(g)->resume, 1);
  // Not a fault of a guarded copy: the default action, as if no handler had been set, once the
  // faulting instruction runs again.
  ::signal(sig, SIG_DFL);
}

// Installs the handler (again: it is the same each time). SA_NODEFER because the handler
// leaves by siglongjmp without restoring the signal mask, and a later SIGBUS must not find
// the signal blocked.
void install_bus_handler() {
  struct sigaction sa {};
  sa.sa_sigaction = on_bus_error;
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGBUS, &sa, nullptr);
}

// Copies n bytes from the mapping; false when a page of them is no longer in the file.
bool guarded_copy(void* buf, const unsigned char* from, size_t n, uintptr_t page) {
  if (n == 0) return true;  // a read of nothing (an empty file's first bytes): buf may be null
  CopyGuard g;
  g.first_page = reinterpret_cast<uintptr_t>(from) & ~(page - 1);
  g.end_page = (reinterpret_cast<uintptr_t>(from) + n + page - 1) & ~(page - 1);
  CopyGuard* const outer = t_copy;
  t_copy = &g;
  if (sigsetjmp(g.resume, 0) != 0) {
    t_copy = outer;
    return false;
  }
  std::memcpy(buf, from, n);
  t_copy = outer;
  return true;
}

}  // namespace

ReadMap::ReadMap(int fd) : fd_(fd), page_(uintptr_t(::sysconf(_SC_PAGESIZE))) {
  install_bus_handler();
}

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
  const uint64_t page = page_;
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
  // The range's cache lines are asked for before the checks, so that their waits for memory
  // (and for the address translation, in a mapping far larger than the processor's
  // translation cache) overlap each other and the checks. A prefetch never faults, so this
  // is safe even for a range the file no longer holds.
  if (end <= length_)
    for (uint64_t at = offset & ~uint64_t(63); at < std::min(end, offset + kPrefetchBytes);
         at += 64)
      __builtin_prefetch(base_ + at);
  if (end > known_size_) {
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    if (size < 0) return false;
    known_size_ = uint64_t(size);
    if (end > known_size_) return false;
  }
  if (end > length_ && !cover(end, known_size_)) return false;
  if (!guarded_copy(buf, base_ + offset, n, page_)) {
    known_size_ = 0;  // cut from outside: asked again at the next copy
    return false;
  }
  return true;
}

}  // namespace corvane::platform

#include "platform/printer.h"

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace corvane::platform {

namespace {
constexpr mode_t kNewFileMode = 0644;

// Writing to a FIFO or pipe whose reader has gone raises SIGPIPE, whose default action ends
// the process on the spot, with the terminal still taken over. While the printer writes,
// SIGPIPE is held back; one that the write raised is taken off again, so the failure reaches
// the caller as EPIPE (the device error box) and nothing else.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeHeld() {
    if (raised_ && !already_pending_) {
      const timespec no_wait{};
      while (sigtimedwait(&pipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;
  void raised() { raised_ = true; }

 private:
  sigset_t pipe_{}, old_{};
  bool already_pending_ = false;
  bool raised_ = false;
};
}  // namespace

FilePrinter::~FilePrinter() { close(); }

int FilePrinter::open() {
  if (fd_ >= 0) return 0;
  // Append mode, so that what an earlier run printed stays; a device or FIFO opens the same way.
  // O_NONBLOCK lets a FIFO without a reader fail (ENXIO) instead of waiting for ever; it is
  // cleared again so that writes wait for a slow device as a printer would.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, kNewFileMode);
  if (fd < 0) return errno;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  fd_ = fd;
  return 0;
}

int FilePrinter::write(std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  SigpipeHeld held;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      if (e == EPIPE) held.raised();
      return e;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int FilePrinter::close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc < 0 && errno != EINTR ? errno : 0;
}

int MemoryPrinter::open() {
  ++opens_;
  return 0;
}

int MemoryPrinter::write(std::string_view bytes) {
  if (fail_count_ > 0 && fail_err_ != 0) {
    --fail_count_;
    return fail_err_;
  }
  bytes_.append(bytes);
  return 0;
}

int MemoryPrinter::close() { return 0; }

}  // namespace corvane::platform

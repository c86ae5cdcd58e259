#include "platform/printer.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::platform {

namespace {
constexpr mode_t kNewFileMode = 0644;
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
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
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

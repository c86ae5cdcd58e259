#include "storage/io.h"

#include <cerrno>

#include "base/errors.h"

namespace corvane::storage {

int dos_code(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EAGAIN:
    case EBUSY: return err::kSharingViolation;
    case EINVAL: return 1;
    default: return 14;  // UNKNOWN DOS ERROR
  }
}

void Io::write(platform::File& f, const std::string& path, uint64_t offset, const void* buf, size_t n) {
  for (;;) {
    int e = f.write_at(offset, buf, n);
    if (e == 0) return;
    if (!errors_ || errors_->disk_error(path, true, e) != platform::DeviceAnswer::Retry)
      throw FatalError{dos_code(e), e, path, "write"};
  }
}

void Io::sync(platform::File& f, const std::string& path) {
  for (;;) {
    int e = f.sync();
    if (e == 0) return;
    if (!errors_ || errors_->disk_error(path, true, e) != platform::DeviceAnswer::Retry)
      throw FatalError{dos_code(e), e, path, "flush"};
  }
}

size_t Io::read(platform::File& f, const std::string& path, uint64_t offset, void* buf, size_t n,
                int fatal_code) {
  size_t got = 0;
  int e = f.read_at(offset, buf, n, &got);
  if (e != 0) throw FatalError{fatal_code, e, path, "read"};
  return got;
}

uint64_t Io::size(platform::File& f, const std::string& path, int fatal_code) {
  uint64_t s = 0;
  int e = f.size(&s);
  if (e != 0) throw FatalError{fatal_code, e, path, "size"};
  return s;
}

}  // namespace corvane::storage

// POSIX files for the engine.
//
// Sharing: an open with deny_write takes an open file description lock over the whole file
// (fcntl F_OFD_SETLK, never waiting): a write lock when the file is open for writing, a read
// lock when it is open read-only. Such locks belong to the open file description, so they
// conflict between processes and also between two opens in the same process; a refused lock
// is reported as EACCES (ACCESS DENIED). The lock goes with the descriptor when it is closed.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/read_map.h"

namespace corvane::platform {
namespace {

class PosixFile : public File {
 public:
  PosixFile(int fd, bool map_reads) : fd_(fd) {
    if (map_reads) map_.emplace(fd);
  }
  ~PosixFile() override {
    map_.reset();  // unmapped before the descriptor goes
    ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  int read_at(uint64_t offset, void* buf, size_t n, size_t* got) override {
    if (map_ && map_->copy(offset, buf, n)) {
      *got = n;
      return 0;
    }
    auto* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        *got = done;
        return errno;
      }
      if (r == 0) break;  // end of file
      done += static_cast<size_t>(r);
    }
    *got = done;
    return 0;
  }

  int write_at(uint64_t offset, const void* buf, size_t n) override {
    const auto* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (r == 0) return EIO;
      done += static_cast<size_t>(r);
    }
    return 0;
  }

  int size(uint64_t* out) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno;
    *out = static_cast<uint64_t>(st.st_size);
    return 0;
  }

  int truncate(uint64_t size) override {
    if (map_) map_->forget_size();
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  int sync() override {
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

 private:
  int fd_;
  std::optional<ReadMap> map_;
};

// Takes the sharing lock on fd; returns 0 or EACCES when another opener holds it.
int lock_whole_file(int fd, bool for_writing) {
  struct flock fl {};
  fl.l_type = static_cast<short>(for_writing ? F_WRLCK : F_RDLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end, however large the file grows
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  int e = errno;
  return (e == EAGAIN || e == EACCES) ? EACCES : e;
}

int open_fd(const std::string& path, int flags, bool deny_write, bool for_writing, bool map_reads,
            std::unique_ptr<File>* out) {
  int fd;
  do { fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666); } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  if (deny_write) {
    int e = lock_whole_file(fd, for_writing);
    if (e != 0) {
      ::close(fd);
      return e;
    }
  }
  *out = std::make_unique<PosixFile>(fd, map_reads);
  return 0;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

int PosixFileSystem::open(const std::string& path, Access access, bool deny_write,
                          std::unique_ptr<File>* out) {
  bool writing = access == Access::ReadWrite;
  return open_fd(path, writing ? O_RDWR : O_RDONLY, deny_write, writing, map_reads_, out);
}

int PosixFileSystem::create(const std::string& path, bool deny_write, std::unique_ptr<File>* out) {
  return create_with(path, 0, deny_write, out);
}

int PosixFileSystem::open_no_link(const std::string& path, Access access, bool deny_write,
                                  std::unique_ptr<File>* out) {
  bool writing = access == Access::ReadWrite;
  return open_fd(path, (writing ? O_RDWR : O_RDONLY) | O_NOFOLLOW, deny_write, writing, map_reads_,
                 out);
}

int PosixFileSystem::create_no_link(const std::string& path, bool deny_write,
                                    std::unique_ptr<File>* out) {
  return create_with(path, O_NOFOLLOW, deny_write, out);
}

int PosixFileSystem::create_with(const std::string& path, int flags, bool deny_write,
                                 std::unique_ptr<File>* out) {
  // Truncate only once the lock is ours, so that a refused create leaves the file untouched.
  std::unique_ptr<File> f;
  int e = open_fd(path, O_RDWR | O_CREAT | flags, deny_write, true, map_reads_, &f);
  if (e != 0) return e;
  e = f->truncate(0);
  if (e != 0) return e;
  *out = std::move(f);
  return 0;
}

bool PosixFileSystem::exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool PosixFileSystem::identity(const std::string& path, FileIdentity* out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out->size = uint64_t(st.st_size);
  out->device = uint64_t(st.st_dev);
  out->inode = uint64_t(st.st_ino);
  out->modified = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  out->changed = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  return true;
}

bool PosixFileSystem::read_only(const std::string& path) {
  // The owner may be root, for whom access(W_OK) always succeeds: a file without any write
  // permission bit counts as carrying the read-only attribute.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

int PosixFileSystem::remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::sync_dir(const std::string& path) {
  int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int e = 0;
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      e = errno;
      break;
    }
  }
  ::close(fd);
  return e;
}

}  // namespace corvane::platform

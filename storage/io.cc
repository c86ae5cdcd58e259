#include "storage/io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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

std::string_view base_name(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void Io::write_in_place(platform::File& f, const std::string& path, uint64_t offset,
                        const void* buf, size_t n) {
  for (;;) {
    int e = f.write_at(offset, buf, n);
    if (e == 0) return;
    if (!errors_ || errors_->disk_error(path, true, e) != platform::DeviceAnswer::Retry)
      throw FatalError{dos_code(e), e, path, "write"};
  }
}

void Io::hold(Held& h, uint64_t offset, const uint8_t* p, size_t n) {
  if (n == 0) return;
  uint64_t from = offset, to = offset + n;
  // Merge with every extent that overlaps or touches [from, to).
  auto it = h.extents.upper_bound(from);
  if (it != h.extents.begin()) {
    auto prev = std::prev(it);
    if (prev->first + prev->second.size() >= from) it = prev;
  }
  if (it == h.extents.end() || it->first > to) {
    h.extents.emplace(from, std::vector<uint8_t>(p, p + n));
  } else if (auto next = std::next(it); it->first <= from && (next == h.extents.end() || next->first > to)) {
    // Inside one extent or growing it at its end (records and note blocks appended one
    // after another): written into it, so that a long transaction costs no copy per write.
    std::vector<uint8_t>& bytes = it->second;
    const size_t at = size_t(from - it->first);
    if (at + n > bytes.size()) bytes.resize(at + n);
    std::memcpy(bytes.data() + at, p, n);
  } else {
    const uint64_t start = std::min(from, it->first);
    uint64_t stop = to;
    auto last = it;
    for (auto j = it; j != h.extents.end() && j->first <= to; ++j) {
      stop = std::max<uint64_t>(stop, j->first + j->second.size());
      last = j;
    }
    std::vector<uint8_t> merged(size_t(stop - start), 0);
    for (auto j = it;; ++j) {
      std::memcpy(merged.data() + (j->first - start), j->second.data(), j->second.size());
      if (j == last) break;
    }
    std::memcpy(merged.data() + (from - start), p, n);
    h.extents.erase(it, std::next(last));
    h.extents.emplace(start, std::move(merged));
  }
  h.end = std::max(h.end, to);
}

void Io::write(platform::File& f, const std::string& path, uint64_t offset, const void* buf, size_t n) {
  if (!capturing_) {
    // A file outside the log (a new file before its rename): its writer flushes it.
    write_in_place(f, path, offset, buf, n);
    return;
  }
  Held& h = held_[&f];
  if (h.path.empty()) h.path = path;
  hold(h, offset, static_cast<const uint8_t*>(buf), n);
}

void Io::sync(platform::File& f, const std::string& path) {
  int e = f.sync();
  if (e == 0) return;
  const bool retry = errors_ && errors_->disk_error(path, true, e) == platform::DeviceAnswer::Retry;
  if (retry && restartable_) throw RestartWork{};
  throw FatalError{dos_code(e), e, path, "flush"};
}

size_t Io::read(platform::File& f, const std::string& path, uint64_t offset, void* buf, size_t n,
                int fatal_code) {
  size_t got = 0;
  int e = f.read_at(offset, buf, n, &got);
  if (e != 0) throw FatalError{fatal_code, e, path, "read"};
  auto h = held_.find(&f);
  if (h == held_.end() || n == 0) return got;
  // Lay the held writes over what the file gave; a held write past the file's end extends
  // it (with zeros between, as the write in place would).
  auto* out = static_cast<uint8_t*>(buf);
  const uint64_t to = offset + n;
  const auto& ex = h->second.extents;
  auto it = ex.upper_bound(offset);
  if (it != ex.begin()) --it;
  for (; it != ex.end() && it->first < to; ++it) {
    const uint64_t a = std::max(offset, it->first);
    const uint64_t b = std::min<uint64_t>(to, it->first + it->second.size());
    if (a >= b) continue;
    if (offset + got < a) std::memset(out + got, 0, size_t(a - offset - got));
    std::memcpy(out + (a - offset), it->second.data() + (a - it->first), size_t(b - a));
    got = std::max<size_t>(got, size_t(b - offset));
  }
  return got;
}

uint64_t Io::size(platform::File& f, const std::string& path, int fatal_code) {
  uint64_t s = 0;
  int e = f.size(&s);
  if (e != 0) throw FatalError{fatal_code, e, path, "size"};
  auto h = held_.find(&f);
  return h == held_.end() ? s : std::max(s, h->second.end);
}

void Io::commit() {
  capturing_ = false;
  if (held_.empty()) return;
  extents_.clear();
  for (auto& [file, h] : held_) {
    std::string name(base_name(h.path));
    for (auto& [offset, bytes] : h.extents) extents_.push_back({name, offset, std::move(bytes)});
  }
  try {
    log_->append(extents_);
  } catch (...) {
    held_.clear();
    throw;
  }
  // Durable from here. The in-place writes may be cut short; the log then still has them.
  incomplete_ = true;
  size_t i = 0;
  std::map<platform::File*, Held> held;
  held.swap(held_);
  for (auto& [file, h] : held) {
    for (auto& [offset, bytes] : h.extents) {
      (void)bytes;  // moved into extents_
      const LogExtent& x = extents_[i++];
      write_in_place(*file, h.path, offset, x.bytes.data(), x.bytes.size());
    }
    dirty_.emplace(file, h.path);
  }
  incomplete_ = false;
  if (log_->length() > kLogCheckpointBytes) checkpoint();
}

void Io::discard() noexcept {
  capturing_ = false;
  held_.clear();
}

void Io::rewrite_from_log(platform::File& f, const std::string& path) {
  const std::string_view name = base_name(path);
  log_->replay([&](std::string_view n, uint64_t offset, const uint8_t* bytes, size_t len) {
    if (n == name) write_in_place(f, path, offset, bytes, len);
  });
}

void Io::checkpoint() {
  if (!log_) return;
  for (auto& [file, path] : dirty_) {
    for (;;) {
      int e = file->sync();
      if (e == 0) break;
      if (!errors_ || errors_->disk_error(path, true, e) != platform::DeviceAnswer::Retry)
        throw FatalError{dos_code(e), e, path, "flush"};
      rewrite_from_log(*file, path);
    }
  }
  dirty_.clear();
  log_->reset();
}

bool Io::checkpoint_quietly() noexcept {
  if (!log_ || incomplete_) return false;
  for (auto& [file, path] : dirty_)
    if (file->sync() != 0) return false;
  dirty_.clear();
  return true;
}

void Io::forget(platform::File& f) noexcept {
  held_.erase(&f);
  dirty_.erase(&f);
}

}  // namespace corvane::storage

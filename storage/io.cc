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
  } else if (auto next = std::next(it);
             it->first <= from && (next == h.extents.end() || next->first > to)) {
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

void Io::write(platform::File& f, const std::string& path, uint64_t offset, const void* buf,
               size_t n) {
  if (!capturing_) {
    if (behind_budget_ > 0 && !log_ && (direct_ == 0 || behind_.count(&f))) {
      write_behind(f, path, offset, static_cast<const uint8_t*>(buf), n);
      return;
    }
    // A file outside the log (a new file before its rename): its writer flushes it.
    write_in_place(f, path, offset, buf, n);
    return;
  }
  Held& h = held_[&f];
  if (h.path.empty()) h.path = path;
  hold(h, offset, static_cast<const uint8_t*>(buf), n);
}

void Io::sync(platform::File& f, const std::string& path) {
  // Its pages go first, and every other file's with them, in their order.
  if (behind_.count(&f)) flush_behind();
  int e = f.sync();
  if (e == 0) return;
  const bool retry = errors_ && errors_->disk_error(path, true, e) == platform::DeviceAnswer::Retry;
  if (retry && restartable_) throw RestartWork{};
  throw FatalError{dos_code(e), e, path, "flush"};
}

size_t Io::read(platform::File& f, const std::string& path, uint64_t offset, void* buf, size_t n,
                int fatal_code) {
  if (!behind_.empty() && behind_.count(&f))
    return read_behind(f, path, offset, static_cast<uint8_t*>(buf), n, fatal_code);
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
  if (auto b = behind_.find(&f); b != behind_.end()) return std::max(s, b->second.end);
  auto h = held_.find(&f);
  return h == held_.end() ? s : std::max(s, h->second.end);
}

void Io::commit() {
  capturing_ = false;
  if (held_.empty()) return;
  extents_.clear();
  std::vector<LogFile> files;
  try {
    for (auto& [file, h] : held_) {
      std::string name(base_name(h.path));
      // A file first written in this generation is described as it is on disk, before any
      // of the transaction's writes: what the log will be checked against at open.
      if (!log_->knows(name)) {
        LogFile lf{name, 0, {}};
        if (int e = file->size(&lf.size); e != 0) throw FatalError{dos_code(e), e, h.path, "size"};
        lf.head.resize(size_t(std::min<uint64_t>(lf.size, kLogFileHeadBytes)));
        size_t got = 0;
        if (int e = file->read_at(0, lf.head.data(), lf.head.size(), &got);
            e != 0 || got != lf.head.size())
          throw FatalError{dos_code(e ? e : EIO), e, h.path, "read"};
        files.push_back(std::move(lf));
      }
      for (auto& [offset, bytes] : h.extents) extents_.push_back({name, offset, std::move(bytes)});
    }
    log_->append(extents_, files);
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
  // A commit whose in-place writes were stopped is whole only in the log: the log is kept
  // for the next open to finish it.
  if (!log_ || incomplete_) return;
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
  if (auto b = behind_.find(&f); b != behind_.end()) {
    behind_pages_ -= b->second.pages.size();
    behind_.erase(b);
    behind_order_.erase(std::remove(behind_order_.begin(), behind_order_.end(), &f),
                        behind_order_.end());
  }
}

// ---- Write-behind ----

void Io::write_behind(platform::File& f, const std::string& path, uint64_t offset, const uint8_t* p,
                      size_t n) {
  if (n == 0) return;
  auto it = behind_.find(&f);
  if (it == behind_.end()) {
    uint64_t s = 0;
    if (int e = f.size(&s); e != 0) throw FatalError{dos_code(e), e, path, "size"};
    it = behind_.emplace(&f, Behind{}).first;
    it->second.path = path;
    it->second.file_size = it->second.end = s;
    behind_order_.push_back(&f);
  }
  Behind& b = it->second;
  while (n > 0) {
    const size_t at = size_t(offset % kBehindPage);
    const size_t take = std::min(n, kBehindPage - at);
    std::memcpy(behind_page(f, b, offset / kBehindPage) + at, p, take);
    offset += take;
    p += take;
    n -= take;
  }
  b.end = std::max(b.end, offset);
  if (behind_pages_ * kBehindPage > behind_budget_) flush_behind();
}

uint8_t* Io::behind_page(platform::File& f, Behind& b, uint64_t no) {
  for (size_t i = 0; i < Behind::kRecent; ++i)
    if (b.recent_no[i] == no) return b.recent[i];
  std::unique_ptr<uint8_t[]>& page = b.pages[no];
  if (!page) {
    page = std::make_unique<uint8_t[]>(kBehindPage);  // zeros: what a hole reads as
    ++behind_pages_;
    const uint64_t start = no * kBehindPage;
    if (start < b.file_size) {
      // What the file holds there; a file cut short from outside gives fewer bytes, and
      // the rest stays zero as a write past its end would leave it.
      size_t got = 0;
      const size_t want = size_t(std::min<uint64_t>(kBehindPage, b.file_size - start));
      if (int e = f.read_at(start, page.get(), want, &got); e != 0) {
        // Never held half made: a later flush (the close after the halt) would write its
        // zeros over the file's bytes.
        b.pages.erase(no);
        --behind_pages_;
        throw FatalError{dos_code(e), e, b.path, "read"};
      }
    }
  }
  const size_t r = b.next_recent++ % Behind::kRecent;
  b.recent_no[r] = no;
  b.recent[r] = page.get();
  return page.get();
}

size_t Io::read_behind(platform::File& f, const std::string& path, uint64_t offset, uint8_t* out,
                       size_t n, int fatal_code) {
  Behind& b = behind_.find(&f)->second;
  if (offset >= b.end) return 0;
  const uint64_t to = std::min<uint64_t>(offset + n, b.end);
  uint64_t at = offset;
  while (at < to) {
    const uint64_t no = at / kBehindPage;
    const uint64_t page_stop = std::min<uint64_t>((no + 1) * kBehindPage, to);
    if (const uint8_t* page = b.find(no)) {
      std::memcpy(out + (at - offset), page + (at - no * kBehindPage), size_t(page_stop - at));
      at = page_stop;
      continue;
    }
    // A stretch of pages none held: the file's bytes, zeros past its end.
    uint64_t stop = page_stop;
    while (stop < to && !b.find(stop / kBehindPage))
      stop = std::min<uint64_t>(stop + kBehindPage, to);
    if (at < b.file_size) {
      const size_t want = size_t(std::min(stop, b.file_size) - at);
      size_t got = 0;
      if (int e = f.read_at(at, out + (at - offset), want, &got); e != 0)
        throw FatalError{fatal_code, e, path, "read"};
      if (got < want) return size_t(at + got - offset);  // cut short from outside
      at += want;
    }
    if (at < stop) std::memset(out + (at - offset), 0, size_t(stop - at));
    at = stop;
  }
  return size_t(to - offset);
}

void Io::flush_behind(platform::File& f, Behind& b) {
  std::vector<uint64_t> nos;
  nos.reserve(b.pages.size());
  for (const auto& [no, page] : b.pages) nos.push_back(no);
  std::sort(nos.begin(), nos.end());
  // The header's page last: the file never counts what it does not hold yet.
  if (!nos.empty() && nos.front() == 0) std::rotate(nos.begin(), nos.begin() + 1, nos.end());
  constexpr size_t kRunPages = 256;  // consecutive pages written in one call
  for (size_t i = 0; i < nos.size();) {
    size_t j = i + 1;
    while (j < nos.size() && j - i < kRunPages && nos[j] == nos[j - 1] + 1) ++j;
    const uint64_t start = nos[i] * kBehindPage;
    const uint64_t stop = std::min<uint64_t>((nos[j - 1] + 1) * kBehindPage, b.end);
    if (j == i + 1) {
      write_in_place(f, b.path, start, b.pages[nos[i]].get(), size_t(stop - start));
    } else {
      flush_buf_.resize(size_t(stop - start));
      for (size_t k = i; k < j; ++k) {
        const uint64_t at = nos[k] * kBehindPage;
        std::memcpy(flush_buf_.data() + (at - start), b.pages[nos[k]].get(),
                    size_t(std::min<uint64_t>(at + kBehindPage, stop) - at));
      }
      write_in_place(f, b.path, start, flush_buf_.data(), flush_buf_.size());
    }
    i = j;
  }
}

void Io::flush_behind() {
  for (platform::File* f : behind_order_) {
    auto it = behind_.find(f);
    if (it == behind_.end()) continue;
    flush_behind(*f, it->second);
    behind_pages_ -= it->second.pages.size();
    behind_.erase(it);
  }
  behind_order_.clear();
  std::vector<uint8_t>().swap(flush_buf_);
}

bool Io::flush_behind_quietly() noexcept {
  platform::DeviceErrorHandler* errors = errors_;
  errors_ = nullptr;  // no device error box: a failed write is reported by the result
  bool ok = true;
  try {
    flush_behind();
  } catch (...) { ok = false; }
  errors_ = errors;
  behind_.clear();
  behind_order_.clear();
  behind_pages_ = 0;
  return ok;
}

}  // namespace corvane::storage

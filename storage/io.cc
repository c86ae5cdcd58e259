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
  ++generation_;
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
  ++generation_;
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
  // The files in the order of their names, not of their handles in memory: the log's
  // bytes (and the file its check names first) are the same from run to run.
  std::vector<std::map<platform::File*, Held>::iterator> order;
  for (auto it = held_.begin(); it != held_.end(); ++it) order.push_back(it);
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a->second.path < b->second.path; });
  try {
    for (auto& it : order) {
      platform::File* file = it->first;
      Held& h = it->second;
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
  held.swap(held_);  // the iterators in `order` now point into `held`
  for (auto& it : order) {
    platform::File* file = it->first;
    Held& h = it->second;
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
  ++generation_;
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
    release_pages(b->second);
    behind_tables_ -= b->second.table_bytes();
    behind_.erase(b);
    behind_order_.erase(std::remove(behind_order_.begin(), behind_order_.end(), &f),
                        behind_order_.end());
  }
}

// ---- Write-behind ----

namespace {
constexpr uint64_t kNoPage = UINT64_MAX;
constexpr size_t kRunPages = 512;      // consecutive pages written in one call (256 KB)
constexpr size_t kStreamPages = 2048;  // an appended stretch this long is written at once
constexpr uint64_t kBridgedPages = 8;  // pages not held between two held ones written along
constexpr size_t kChunkPages = 256;    // pages the pool takes from the allocator at once
}  // namespace

void Io::Behind::enter(uint64_t no, uint8_t* page) {
  if ((count + 1) * 2 > table.size()) {
    std::vector<Slot> old;
    old.swap(table);
    const size_t size = std::max<size_t>(1024, old.size() * 2);
    table.assign(size, Slot{});
    shift = 64 - unsigned(__builtin_ctzll(size));
    count = 0;
    for (const Slot& s : old)
      if (s.no != kNoPage) enter(s.no, s.page);
  }
  const size_t mask = table.size() - 1;
  size_t i = at(no);
  while (table[i].no != kNoPage) i = (i + 1) & mask;
  table[i] = {no, page};
  ++count;
}

uint8_t* Io::Behind::take_out(uint64_t no) {
  for (size_t r = 0; r < kRecent; ++r)
    if (recent_no[r] == no) recent_no[r] = kNoPage;
  if (table.empty()) return nullptr;
  const size_t mask = table.size() - 1;
  size_t i = at(no);
  while (table[i].no != no) {
    if (table[i].no == kNoPage) return nullptr;
    i = (i + 1) & mask;
  }
  uint8_t* page = table[i].page;
  table[i] = Slot{};
  --count;
  // Linear probing: the entries after the hole move up unless their home lies between the
  // hole and where they are.
  for (size_t j = (i + 1) & mask; table[j].no != kNoPage; j = (j + 1) & mask) {
    const size_t home = at(table[j].no);
    const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (stays) continue;
    table[i] = table[j];
    table[j] = Slot{};
    i = j;
  }
  return page;
}

uint8_t* Io::take_page() {
  if (free_pages_.empty()) {
    page_chunks_.push_back(std::make_unique<uint8_t[]>(kChunkPages * kBehindPage));
    uint8_t* chunk = page_chunks_.back().get();
    for (size_t i = kChunkPages; i-- > 0;) free_pages_.push_back(chunk + i * kBehindPage);
  }
  uint8_t* page = free_pages_.back();
  free_pages_.pop_back();
  return page;
}

void Io::release_pages(Behind& b) noexcept {
  for (Behind::Slot& s : b.table)
    if (s.no != kNoPage) {
      free_pages_.push_back(s.page);
      s = Behind::Slot{};
    }
  behind_pages_ -= b.count;
  b.count = 0;
  for (size_t r = 0; r < Behind::kRecent; ++r) b.recent_no[r] = kNoPage;
}

void Io::drop_behind() noexcept {
  behind_.clear();
  behind_order_.clear();
  behind_pages_ = 0;
  behind_tables_ = 0;
  free_pages_.clear();
  page_chunks_.clear();
}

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
  // Appends at the end (records, notes, new nodes) make one stretch until a write leaves a
  // hole. The header's page never goes with it: it is written last.
  if (offset > b.end) b.stream_from = kNoPage;
  else if (offset == b.end && offset >= b.file_size && b.stream_from == kNoPage)
    b.stream_from = std::max<uint64_t>(1, offset / kBehindPage);
  while (n > 0) {
    const size_t at = size_t(offset % kBehindPage);
    const size_t take = std::min(n, kBehindPage - at);
    std::memcpy(behind_page(f, b, offset / kBehindPage, take == kBehindPage) + at, p, take);
    offset += take;
    p += take;
    n -= take;
  }
  b.end = std::max(b.end, offset);
  if (b.stream_from != kNoPage && b.end / kBehindPage >= b.stream_from + kStreamPages)
    stream_out(f, b);
  if (behind_bytes() > behind_budget_) flush_all_behind();
}

uint8_t* Io::behind_page(platform::File& f, Behind& b, uint64_t no, bool whole) {
  uint8_t* page = b.find(no);
  if (!page) {
    page = take_page();
    size_t got = 0;
    const uint64_t start = no * kBehindPage;
    if (!whole && start < b.file_size) {
      // What the file holds there; a file cut short from outside gives fewer bytes, and
      // the rest stays zero as a write past its end would leave it.
      const size_t want = size_t(std::min<uint64_t>(kBehindPage, b.file_size - start));
      if (int e = f.read_at(start, page, want, &got); e != 0) {
        // Never held half made: a later flush (the close after the halt) would write its
        // zeros over the file's bytes.
        free_pages_.push_back(page);
        throw FatalError{dos_code(e), e, b.path, "read"};
      }
    }
    if (!whole) std::memset(page + got, 0, kBehindPage - got);  // zeros: what a hole reads as
    const size_t before = b.table_bytes();
    b.enter(no, page);
    behind_tables_ += b.table_bytes() - before;
    ++behind_pages_;
  }
  const size_t r = b.next_recent++ % Behind::kRecent;
  b.recent_no[r] = no;
  b.recent[r] = page;
  return page;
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

void Io::stream_out(platform::File& f, Behind& b) {
  const uint64_t stop = b.end / kBehindPage;  // pages wholly written
  flush_buf_.resize(kRunPages * kBehindPage);
  while (b.stream_from < stop) {
    const uint64_t from = b.stream_from;
    const uint64_t to = std::min<uint64_t>(stop, from + kRunPages);
    for (uint64_t no = from; no < to; ++no) {
      const uint8_t* page = b.find(no);
      if (!page) {  // not a stretch after all: its pages wait for the flush
        b.stream_from = kNoPage;
        return;
      }
      std::memcpy(flush_buf_.data() + (no - from) * kBehindPage, page, kBehindPage);
    }
    write_in_place(f, b.path, from * kBehindPage, flush_buf_.data(),
                   size_t(to - from) * kBehindPage);
    for (uint64_t no = from; no < to; ++no) free_pages_.push_back(b.take_out(no));
    behind_pages_ -= size_t(to - from);
    b.file_size = std::max(b.file_size, to * kBehindPage);
    b.stream_from = to;
  }
}

void Io::flush_behind(platform::File& f, Behind& b) {
  std::vector<uint64_t> nos;
  nos.reserve(b.count);
  bool header = false;
  for (const Behind::Slot& s : b.table) {
    if (s.no == 0) header = true;
    else if (s.no != kNoPage) nos.push_back(s.no);
  }
  std::sort(nos.begin(), nos.end());
  // The header's page last: the file never counts what it does not hold yet.
  if (header) nos.push_back(0);
  flush_buf_.resize(kRunPages * kBehindPage);
  uint8_t* buf = flush_buf_.data();
  for (size_t i = 0; i < nos.size();) {
    // A run of pages, with the few pages not held between two held ones filled from the
    // file (zeros past its end) and written along: the same bytes the file holds there,
    // in one call instead of one for each page held.
    const uint64_t first = nos[i];
    uint64_t last = first;
    std::memcpy(buf, b.find(first), kBehindPage);
    size_t j = i + 1;
    for (; j < nos.size() && first != 0 && nos[j] > last && nos[j] - first < kRunPages &&
           nos[j] - last - 1 <= kBridgedPages;
         ++j) {
      const uint64_t gap_from = (last + 1) * kBehindPage, gap_to = nos[j] * kBehindPage;
      uint8_t* gap = buf + (gap_from - first * kBehindPage);
      size_t got = 0;
      if (gap_from < b.file_size) {
        const size_t want = size_t(std::min(gap_to, b.file_size) - gap_from);
        if (f.read_at(gap_from, gap, want, &got) != 0) break;  // written without the gap
      }
      std::memset(gap + got, 0, size_t(gap_to - gap_from) - got);
      std::memcpy(buf + (nos[j] - first) * kBehindPage, b.find(nos[j]), kBehindPage);
      last = nos[j];
    }
    const uint64_t start = first * kBehindPage;
    const uint64_t stop = std::min<uint64_t>((last + 1) * kBehindPage, b.end);
    write_in_place(f, b.path, start, buf, size_t(stop - start));
    i = j;
  }
}

void Io::flush_all_behind() {
  for (platform::File* f : behind_order_) {
    auto it = behind_.find(f);
    if (it == behind_.end()) continue;
    flush_behind(*f, it->second);
    release_pages(it->second);
    behind_tables_ -= it->second.table_bytes();
    behind_.erase(it);
  }
  behind_order_.clear();
}

void Io::flush_behind() {
  flush_all_behind();
  free_pages_.clear();
  page_chunks_.clear();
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
  drop_behind();
  return ok;
}

}  // namespace corvane::storage

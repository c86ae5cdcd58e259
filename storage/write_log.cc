#include "storage/write_log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>

#include "base/bytes.h"
#include "base/errors.h"
#include "storage/io.h"

namespace corvane::storage {
namespace {

constexpr char kLogMagic[8] = {'C', 'O', 'R', 'V', 'L', 'O', 'G', '2'};
constexpr char kOldLogMagic[8] = {'C', 'O', 'R', 'V', 'L', 'O', 'G', '1'};
constexpr uint32_t kRecordMagic = 0x5243574C;
constexpr size_t kRecordHead = 16, kRecordTail = 4;
constexpr uint8_t kFileItem = 'F', kWriteItem = 'W';
// No file of a set comes near this; an extent past it is damage, not data.
constexpr uint64_t kMaxFileOffset = uint64_t(1) << 40;

void append16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void append32(std::vector<uint8_t>& v, uint32_t x) {
  uint8_t b[4];
  put32(b, x);
  v.insert(v.end(), b, b + 4);
}
void append64(std::vector<uint8_t>& v, uint64_t x) {
  uint8_t b[8];
  put64(b, x);
  v.insert(v.end(), b, b + 8);
}
void append_name(std::vector<uint8_t>& v, std::string_view name) {
  v.push_back(uint8_t(name.size()));
  v.insert(v.end(), name.begin(), name.end());
}

const std::array<uint32_t, 256>& crc_table() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// CRC-32 carried on over several pieces (crc32 below finishes it at every call).
uint32_t crc_more(uint32_t state, const uint8_t* p, size_t n) {
  const auto& t = crc_table();
  for (size_t i = 0; i < n; ++i) state = t[(state ^ p[i]) & 0xFF] ^ (state >> 8);
  return state;
}

// Reads a log file through one buffer of a fixed size, whatever the length of the file.
class Cursor {
 public:
  // A piece holds at least the longest item head and the window of the search for records.
  static constexpr size_t kLeast = 1024;
  Cursor(platform::File& f, uint64_t size, size_t piece)
      : f_(f), size_(size), buf_(std::max(piece, kLeast)) {}
  uint64_t size() const { return size_; }
  int error() const { return error_; }

  // The n bytes at offset `at` (n at most the buffer's size), or null past the end or on a
  // failed read.
  const uint8_t* at(uint64_t at, size_t n) {
    if (n > buf_.size() || at > size_ || n > size_ - at) return nullptr;
    if (at < buf_at_ || at + n > buf_at_ + buf_len_) {
      buf_at_ = at;
      buf_len_ = 0;
      const size_t want = size_t(std::min<uint64_t>(buf_.size(), size_ - at));
      size_t got = 0;
      if (int e = f_.read_at(at, buf_.data(), want, &got); e != 0) {
        error_ = e;
        return nullptr;
      }
      buf_len_ = got;
      if (got < n) return nullptr;
    }
    return buf_.data() + (at - buf_at_);
  }
  // Calls fn for the n bytes at `at` in pieces; false past the end or on a failed read.
  template <typename Fn>
  bool pieces(uint64_t at, uint64_t n, Fn&& fn) {
    while (n > 0) {
      const size_t k = size_t(std::min<uint64_t>(n, buf_.size()));
      const uint8_t* p = this->at(at, k);
      if (!p) return false;
      fn(at, p, k);
      at += k;
      n -= k;
    }
    return true;
  }
  uint8_t byte(uint64_t at, bool* ok) {
    const uint8_t* p = this->at(at, 1);
    if (!p) {
      *ok = false;
      return 0;
    }
    return *p;
  }

 private:
  platform::File& f_;
  uint64_t size_;
  std::vector<uint8_t> buf_;
  uint64_t buf_at_ = 0;
  size_t buf_len_ = 0;
  int error_ = 0;
};

// One item of a record's payload as parsed.
struct Item {
  uint8_t kind = 0;
  std::string name;
  uint64_t offset = 0;  // 'W': where in the file; 'F': the file's size then
  uint64_t at = 0;      // where its bytes lie in the log
  uint64_t length = 0;  // how many
};

// Parses the payload [from, to) of a record into items; false when it is not well formed.
bool parse_items(Cursor& c, int version, uint64_t from, uint64_t to, std::vector<Item>* items) {
  items->clear();
  bool ok = true;
  for (uint64_t p = from; p < to;) {
    Item it;
    if (version == 2) {
      it.kind = c.byte(p++, &ok);
      if (it.kind != kFileItem && it.kind != kWriteItem) return false;
    } else {
      it.kind = kWriteItem;
    }
    const size_t name_len = c.byte(p++, &ok);
    const size_t fixed = it.kind == kFileItem ? 8 + 2 : 8 + 4;
    if (!ok || name_len == 0 || p > to || to - p < name_len + fixed) return false;
    const uint8_t* h = c.at(p, name_len + fixed);
    if (!h) return false;
    it.name.assign(reinterpret_cast<const char*>(h), name_len);
    it.offset = get64(h + name_len);
    it.length = it.kind == kFileItem ? (uint64_t(h[name_len + 8]) | uint64_t(h[name_len + 9]) << 8)
                                     : get32(h + name_len + 8);
    p += name_len + fixed;
    it.at = p;
    if (it.length > to - p || it.offset > kMaxFileOffset) return false;
    if (it.kind == kFileItem && (it.length > kLogFileHeadBytes || it.length > it.offset))
      return false;
    p += it.length;
    items->push_back(std::move(it));
  }
  return true;
}

struct Header {
  int version = 0;
  uint32_t salt = 0;
};

Header read_header(Cursor& c) {
  const uint8_t* h = c.at(0, 16);
  if (!h || c.size() < kLogHeaderSize) return {};
  if (crc32(h, 12) != get32(h + 12)) return {};
  if (std::memcmp(h, kLogMagic, 8) == 0) return {2, get32(h + 8)};
  if (std::memcmp(h, kOldLogMagic, 8) == 0) return {1, get32(h + 8)};
  return {};
}

// Whether a whole record of the header's salt lies at `at`: with sequence number `seq`
// (0: any), its length inside the file, its checksum and items right. *len receives its
// payload length and *seq_out its sequence number.
bool whole_record(Cursor& c, const Header& hd, uint64_t at, uint32_t seq, std::vector<Item>* items,
                  uint64_t* len, uint32_t* seq_out) {
  const uint8_t* r = c.at(at, kRecordHead);
  if (!r || get32(r) != kRecordMagic || get32(r + 4) != hd.salt) return false;
  const uint32_t s = get32(r + 8);
  if ((seq != 0 && s != seq) || s == 0) return false;
  const uint64_t n = get32(r + 12);
  if (c.size() - at < kRecordHead + kRecordTail || n > c.size() - at - kRecordHead - kRecordTail)
    return false;
  uint32_t state = ~0u;
  if (!c.pieces(at, kRecordHead + n,
                [&](uint64_t, const uint8_t* p, size_t k) { state = crc_more(state, p, k); }))
    return false;
  const uint8_t* tail = c.at(at + kRecordHead + n, kRecordTail);
  if (!tail || ~state != get32(tail)) return false;
  if (!parse_items(c, hd.version, at + kRecordHead, at + kRecordHead + n, items)) return false;
  *len = n;
  *seq_out = s;
  return true;
}

LogScan::Named* named_of(LogScan& scan, std::string_view name) {
  for (LogScan::Named& n : scan.files)
    if (n.before.name == name) return &n;
  return nullptr;
}

// Takes the items of a whole record into the scan: its 'F' items (the first of each file)
// and, for the files named, the bytes its writes put into their first bytes and how far
// they reach. With `strict`, a write to a file no 'F' item has named makes it no record.
bool take_items(Cursor& c, const std::vector<Item>& items, bool strict, LogScan* out) {
  if (strict)
    for (const Item& it : items) {
      if (it.kind != kWriteItem || named_of(*out, it.name)) continue;
      bool found = false;
      for (const Item& f : items)
        if (f.kind == kFileItem && f.name == it.name) found = true;
      if (!found) return false;
    }
  for (const Item& it : items) {
    if (it.kind != kFileItem || named_of(*out, it.name)) continue;
    LogScan::Named n;
    n.before.name = it.name;
    n.before.size = it.offset;
    if (!c.pieces(it.at, it.length, [&](uint64_t, const uint8_t* p, size_t k) {
          n.before.head.insert(n.before.head.end(), p, p + k);
        }))
      return false;
    // Past the file's end then, a crash may leave zeros where a write did not land.
    n.allowed.assign(kLogFileHeadBytes, std::bitset<256>(1));
    for (size_t i = 0; i < n.before.head.size(); ++i) {
      n.allowed[i].reset();
      n.allowed[i].set(n.before.head[i]);
    }
    out->files.push_back(std::move(n));
  }
  for (const Item& it : items) {
    if (it.kind != kWriteItem) continue;
    LogScan::Named* n = named_of(*out, it.name);
    if (!n) continue;  // an earlier layout, or the file's item lies in the damage
    n->write_end = std::max(n->write_end, it.offset + it.length);
    if (it.offset < kLogFileHeadBytes && it.length > 0) {
      const uint64_t k = std::min<uint64_t>(it.length, kLogFileHeadBytes - it.offset);
      if (!c.pieces(it.at, k, [&](uint64_t pos, const uint8_t* p, size_t m) {
            for (size_t i = 0; i < m; ++i)
              n->allowed[size_t(it.offset + (pos - it.at)) + i].set(p[i]);
          }))
        return false;
    }
  }
  return true;
}

}  // namespace

uint32_t crc32(const void* data, size_t n, uint32_t crc) {
  return ~crc_more(~crc, static_cast<const uint8_t*>(data), n);
}

int scan_log(platform::File& f, uint64_t size, LogScan* out, size_t piece) {
  *out = {};
  Cursor c(f, size, piece);
  const Header hd = read_header(c);
  if (c.error()) return c.error();
  out->version = hd.version;
  if (hd.version == 0) {
    // A log cut off at its creation holds nothing but zeros; anything else is damage.
    bool zeros = true;
    if (!c.pieces(0, size, [&](uint64_t, const uint8_t* p, size_t k) {
          for (size_t i = 0; i < k && zeros; ++i) zeros = p[i] == 0;
        }))
      return c.error() ? c.error() : EIO;
    out->empty = zeros;
    return 0;
  }
  out->empty = false;
  std::vector<Item> items;
  uint64_t at = kLogHeaderSize, len = 0;
  uint32_t seq = 0;
  while (whole_record(c, hd, at, out->records + 1, &items, &len, &seq) &&
         take_items(c, items, hd.version == 2, out)) {
    ++out->records;
    at += kRecordHead + len + kRecordTail;
  }
  if (c.error()) return c.error();
  out->end = at;
  // Past the first record that is not whole: whole records of this generation there mean
  // damage in the middle (see the header comment). The salt is looked for at every byte.
  uint8_t pattern[8];
  put32(pattern, kRecordMagic);
  put32(pattern + 4, hd.salt);
  uint64_t from = at + 1;
  while (from + kRecordHead + kRecordTail <= size) {
    uint64_t found = UINT64_MAX;
    const uint64_t window = std::max(piece, Cursor::kLeast) - 8;
    while (found == UINT64_MAX && from + 8 <= size) {
      const size_t k = size_t(std::min<uint64_t>(window + 8, size - from));
      const uint8_t* p = c.at(from, k);
      if (!p) return c.error() ? c.error() : EIO;
      const uint8_t* hit = std::search(p, p + k, pattern, pattern + 8);
      if (hit != p + k) found = from + uint64_t(hit - p);
      else from += k >= 8 ? k - 7 : k;
    }
    if (found == UINT64_MAX) break;
    uint64_t next = found;
    uint32_t chain = 0;
    while (whole_record(c, hd, next, chain == 0 ? 0 : seq + 1, &items, &len, &seq) &&
           seq > out->records + 1 && take_items(c, items, false, out)) {
      ++chain;
      next += kRecordHead + len + kRecordTail;
    }
    out->after_damage += chain;
    from = chain ? next : found + 1;
  }
  return c.error();
}

int replay_log(platform::File& f, const LogScan& scan, const LogApply& apply, size_t piece) {
  if (scan.records == 0) return 0;
  uint64_t size = 0;
  if (int e = f.size(&size); e != 0) return e;
  Cursor c(f, size, piece);
  const Header hd = read_header(c);
  if (hd.version == 0) return c.error() ? c.error() : EIO;
  std::vector<Item> items;
  uint64_t at = kLogHeaderSize;
  for (uint32_t r = 1; r <= scan.records; ++r) {
    const uint8_t* h = c.at(at, kRecordHead);
    if (!h) return c.error() ? c.error() : EIO;
    const uint64_t len = get32(h + 12);
    if (!parse_items(c, hd.version, at + kRecordHead, at + kRecordHead + len, &items)) return EIO;
    for (const Item& it : items) {
      if (it.kind != kWriteItem) continue;
      const uint64_t base = it.at;
      if (!c.pieces(it.at, it.length, [&](uint64_t pos, const uint8_t* p, size_t k) {
            apply(it.name, it.offset + (pos - base), p, k);
          }))
        return c.error() ? c.error() : EIO;
    }
    at += kRecordHead + len + kRecordTail;
  }
  return 0;
}

std::string misfit(const LogScan::Named& named, bool present, uint64_t size,
                   const std::vector<uint8_t>& head) {
  const LogFile& b = named.before;
  if (!present) return b.name + " is missing";
  if (size < b.size) return b.name + " is shorter than when the log was written";
  if (size > std::max(b.size, named.write_end))
    return b.name + " is longer than the log's writes make it";
  for (size_t i = 0; i < head.size() && i < named.allowed.size(); ++i)
    if (!named.allowed[i].test(head[i]))
      return b.name + " differs from the file the log was written for";
  return {};
}

void WriteLog::create() {
  std::unique_ptr<platform::File> f;
  if (int e = fs_.create_no_link(path_, true, &f); e != 0)
    throw FatalError{dos_code(e), e, path_, e == ELOOP ? "a link, not a file" : "create"};
  file_ = std::move(f);
  salt_ = uint32_t(std::random_device{}());
  sequence_ = 0;
  end_ = kLogHeaderSize;
  allocated_ = kLogHeaderSize;
  known_.clear();
  write_header();
  if (int e = fs_.sync_dir(path_); e != 0) throw FatalError{dos_code(e), e, path_, "flush folder"};
}

void WriteLog::write_header() {
  std::vector<uint8_t> h(kLogHeaderSize, 0);
  std::memcpy(h.data(), kLogMagic, sizeof kLogMagic);
  put32(h.data() + 8, salt_);
  put32(h.data() + 12, crc32(h.data(), 12));
  write_and_flush(0, h);
}

void WriteLog::write_and_flush(uint64_t at, const std::vector<uint8_t>& bytes) {
  // A flush that failed may already have dropped the written pages, so a retry writes
  // them again before it flushes again.
  for (;;) {
    int e = file_->write_at(at, bytes.data(), bytes.size());
    const char* what = "write";
    if (e == 0) {
      e = file_->sync();
      what = "flush";
    }
    if (e == 0) return;
    if (!errors_ || errors_->disk_error(path_, true, e) != platform::DeviceAnswer::Retry)
      throw FatalError{dos_code(e), e, path_, what};
  }
}

bool WriteLog::knows(std::string_view name) const {
  return std::find(known_.begin(), known_.end(), name) != known_.end();
}

void WriteLog::append(const std::vector<LogExtent>& extents, const std::vector<LogFile>& files) {
  if (!file_) create();
  record_.clear();
  append32(record_, kRecordMagic);
  append32(record_, salt_);
  append32(record_, sequence_ + 1);
  append32(record_, 0);  // payload length, filled in below
  std::vector<std::string> described;
  for (const LogFile& f : files) {
    if (knows(f.name) || std::find(described.begin(), described.end(), f.name) != described.end())
      continue;
    record_.push_back(kFileItem);
    append_name(record_, f.name);
    append64(record_, f.size);
    const size_t n = std::min({f.head.size(), kLogFileHeadBytes, size_t(f.size)});
    append16(record_, uint16_t(n));
    record_.insert(record_.end(), f.head.begin(), f.head.begin() + ptrdiff_t(n));
    described.push_back(f.name);
  }
  for (const LogExtent& x : extents) {
    record_.push_back(kWriteItem);
    append_name(record_, x.name);
    append64(record_, x.offset);
    append32(record_, uint32_t(x.bytes.size()));
    record_.insert(record_.end(), x.bytes.begin(), x.bytes.end());
  }
  put32(record_.data() + 12, uint32_t(record_.size() - kRecordHead));
  append32(record_, crc32(record_.data(), record_.size()));
  if (end_ + record_.size() > allocated_) {
    // Zeros ahead of the records; the flush of this record commits them too. Zeros end a
    // walk of the log like any other bytes that are not a record.
    const uint64_t ahead = std::clamp(allocated_, kLogGrowMin, kLogGrowMax);
    const uint64_t grow = std::max<uint64_t>(ahead, end_ + record_.size() - allocated_);
    const std::vector<uint8_t> zeros(size_t(grow), 0);
    for (;;) {
      int e = file_->write_at(allocated_, zeros.data(), zeros.size());
      if (e == 0) break;
      if (!errors_ || errors_->disk_error(path_, true, e) != platform::DeviceAnswer::Retry)
        throw FatalError{dos_code(e), e, path_, "write"};
    }
    allocated_ += grow;
  }
  write_and_flush(end_, record_);
  end_ += record_.size();
  ++sequence_;
  for (std::string& n : described) known_.push_back(std::move(n));
}

void WriteLog::replay(const LogApply& apply) {
  if (!file_) return;
  LogScan scan;
  scan.version = 2;
  scan.records = sequence_;
  if (int e = replay_log(*file_, scan, apply); e != 0)
    throw FatalError{err::kInvalidDataFile, e, path_, "read"};
}

void WriteLog::reset() {
  if (!file_) return;
  ++salt_;
  sequence_ = 0;
  end_ = kLogHeaderSize;
  known_.clear();
  write_header();
}

void WriteLog::erase() {
  if (!file_) return;
  uint64_t size = 0;
  if (file_->size(&size) != 0) size = allocated_;
  write_and_flush(0, std::vector<uint8_t>(size_t(std::max(size, allocated_)), 0));
  file_.reset();
  known_.clear();
  if (int e = fs_.remove(path_); e != 0) throw FatalError{dos_code(e), e, path_, "remove"};
  fs_.sync_dir(path_);
}

bool WriteLog::remove() noexcept {
  if (!file_) return true;
  file_.reset();
  known_.clear();
  if (fs_.remove(path_) != 0) return false;
  return fs_.sync_dir(path_) == 0;
}

}  // namespace corvane::storage

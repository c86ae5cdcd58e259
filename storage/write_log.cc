#include "storage/write_log.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "base/bytes.h"
#include "base/errors.h"
#include "storage/io.h"

namespace corvane::storage {
namespace {

constexpr char kLogMagic[8] = {'C', 'O', 'R', 'V', 'L', 'O', 'G', '1'};
constexpr uint32_t kRecordMagic = 0x5243574C;
constexpr size_t kRecordHead = 16, kRecordTail = 4;
constexpr size_t kExtentHead = 1 + 8 + 4;  // name length, offset, length (name between)
// No file of a set comes near this; an extent past it is damage, not data.
constexpr uint64_t kMaxFileOffset = uint64_t(1) << 40;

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

// The salt of a log header, or false when the header is not whole.
bool header_salt(const std::vector<uint8_t>& log, uint32_t* salt) {
  if (log.size() < kLogHeaderSize) return false;
  if (std::memcmp(log.data(), kLogMagic, sizeof kLogMagic) != 0) return false;
  if (crc32(log.data(), 12) != get32(log.data() + 12)) return false;
  *salt = get32(log.data() + 8);
  return true;
}

}  // namespace

uint32_t crc32(const void* data, size_t n, uint32_t crc) {
  const auto& t = crc_table();
  const auto* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = t[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

size_t walk_log(
    const std::vector<uint8_t>& log,
    const std::function<void(std::string_view, uint64_t, const uint8_t*, size_t)>& apply) {
  uint32_t salt = 0;
  if (!header_salt(log, &salt)) return 0;
  size_t at = kLogHeaderSize, records = 0;
  for (uint32_t seq = 1;; ++seq) {
    if (log.size() - at < kRecordHead + kRecordTail) break;
    const uint8_t* r = log.data() + at;
    const uint64_t len = get32(r + 12);
    if (get32(r) != kRecordMagic || get32(r + 4) != salt || get32(r + 8) != seq) break;
    if (len > log.size() - at - kRecordHead - kRecordTail) break;
    if (crc32(r, kRecordHead + len) != get32(r + kRecordHead + len)) break;
    // The record is whole; its extents were laid out by append, but are checked anyway.
    const uint8_t* p = r + kRecordHead;
    const uint8_t* end = p + len;
    std::vector<std::pair<size_t, size_t>> spans;  // validated before any is applied
    bool sound = true;
    while (p < end) {
      if (size_t(end - p) < 1 || size_t(end - p) < size_t(1) + p[0] + kExtentHead - 1) {
        sound = false;
        break;
      }
      const size_t name_len = p[0];
      const uint64_t offset = get64(p + 1 + name_len);
      const uint64_t n = get32(p + 1 + name_len + 8);
      const uint8_t* bytes = p + 1 + name_len + 12;
      if (name_len == 0 || n > size_t(end - bytes) || offset > kMaxFileOffset) {
        sound = false;
        break;
      }
      spans.emplace_back(size_t(p - log.data()), size_t(bytes + n - log.data()));
      p = bytes + n;
    }
    if (!sound) break;
    for (auto [from, to] : spans) {
      const uint8_t* e = log.data() + from;
      const size_t name_len = e[0];
      std::string_view name(reinterpret_cast<const char*>(e + 1), name_len);
      const uint64_t offset = get64(e + 1 + name_len);
      const uint8_t* bytes = e + 1 + name_len + 12;
      apply(name, offset, bytes, size_t(log.data() + to - bytes));
    }
    ++records;
    at += kRecordHead + len + kRecordTail;
  }
  return records;
}

void WriteLog::create() {
  std::unique_ptr<platform::File> f;
  if (int e = fs_.create(path_, true, &f); e != 0)
    throw FatalError{dos_code(e), e, path_, "create"};
  file_ = std::move(f);
  salt_ = uint32_t(std::random_device{}());
  sequence_ = 0;
  end_ = kLogHeaderSize;
  allocated_ = kLogHeaderSize;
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

void WriteLog::append(const std::vector<LogExtent>& extents) {
  if (!file_) create();
  record_.clear();
  append32(record_, kRecordMagic);
  append32(record_, salt_);
  append32(record_, sequence_ + 1);
  append32(record_, 0);  // payload length, filled in below
  for (const LogExtent& x : extents) {
    record_.push_back(uint8_t(x.name.size()));
    record_.insert(record_.end(), x.name.begin(), x.name.end());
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
}

void WriteLog::replay(
    const std::function<void(std::string_view, uint64_t, const uint8_t*, size_t)>& apply) {
  if (!file_) return;
  std::vector<uint8_t> bytes(end_);
  size_t got = 0;
  if (int e = file_->read_at(0, bytes.data(), bytes.size(), &got); e != 0 || got != bytes.size())
    throw FatalError{err::kInvalidDataFile, e, path_, "read"};
  walk_log(bytes, apply);
}

void WriteLog::reset() {
  if (!file_) return;
  ++salt_;
  sequence_ = 0;
  end_ = kLogHeaderSize;
  write_header();
}

void WriteLog::erase() {
  if (!file_) return;
  uint64_t size = 0;
  if (file_->size(&size) != 0) size = allocated_;
  write_and_flush(0, std::vector<uint8_t>(size_t(std::max(size, allocated_)), 0));
  file_.reset();
  if (int e = fs_.remove(path_); e != 0) throw FatalError{dos_code(e), e, path_, "remove"};
  fs_.sync_dir(path_);
}

bool WriteLog::remove() noexcept {
  if (!file_) return true;
  file_.reset();
  if (fs_.remove(path_) != 0) return false;
  return fs_.sync_dir(path_) == 0;
}

}  // namespace corvane::storage

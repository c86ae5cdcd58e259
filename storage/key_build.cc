// Rebuilding a key file from the records: the pairs (record number, key value) are sorted
// by key value, then record number, and written as a packed tree.
//
// Node numbering of the new file: the root is node 1, each level follows the one above it,
// left to right, and the leaves come last. Every node holds the maximum number of entries
// except the last of its level. An inner entry is (child number, child's last key).
//
// When the pairs take more than the memory budget, sorted runs are written to the .KTP file,
// each run a sequence of entries (4-byte record number, key value), and merged from there.
//
// Duplicates report (.BLD), written only for a key without duplicates, lines ending CR LF:
//   The Following record numbers are duplicates for:
//   <full path of the key file>
//   <empty line, then "RECORD NUMBER: n" for each record of a run of equal values>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <queue>
#include <vector>

#include "base/errors.h"
#include "storage/key_build.h"
#include "storage/key_file.h"
#include "storage/key_node.h"

namespace corvane::storage {
namespace {

using keynode::Block;
using keynode::Header;

constexpr size_t kWriteChunkNodes = 128;      // consecutive nodes written in one call
constexpr size_t kSpillChunkBytes = 1 << 20;  // sorted entries written to the .KTP at a time

int compare_entries(const uint8_t* a, const uint8_t* b, size_t klen) {
  int c = std::memcmp(a + keynode::kEntryNumber, b + keynode::kEntryNumber, klen);
  if (c != 0) return c;
  uint32_t ra = get32(a), rb = get32(b);
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

// The sorted entries, one at a time.
class SortedEntries {
 public:
  virtual ~SortedEntries() = default;
  // The next entry (valid until the next call), or null at the end.
  virtual const uint8_t* next() = 0;
};

// Sorts a run of entries held in memory, through an order of (first 16 key bytes, index)
// triples: most comparisons are settled by the bytes held in the order itself, and only
// ties look at the entries. The entries are not moved.
class MemorySorted : public SortedEntries {
 public:
  // Memory the order takes per entry, beside the entry itself.
  static constexpr size_t kOrderBytes = 24;

  MemorySorted(const std::vector<uint8_t>* entries, size_t elen) : entries_(*entries), elen_(elen) {
    const size_t n = entries_.size() / elen_;
    const size_t klen = elen_ - keynode::kEntryNumber;
    order_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* k = &entries_[i * elen_] + keynode::kEntryNumber;
      order_[i] = {prefix(k, klen, 0), prefix(k, klen, 8), uint32_t(i)};
    }
    std::sort(order_.begin(), order_.end(), [&](const Ref& a, const Ref& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      return compare_entries(&entries_[size_t(a.index) * elen_], &entries_[size_t(b.index) * elen_],
                             klen) < 0;
    });
  }
  const uint8_t* next() override {
    if (at_ == order_.size()) return nullptr;
    return &entries_[size_t(order_[at_++].index) * elen_];
  }
  size_t size() const { return order_.size(); }

 private:
  struct Ref {
    uint64_t high, low;  // the key's bytes 0-7 and 8-15, big-endian: they compare as the bytes do
    uint32_t index;
  };
  static_assert(sizeof(Ref) == kOrderBytes);
  // Key bytes from..from+7 as a big-endian number, zeros past the key's end.
  static uint64_t prefix(const uint8_t* key, size_t klen, size_t from) {
    uint64_t p = 0;
    for (size_t i = from; i < from + 8; ++i) p = p << 8 | (i < klen ? key[i] : 0);
    return p;
  }

  const std::vector<uint8_t>& entries_;
  size_t elen_;
  std::vector<Ref> order_;
  size_t at_ = 0;
};

// Merges sorted runs stored one after another in the .KTP file.
class RunMerger : public SortedEntries {
 public:
  struct Run {
    uint64_t offset;  // of its first entry
    uint64_t count;
  };
  RunMerger(Io& io, platform::File& f, const std::string& path, std::vector<Run> runs, size_t elen,
            size_t budget_entries)
      : io_(io), f_(f), path_(path), elen_(elen), runs_(std::move(runs)) {
    per_run_ = std::max<size_t>(1, budget_entries / std::max<size_t>(1, runs_.size()));
    cursors_.resize(runs_.size());
    for (size_t i = 0; i < runs_.size(); ++i)
      if (fill(i)) heap_.push(i);
  }
  const uint8_t* next() override {
    if (have_last_) {
      size_t i = last_run_;
      have_last_ = false;
      Cursor& c = cursors_[i];
      ++c.at;
      if (c.at < c.held || fill(i)) heap_.push(i);
    }
    if (heap_.empty()) return nullptr;
    last_run_ = heap_.top();
    heap_.pop();
    have_last_ = true;
    const Cursor& c = cursors_[last_run_];
    return &c.buf[c.at * elen_];
  }

 private:
  struct Cursor {
    std::vector<uint8_t> buf;
    size_t held = 0, at = 0;
    uint64_t taken = 0;  // entries of the run read so far
  };
  // Reads the run's next entries into its buffer; false when the run is used up.
  bool fill(size_t i) {
    Cursor& c = cursors_[i];
    const Run& r = runs_[i];
    uint64_t left = r.count - c.taken;
    if (left == 0) return false;
    size_t n = size_t(std::min<uint64_t>(left, per_run_));
    c.buf.resize(n * elen_);
    size_t got = io_.read(f_, path_, r.offset + c.taken * elen_, c.buf.data(), n * elen_,
                          err::kInvalidKeyFile);
    if (got != n * elen_) throw FatalError{err::kInvalidKeyFile, 0, path_, "short run"};
    c.taken += n;
    c.held = n;
    c.at = 0;
    return true;
  }
  struct Later {
    const RunMerger* m;
    bool operator()(size_t a, size_t b) const {
      const Cursor& ca = m->cursors_[a];
      const Cursor& cb = m->cursors_[b];
      return compare_entries(&ca.buf[ca.at * m->elen_], &cb.buf[cb.at * m->elen_],
                             m->elen_ - keynode::kEntryNumber) > 0;
    }
  };

  Io& io_;
  platform::File& f_;
  const std::string& path_;
  size_t elen_;
  std::vector<Run> runs_;
  size_t per_run_ = 1;
  std::vector<Cursor> cursors_;
  std::priority_queue<size_t, std::vector<size_t>, Later> heap_{Later{this}};
  size_t last_run_ = 0;
  bool have_last_ = false;
};

// Collects node blocks and writes runs of consecutive node numbers in one call.
class NodeWriter {
 public:
  NodeWriter(Io& io, platform::File& f, const std::string& path) : io_(io), f_(f), path_(path) {}
  void put(uint32_t n, const Block& b) {
    if (!buf_.empty() &&
        (n != first_ + buf_.size() / kBlockSize || buf_.size() >= kWriteChunkNodes * kBlockSize))
      flush();
    if (buf_.empty()) first_ = n;
    buf_.insert(buf_.end(), b.begin(), b.end());
  }
  void flush() {
    if (buf_.empty()) return;
    io_.write(f_, path_, uint64_t(first_) * kBlockSize, buf_.data(), buf_.size());
    buf_.clear();
  }

 private:
  Io& io_;
  platform::File& f_;
  const std::string& path_;
  std::vector<uint8_t> buf_;
  uint32_t first_ = 0;
};

// Writes the duplicates report as duplicates are met in key order.
class DuplicatesReport {
 public:
  DuplicatesReport(Io& io, std::string bld_path, std::string key_path, bool append)
      : io_(io), path_(std::move(bld_path)), key_path_(std::move(key_path)), append_(append) {}
  bool written() const { return file_ != nullptr; }
  // e follows prev in key order and has the same key value.
  void duplicate(const uint8_t* prev, const uint8_t* e, bool run_started) {
    if (!file_) start();
    std::string text;
    if (!run_started) text += "\r\n" + line(get32(prev));
    text += line(get32(e));
    write(text);
  }

 private:
  static std::string line(uint32_t recno) {
    return "RECORD NUMBER: " + std::to_string(static_cast<unsigned long>(recno)) + "\r\n";
  }
  void start() {
    if (append_) {
      int e = io_.fs().open(path_, platform::Access::ReadWrite, false, &file_);
      if (e == 0) at_ = io_.size(*file_, path_, err::kInvalidKeyFile);
    }
    if (!file_) {
      if (int e = io_.fs().create(path_, false, &file_))
        throw FatalError{err::kInvalidFilename, e, path_, "create"};
    }
    std::string head = at_ > 0 ? "\r\n" : "";
    head += "The Following record numbers are duplicates for:\r\n";
    head += std::filesystem::absolute(key_path_).lexically_normal().string() + "\r\n";
    write(head);
  }
  void write(const std::string& s) {
    io_.write(*file_, path_, at_, s.data(), s.size());
    at_ += s.size();
  }

  Io& io_;
  std::string path_, key_path_;
  bool append_;
  std::unique_ptr<platform::File> file_;
  uint64_t at_ = 0;
};

}  // namespace

bool build_key_file(Io& io, const std::string& path, const KeyDecl& key, const PairSource& pairs,
                    size_t memory_budget, const std::string& ktp_path, const std::string& bld_path,
                    bool append_report) {
  if (key.length == 0 || key.length > kMaxKeyLength)
    throw FatalError{err::kInvalidKeyDecl, 0, path, "key length"};
  const size_t klen = key.length, elen = klen + keynode::kEntryNumber;
  const unsigned max = keynode::max_entries(elen);
  // An entry held for sorting costs its bytes and its place in the order.
  const size_t budget_entries =
      std::max<size_t>(1, memory_budget / (elen + MemorySorted::kOrderBytes));

  // 1. Collect the pairs; spill sorted runs when they outgrow the budget.
  std::vector<uint8_t> run;
  std::vector<RunMerger::Run> runs;
  std::unique_ptr<platform::File> ktp;
  uint64_t ktp_end = 0, total = 0;
  // A sorted run goes to the .KTP file straight from the entries, a chunk at a time.
  std::vector<uint8_t> chunk;
  auto spill = [&] {
    if (!ktp) {
      if (int e = io.fs().create(ktp_path, false, &ktp))
        throw FatalError{err::kInvalidFilename, e, ktp_path, "create"};
      chunk.reserve(kSpillChunkBytes / elen * elen);
    }
    MemorySorted sorted(&run, elen);
    const uint64_t start = ktp_end;
    while (const uint8_t* e = sorted.next()) {
      chunk.insert(chunk.end(), e, e + elen);
      if (chunk.size() + elen > chunk.capacity()) {
        io.write(*ktp, ktp_path, ktp_end, chunk.data(), chunk.size());
        ktp_end += chunk.size();
        chunk.clear();
      }
    }
    if (!chunk.empty()) {
      io.write(*ktp, ktp_path, ktp_end, chunk.data(), chunk.size());
      ktp_end += chunk.size();
      chunk.clear();
    }
    runs.push_back({start, sorted.size()});
    run.clear();
  };
  // The run is given its full size at once: growing by doubling would pass the budget
  // (pages not yet filled take no memory).
  run.reserve(budget_entries * elen);
  uint32_t recno = 0;
  std::string value;
  while (pairs(&recno, &value)) {
    if (value.size() != klen) throw FatalError{err::kInvalidKeyDecl, 0, path, "key value length"};
    if (run.size() / elen >= budget_entries) spill();
    uint8_t e[4];
    put32(e, recno);
    run.insert(run.end(), e, e + 4);
    run.insert(run.end(), value.begin(), value.end());
    ++total;
  }
  if (total > UINT32_MAX) throw FatalError{err::kInvalidKeyFile, 0, path, "too many entries"};
  std::unique_ptr<SortedEntries> sorted;
  if (ktp) {
    if (!run.empty()) spill();
    std::vector<uint8_t>().swap(run);
    std::vector<uint8_t>().swap(chunk);
    sorted = std::make_unique<RunMerger>(io, *ktp, ktp_path, runs, elen, budget_entries);
  } else {
    sorted = std::make_unique<MemorySorted>(&run, elen);
  }

  // 2. The shape: nodes per level, from the root down, and the first node of each level.
  const uint64_t n = total;
  std::vector<uint64_t> level_nodes;  // leaves first while computing
  uint64_t s = n == 0 ? 1 : (n + max - 1) / max;
  level_nodes.push_back(s);
  while (s > 1) {
    s = (s + max - 1) / max;
    level_nodes.push_back(s);
  }
  std::reverse(level_nodes.begin(), level_nodes.end());
  std::vector<uint64_t> base(level_nodes.size());
  uint64_t next_no = 1;
  for (size_t l = 0; l < level_nodes.size(); ++l) {
    base[l] = next_no;
    next_no += level_nodes[l];
  }
  const uint64_t nodes = next_no - 1;
  if (nodes > UINT32_MAX) throw FatalError{err::kInvalidKeyFile, 0, path, "too many nodes"};
  const size_t leaf_level = level_nodes.size() - 1;

  std::unique_ptr<platform::File> f;
  if (int e = io.fs().create(path, true, &f))
    throw FatalError{err::kInvalidFilename, e, path, "create"};
  NodeWriter writer(io, *f, path);
  const bool report_duplicates = !(key.flags & keyflag::kDuplicates);
  DuplicatesReport report(io, bld_path, path, append_report);

  // 3. The leaves, streamed; the last key of each leaf is kept for the level above.
  Header h = Header::empty(key);
  h.entries = uint32_t(n);
  h.nodes = uint32_t(nodes);
  h.last_leaf = uint32_t(nodes);
  h.levels = uint16_t(level_nodes.size());
  std::vector<uint8_t> child_keys;  // one key per node of the level being written
  std::vector<uint8_t> prev_entry(elen);
  bool have_prev = false, in_run = false;
  Block b{};
  keynode::NodeView view{elen};
  const uint64_t leaves = level_nodes[leaf_level];
  uint64_t written = 0;
  for (uint64_t i = 0; i < leaves && n > 0; ++i) {
    b.fill(0);
    const uint64_t take = std::min<uint64_t>(max, n - written);
    for (uint64_t j = 0; j < take; ++j) {
      const uint8_t* e = sorted->next();
      if (!e) throw FatalError{err::kInvalidKeyFile, 0, path, "pairs lost"};
      std::memcpy(view.entry(b.data(), unsigned(j)), e, elen);
      if (written == 0) h.first_rec = get32(e);
      h.last_rec = get32(e);
      bool same = have_prev && std::memcmp(prev_entry.data() + 4, e + 4, klen) == 0;
      if (same && report_duplicates) report.duplicate(prev_entry.data(), e, in_run);
      in_run = same;
      std::memcpy(prev_entry.data(), e, elen);
      have_prev = true;
      ++written;
    }
    b[keynode::kCountAt] = uint8_t(take);
    const uint64_t no = base[leaf_level] + i;
    put32(b.data() + keynode::kNextAt, i + 1 < leaves ? uint32_t(no + 1) : 0);
    put32(b.data() + keynode::kPrevAt, i > 0 ? uint32_t(no - 1) : 0);
    put32(b.data() + keynode::kParentAt,
          leaf_level > 0 ? uint32_t(base[leaf_level - 1] + i / max) : 0);
    const uint8_t* last_key = view.key(b.data(), unsigned(take - 1));
    child_keys.insert(child_keys.end(), last_key, last_key + klen);
    writer.put(uint32_t(no), b);
  }
  if (n == 0) {
    b.fill(0);
    writer.put(1, b);
  }

  // 4. The levels above, each from the last keys of the level below.
  for (size_t l = leaf_level; l-- > 0;) {
    std::vector<uint8_t> keys;
    const uint64_t count = level_nodes[l], children = level_nodes[l + 1];
    for (uint64_t i = 0; i < count; ++i) {
      b.fill(0);
      const uint64_t first_child = i * max;
      const uint64_t take = std::min<uint64_t>(max, children - first_child);
      for (uint64_t j = 0; j < take; ++j) {
        uint8_t* e = view.entry(b.data(), unsigned(j));
        put32(e, uint32_t(base[l + 1] + first_child + j));
        std::memcpy(e + 4, &child_keys[(first_child + j) * klen], klen);
      }
      b[keynode::kCountAt] = uint8_t(take);
      const uint64_t no = base[l] + i;
      put32(b.data() + keynode::kNextAt, i + 1 < count ? uint32_t(no + 1) : 0);
      put32(b.data() + keynode::kPrevAt, i > 0 ? uint32_t(no - 1) : 0);
      put32(b.data() + keynode::kParentAt, l > 0 ? uint32_t(base[l - 1] + i / max) : 0);
      const uint8_t* last_key = view.key(b.data(), unsigned(take - 1));
      keys.insert(keys.end(), last_key, last_key + klen);
      writer.put(uint32_t(no), b);
    }
    child_keys.swap(keys);
  }
  writer.flush();

  // 5. The header block.
  Block hb{};
  h.encode(hb.data());
  io.write(*f, path, 0, hb.data(), kBlockSize);
  io.sync(*f, path);
  sorted.reset();
  if (ktp) {
    ktp.reset();
    io.fs().remove(ktp_path);
  }
  return report.written();
}

}  // namespace corvane::storage

/*
 * Keeps each file as a shared node with two byte images, the one reads see and the one a crash
 * falls back to, plus a log of the changes made between syncs. A write or truncate alters the
 * first image and appends to the log; a sync replays the log onto the second image. A crash
 * rebuilds both from the second image and a chosen part of the log. Open files share the node, so
 * they go on working after their path is renamed or removed, until a crash raises the generation
 * number they compare on each call.
 */
#include "platform/memory_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace corvane::platform {

struct MemoryFileSystem::Node {
  struct Write {
    uint64_t offset;
    std::vector<uint8_t> bytes;
    uint64_t truncate_to;  // for a truncate: the new size (bytes empty); else UINT64_MAX
  };
  std::vector<uint8_t> data;
  // Falls behind data by the pending entries, and also by those a failed sync has dropped.
  std::vector<uint8_t> synced;
  std::vector<Write> pending;  // since the last sync, in order
  bool read_only = false;
  int writers = 0;  // deny_write openers for writing
  int readers = 0;  // deny_write openers read-only
  uint64_t inode = 0;
  uint64_t changed = 0;  // the file system's change count at its last change
};

namespace {

constexpr uint64_t kNoTruncate = UINT64_MAX;

// Shared by both images. It grows the vector but never shrinks it, and a gap reads as zeros: 2
// bytes at offset 5 of a 3-byte file give size 7, with bytes 3 and 4 zero.
void apply(std::vector<uint8_t>& data, uint64_t offset, const uint8_t* p, size_t n) {
  if (data.size() < offset + n) data.resize(offset + n, 0);
  std::memcpy(data.data() + offset, p, n);
}

class MemoryFile : public File {
 public:
  using Node = MemoryFileSystem::Node;
  MemoryFile(MemoryFileSystem& fs, std::shared_ptr<Node> node, bool writable, bool locked)
      : fs_(fs), node_(std::move(node)), writable_(writable), locked_(locked),
        generation_(fs.generation()) {
    // Only openers that asked for deny_write are counted, so the others neither block nor are
    // blocked.
    if (locked_) ++(writable_ ? node_->writers : node_->readers);
  }
  ~MemoryFile() override {
    // A crash has already set the counts to zero. Lowering them again for a dead handle would
    // leave -1, and lock_free would then refuse openers.
    if (locked_ && alive()) --(writable_ ? node_->writers : node_->readers);
  }

  int read_at(uint64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    if (!alive()) return EIO;
    const auto& d = node_->data;
    if (offset >= d.size()) return 0;
    // The check above keeps the subtraction from wrapping. With 10 bytes, offset 8 and n 4, k is
    // 2: a short read is a success and got tells the length.
    size_t k = static_cast<size_t>(std::min<uint64_t>(n, d.size() - offset));
    std::memcpy(buf, d.data() + offset, k);
    *got = k;
    return 0;
  }

  int write_at(uint64_t offset, const void* buf, size_t n) override {
    if (!alive()) return EIO;
    if (!writable_) return EBADF;
    // Asked after the handle checks, so refused calls are not counted, and before any byte moves,
    // so a failed write leaves both data and the log as they were.
    if (int e = fs_.next_write_fault()) return e;
    const auto* p = static_cast<const uint8_t*>(buf);
    apply(node_->data, offset, p, n);
    // The log needs its own copy, since the caller may reuse buf before the next sync or crash.
    node_->pending.push_back({offset, std::vector<uint8_t>(p, p + n), kNoTruncate});
    node_->changed = fs_.next_change();
    return 0;
  }

  int size(uint64_t* out) override {
    if (!alive()) return EIO;
    *out = node_->data.size();
    return 0;
  }

  int truncate(uint64_t size) override {
    if (!alive()) return EIO;
    if (!writable_) return EBADF;
    // Only a kill stops a truncate: it neither counts as a write nor uses up an armed write fault.
    if (fs_.killed()) return EIO;
    node_->data.resize(size, 0);
    node_->pending.push_back({0, {}, size});
    node_->changed = fs_.next_change();
    return 0;
  }

  int sync() override {
    if (!alive()) return EIO;
    if (int e = fs_.next_sync_fault()) {
      // As on Linux, a failed flush may drop the pages it was to write: they are readable
      // still but never reach the disk unless written again.
      node_->pending.clear();
      return e;
    }
    // Order matters: 10 bytes written at 0 and then truncated to 4 leave 4 bytes, while the
    // reverse order would leave 10.
    for (const auto& w : node_->pending) {
      if (w.truncate_to != kNoTruncate) node_->synced.resize(w.truncate_to, 0);
      else apply(node_->synced, w.offset, w.bytes.data(), w.bytes.size());
    }
    node_->pending.clear();
    return 0;
  }

 private:
  bool alive() const { return generation_ == fs_.generation(); }

  MemoryFileSystem& fs_;
  std::shared_ptr<Node> node_;
  bool writable_;
  bool locked_;
  uint64_t generation_;
};

// A reader needs only that no writer holds the lock; a writer needs it free of readers too.
bool lock_free(const MemoryFileSystem::Node& n, bool writing) {
  return n.writers == 0 && (!writing || n.readers == 0);
}

}  // namespace

MemoryFileSystem::MemoryFileSystem() = default;
MemoryFileSystem::~MemoryFileSystem() = default;

int MemoryFileSystem::open(const std::string& path, Access access, bool deny_write,
                           std::unique_ptr<File>* out) {
  // After a kill, files can still be opened and read; only opening for writing is refused.
  if (killed_ && access == Access::ReadWrite) return EIO;
  auto it = files_.find(path);
  if (it == files_.end()) return ENOENT;
  bool writing = access == Access::ReadWrite;
  if (writing && it->second->read_only) return EACCES;
  if (deny_write && !lock_free(*it->second, writing)) return EACCES;
  *out = std::make_unique<MemoryFile>(*this, it->second, writing, deny_write);
  return 0;
}

int MemoryFileSystem::create(const std::string& path, bool deny_write, std::unique_ptr<File>* out) {
  if (killed_) return EIO;
  auto& node = files_[path];
  // An existing node is reused, so the file keeps its inode and handles already open see the
  // truncation.
  if (!node) {
    node = std::make_shared<Node>();
    node->inode = next_change();
  }
  if (node->read_only) return EACCES;
  if (deny_write && !lock_free(*node, true)) return EACCES;
  auto f = std::make_unique<MemoryFile>(*this, node, true, deny_write);
  // Cannot fail here, as the handle is new and writable and the kill was checked above. Going
  // through the handle logs the truncate, so a crash that drops it brings the old synced bytes
  // back.
  f->truncate(0);
  *out = std::move(f);
  return 0;
}

bool MemoryFileSystem::exists(const std::string& path) { return files_.count(path) != 0; }

bool MemoryFileSystem::identity(const std::string& path, FileIdentity* out) {
  auto it = files_.find(path);
  if (it == files_.end()) return false;
  const Node& n = *it->second;
  constexpr uint64_t kNsPerSec = 1000000000;
  out->size = n.data.size();
  out->device = 0;
  out->inode = n.inode;
  // Splits the count so that the pairs sort as the counts do: 1000000005 becomes 1 second and 5
  // nanoseconds.
  out->changed = {int64_t(n.changed / kNsPerSec), int64_t(n.changed % kNsPerSec)};
  out->modified = out->changed;
  return true;
}

bool MemoryFileSystem::read_only(const std::string& path) {
  auto it = files_.find(path);
  return it != files_.end() && it->second->read_only;
}

int MemoryFileSystem::remove(const std::string& path) {
  if (killed_) return EIO;
  // Drops only the map's reference. Open handles keep the node alive, but a later crash does not
  // bring the path back.
  return files_.erase(path) ? 0 : ENOENT;
}

int MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  if (killed_) return EIO;
  auto it = files_.find(from);
  if (it == files_.end()) return ENOENT;
  auto node = it->second;
  files_.erase(it);
  // Replaces whatever file was at the target. Erasing the source first makes a rename onto the
  // same path work too.
  files_[to] = node;
  return 0;
}

// There is nothing to commit: creates, renames and removes change the map at once and a crash does
// not undo them.
int MemoryFileSystem::sync_dir(const std::string&) { return killed_ ? EIO : 0; }

// With countdown 2 and times 2, the first call passes, the second fails and sets countdown back to
// 1, the third fails, and later calls pass.
int MemoryFileSystem::take(Fault& f) {
  if (f.countdown == 0) return 0;
  if (--f.countdown > 0) return 0;
  int e = f.err;
  if (--f.times > 0) f.countdown = 1;  // the following ones fail too
  return e;
}

int MemoryFileSystem::next_write_fault() {
  ++writes_;
  // With 5 writes done, kill_at_write(2) stores 7: write 6 passes and write 7 kills. The kill is
  // tested before take, so a killed call uses up no armed fault.
  if (kill_write_ != 0 && writes_ >= kill_write_) killed_ = true;
  if (killed_) return EIO;
  return take(write_fault_);
}

int MemoryFileSystem::next_sync_fault() {
  ++syncs_;
  if (kill_sync_ != 0 && syncs_ >= kill_sync_) killed_ = true;
  if (killed_) return EIO;
  return take(sync_fault_);
}

void MemoryFileSystem::kill_at_write(uint64_t k) { kill_write_ = writes_ + k; }
void MemoryFileSystem::kill_at_sync(uint64_t k) { kill_sync_ = syncs_ + k; }

void MemoryFileSystem::fail_write(int k, int err, int times) { write_fault_ = {k, err, times}; }
void MemoryFileSystem::fail_sync(int k, int err, int times) { sync_fault_ = {k, err, times}; }
void MemoryFileSystem::clear_faults() {
  write_fault_ = sync_fault_ = {};
  kill_write_ = kill_sync_ = 0;
  killed_ = false;
}

// Looked at only by open and create; a handle already open for writing goes on writing.
void MemoryFileSystem::set_read_only(const std::string& path, bool ro) {
  auto it = files_.find(path);
  if (it != files_.end()) it->second->read_only = ro;
}

void MemoryFileSystem::crash(Crash mode, uint64_t seed) {
  // One generator serves all files in path order, so the same state, mode and seed give the same
  // result.
  std::mt19937_64 rng(seed);
  for (auto& [path, node] : files_) {
    std::vector<uint8_t> disk = node->synced;
    for (const auto& w : mode == Crash::Drop ? std::vector<Node::Write>{} : node->pending) {
      if (w.truncate_to != kNoTruncate) {
        // In the seeded modes a truncate lands whole or not at all, even under Tear and Sectors.
        if (mode == Crash::Keep || rng() % 2 == 0) disk.resize(w.truncate_to, 0);
        continue;
      }
      switch (mode) {
        case Crash::Drop: break;
        case Crash::Keep: apply(disk, w.offset, w.bytes.data(), w.bytes.size()); break;
        case Crash::Whole:
          if (rng() % 2 == 0) apply(disk, w.offset, w.bytes.data(), w.bytes.size());
          break;
        case Crash::Sectors: {
          // Each sector the write covers lands or not; the file grows only as far as the
          // last sector that landed.
          constexpr uint64_t kSector = 512;
          for (uint64_t at = w.offset; at < w.offset + w.bytes.size();) {
            // Cuts at sector borders: 600 bytes at offset 500 become 500-512, 512-1024 and
            // 1024-1100.
            uint64_t stop =
                std::min<uint64_t>((at / kSector + 1) * kSector, w.offset + w.bytes.size());
            if (rng() % 2 == 0)
              apply(disk, at, w.bytes.data() + (at - w.offset), size_t(stop - at));
            at = stop;
          }
          break;
        }
        case Crash::Tear: {
          unsigned pick = static_cast<unsigned>(rng() % 4);  // 0-1 whole, 2 cut short, 3 lost
          if (pick == 3) break;
          size_t n = w.bytes.size();
          // Always shorter than the write: 10 bytes are cut to between 0 and 9.
          if (pick == 2 && n > 0) n = static_cast<size_t>(rng() % n);
          apply(disk, w.offset, w.bytes.data(), n);
          break;
        }
      }
    }
    if (!node->pending.empty()) node->changed = next_change();
    node->data = disk;
    node->synced = std::move(disk);
    node->pending.clear();
    node->writers = node->readers = 0;
  }
  ++generation_;
  // Faults armed by fail_write and fail_sync stay armed across a crash, and the write and sync
  // counts run on.
  kill_write_ = kill_sync_ = 0;
  killed_ = false;
}

std::vector<uint8_t> MemoryFileSystem::contents(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? std::vector<uint8_t>{} : it->second->data;
}

// Bypasses locks, the read-only mark, faults and kills. Handles already open see the new bytes, as
// the node stays the same.
void MemoryFileSystem::set_contents(const std::string& path, std::vector<uint8_t> bytes) {
  auto& node = files_[path];
  if (!node) {
    node = std::make_shared<Node>();
    node->inode = next_change();
  }
  node->data = bytes;
  node->synced = std::move(bytes);
  node->pending.clear();
  node->changed = next_change();
}

std::vector<std::string> MemoryFileSystem::paths() const {
  std::vector<std::string> out;
  for (const auto& [p, n] : files_) out.push_back(p);
  return out;
}

}  // namespace corvane::platform

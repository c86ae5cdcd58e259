/*
 * Builds a whole file set in three stages: an engine creates the empty files, one Part per file
 * writes record slots and memo blocks straight into them, and a second engine builds the keys from
 * the result. A number has to pass through take() before write(), and each number taken is to be
 * written, because complete() puts untaken numbers on the free chain and passes over taken ones.
 * finish() comes after the last write: it completes the Parts, builds the keys, then syncs the
 * files and the folder.
 */
#include "storage/set_builder.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/errors.h"
#include "base/text.h"
#include "storage/engine.h"
#include "storage/memo_file.h"

namespace corvane::storage {
namespace {

constexpr size_t kWriteChunk = 1 << 20;  // bytes gathered before one write

[[noreturn]] void fail(const std::string& path, const char* what, int e) {
  throw FatalError{err::kOwnText, e, path, std::string(what) + ": " + std::strerror(e)};
}

// Writes at increasing offsets of one file through a buffer.
class ChunkWriter {
 public:
  ChunkWriter(platform::File& f, const std::string& path) : f_(f), path_(path) {}
  void write(uint64_t offset, const uint8_t* p, size_t n) {
    // A gap, a step backwards or a full buffer sends out what is gathered. The size test applies
    // only to a non-empty buffer, so a single piece longer than kWriteChunk is still taken whole
    // and goes out with the next flush.
    if (!buf_.empty() && (offset != at_ + buf_.size() || buf_.size() + n > kWriteChunk)) flush();
    if (buf_.empty()) at_ = offset;
    buf_.insert(buf_.end(), p, p + n);
  }
  // Has to be called after the last write(), since destruction does not write what is still
  // gathered.
  void flush() {
    if (buf_.empty()) return;
    if (int e = f_.write_at(at_, buf_.data(), buf_.size())) fail(path_, "cannot be written", e);
    buf_.clear();
  }

 private:
  platform::File& f_;
  const std::string& path_;
  std::vector<uint8_t> buf_;
  uint64_t at_ = 0;
};

std::unique_ptr<platform::File> open_file(platform::FileSystem& fs, const std::string& path,
                                          platform::Access access) {
  std::unique_ptr<platform::File> f;
  if (int e = fs.open(path, access, false, &f)) fail(path, "cannot be opened", e);
  return f;
}

}  // namespace

std::vector<std::string> set_file_names() {
  std::vector<std::string> names;
  for (int i = 0; i < kFileCount; ++i) {
    const FileDecl& d = decl_of(FileId(i));
    names.emplace_back(d.key_name);
    if (!d.memo_name.empty()) names.emplace_back(d.memo_name);
  }
  // A second pass keeps the data names behind all key and memo names; finish() syncs the files in
  // this order.
  for (int i = 0; i < kFileCount; ++i) names.emplace_back(decl_of(FileId(i)).data_name);
  return names;
}

// One file of the set being built: its data file (and memo file) open, the header as it
// will be written, the numbers taken.
class SetBuilder::Part {
 public:
  Part(platform::FileSystem& fs, const std::string& dir, const FileDecl& d)
      : data_path_(join_path(dir, d.data_name)),
        data_(open_file(fs, data_path_, platform::Access::ReadWrite)), slots_(*data_, data_path_) {
    uint8_t h[kHeaderSize];
    size_t got = 0;
    if (int e = data_->read_at(0, h, sizeof h, &got)) fail(data_path_, "cannot be read", e);
    // A short read brings no error code of its own, so it is reported as EIO.
    if (got != sizeof h) fail(data_path_, "cannot be read", EIO);
    header_ = DataHeader::from_bytes(h);
    slot_.assign(header_.record_length(), 0);
    if (d.memo_length) {
      memo_path_ = join_path(dir, d.memo_name);
      memo_ = open_file(fs, memo_path_, platform::Access::ReadWrite);
      blocks_ = std::make_unique<ChunkWriter>(*memo_, memo_path_);
    }
  }

  bool take(uint32_t recno) {
    // Growing to at least double avoids a resize for each rising number: with 8 entries, number 8
    // gives 16 and number 40 gives 41.
    if (taken_.size() <= recno) taken_.resize(std::max<size_t>(recno + 1, taken_.size() * 2));
    if (taken_[recno]) return false;
    taken_[recno] = true;
    return true;
  }

  void write(uint32_t recno, const RecordBuffer& rec, const MemoBuffer* memo) {
    ++live_;
    highest_ = std::max(highest_, recno);
    // The value passed here is the first memo block; for a deleted slot complete() passes the next
    // free number in the same place.
    const uint32_t first_block = memo ? write_memo(memo->text()) : 0;
    put_slot(slot_.data(), slot::kAdded, first_block, rec.data(), rec.size());
    slots_.write(slot_offset(header_, recno), slot_.data(), slot_.size());
  }

  // Unused numbers as deleted slots on the free chain, then the header.
  void complete(const FileDecl& d) {
    RecordBuffer blank(d);
    uint32_t head = 0, deleted = 0, lowest = 0;
    // Each unused number links to the unused one before it, and the last becomes the head. With
    // only 2 and 4 written, slot 1 links to 0, slot 3 links to 1, and the header gets head 3,
    // deleted 2, lowest 2 and highest 4.
    for (uint32_t n = 1; n <= highest_; ++n) {
      if (taken_[n]) {
        if (lowest == 0) lowest = n;
        continue;
      }
      put_slot(slot_.data(), slot::kAdded | slot::kDeleted, head, blank.data(), blank.size());
      slots_.write(slot_offset(header_, n), slot_.data(), slot_.size());
      head = n;
      ++deleted;
    }
    slots_.flush();
    if (blocks_) blocks_->flush();
    header_.set_slots(highest_);
    header_.set_deleted(deleted);
    header_.set_free_head(head);
    header_.set_highest(highest_);
    header_.set_lowest(lowest);
    // The header follows both flushes, so its counts and free head describe slots that are already
    // written.
    if (int e = data_->write_at(0, header_.bytes(), kHeaderSize))
      fail(data_path_, "cannot be written", e);
  }

  uint64_t live() const { return live_; }

 private:
  // Appends the note's blocks; returns its first block (0 for a blank note).
  uint32_t write_memo(std::string_view text) {
    text = trim_right(text);
    if (text.empty()) return 0;
    const uint32_t first = next_block_;
    uint8_t block[kMemoBlockSize];
    for (size_t at = 0; at < text.size(); at += kMemoBlockText) {
      const size_t n = std::min(kMemoBlockText, text.size() - at);
      // Blocks are taken in sequence, so the link is simply the next number, or 0 in the last
      // block. A first note of two and a half blocks fills 1, 2 and 3 with links 2, 3 and 0.
      const uint32_t k = next_block_++;
      put_memo_block(block, at + n < text.size() ? k + 1 : 0, text.substr(at, n));
      blocks_->write(memo_block_offset(k), block, sizeof block);
    }
    return first;
  }

  // The order of these members matters: the writers keep references to the paths and files, which
  // therefore are constructed before them and destroyed after them.
  std::string data_path_, memo_path_;
  std::unique_ptr<platform::File> data_, memo_;
  DataHeader header_;
  ChunkWriter slots_;
  std::unique_ptr<ChunkWriter> blocks_;
  std::vector<uint8_t> slot_;
  std::vector<bool> taken_;
  uint32_t highest_ = 0;
  uint64_t live_ = 0;
  uint32_t next_block_ = 1;
};

SetBuilder::SetBuilder(platform::FileSystem& fs, std::string dir) : fs_(fs), dir_(std::move(dir)) {
  EngineOptions eo;
  eo.durable = false;
  {
    // This engine has a block of its own so that it is gone before the Parts open the same files.
    Engine engine(fs_, dir_, nullptr, eo);
    for (int i = 0; i < kFileCount; ++i) {
      engine.CREATE(FileId(i));
      if (engine.ERRORCODE() != 0)
        throw FatalError{err::kOwnText, 0, join_path(dir_, decl_of(FileId(i)).data_name),
                         "cannot be created: " + engine.ERROR()};
    }
  }
  // Pushed in FileId order, which lets the other methods index parts_ by the id.
  for (int i = 0; i < kFileCount; ++i)
    parts_.push_back(std::make_unique<Part>(fs_, dir_, decl_of(FileId(i))));
}

SetBuilder::~SetBuilder() = default;

bool SetBuilder::take(FileId f, uint32_t recno) { return parts_[size_t(f)]->take(recno); }

void SetBuilder::write(FileId f, uint32_t recno, const RecordBuffer& rec, const MemoBuffer* memo) {
  parts_[size_t(f)]->write(recno, rec, memo);
}

uint64_t SetBuilder::live(FileId f) const { return parts_[size_t(f)]->live(); }

void SetBuilder::finish() {
  for (int i = 0; i < kFileCount; ++i) parts_[size_t(i)]->complete(decl_of(FileId(i)));
  EngineOptions eo;
  eo.durable = false;
  eo.build_trusts_notes = true;  // written above, each note in blocks of its own
  Engine engine(fs_, dir_, nullptr, eo);
  for (int i = 0; i < kFileCount; ++i) {
    engine.BUILD(FileId(i));
    if (engine.ERRORCODE() != 0)
      throw FatalError{err::kOwnText, 0, join_path(dir_, decl_of(FileId(i)).key_name),
                       "cannot be built: " + engine.ERROR()};
  }
  engine.close_all();
  // Syncing waits until the keys are built, so one pass covers slots, headers, memo blocks and key
  // files alike.
  for (const std::string& name : set_file_names()) {
    const std::string path = join_path(dir_, name);
    if (int e = open_file(fs_, path, platform::Access::ReadOnly)->sync())
      fail(path, "cannot be committed", e);
  }
  fs_.sync_dir(join_path(dir_, decl_of(FileId::Subject).data_name));
}

}  // namespace corvane::storage
